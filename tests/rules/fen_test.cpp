// The strict FEN reader, the FEN writer, and the counters a game record
// takes from the position it starts from.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "rules/fen.h"
#include "rules_test_support.h"

using rules_test::Game;
using rules_test::Moves;
using rules_test::Placement;
using rules_test::PositionPicture;

namespace {

// Everything a position read from a FEN must share with the position the
// text describes: the placement, the side, the rights, the en-passant
// square and the check flag.
struct Picture {
  std::string placement;
  int side;
  bool rights[4];
  Square ep;
  int inCheck;

  explicit Picture(const Position& pos)
      : placement(Placement(pos)),
        side(pos.sideToMove),
        rights{pos.whiteQueenSide == 0, pos.whiteKingSide == 0, pos.blackQueenSide == 0, pos.blackKingSide == 0},
        ep(pos.epSquare),
        inCheck(pos.inCheck) {}
  bool operator==(const Picture& other) const {
    return placement == other.placement && side == other.side && rights[0] == other.rights[0] &&
           rights[1] == other.rights[1] && rights[2] == other.rights[2] && rights[3] == other.rights[3] &&
           ep == other.ep && inCheck == other.inCheck;
  }
};

// Reads each sound text, checks the two counters against the case, and requires the writer to give
// back either the same text or the form named in `written`. The history must report the same
// counters, and a lenient `Game` set up from the written text must hold the same position.
TEST(ReadFen, ReadsTheCountersAndWritesTheSameText) {
  // One accepted FEN, the text the writer should produce from it, and the counters the reader
  // should find.
  struct Case {
    const char* text;
    // A separate form is needed only where the writer changes the text: it reorders castling
    // letters (qkQ to Qkq), fills absent counters with 0 and 1, and collapses runs of spaces and
    // tabs.
    const char* written;   // nullptr: the text itself
    int halfmoveClock;
    int fullmoveNumber;
  };
  // Missing counters default field by field: "K -" gives 0 1, while "K - 12" keeps 12 and fills
  // only the full-move number with 1. The value 999999 is the largest each counter accepts.
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", nullptr, 0, 1},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", nullptr, 0, 1},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", nullptr, 0, 3},
      {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 37 60", nullptr, 37, 60},
      {"r3k2r/8/8/8/8/8/8/R3K2R w qkQ - 5 9", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 5 9", 5, 9},
      {"4k3/8/8/8/8/8/8/4K2R w K -", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", 0, 1},
      {"4k3/8/8/8/8/8/8/4K2R w K - 12", "4k3/8/8/8/8/8/8/4K2R w K - 12 1", 12, 1},
      {"  4k3/8/8/8/8/8/8/4K3\tb  -   -  7\t 40 ", "4k3/8/8/8/8/8/8/4K3 b - - 7 40", 7, 40},
      {"8/8/8/8/8/8/8/k1K5 w - - 999999 999999", nullptr, 999999, 999999},
      {"4k3/8/8/1B6/8/8/8/4K3 b - - 0 1", nullptr, 0, 1},   // the side to move may be in check
      // Nine queens: eight promotions and the queen of the start.
      {"QQQQQQQQ/Q7/8/8/8/8/8/k1K5 b - - 0 80", nullptr, 0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Position pos;
    GameHistory history;
    // `ReadFen` fills both `pos` and `history`, and its result tests true on success or carries
    // `error` on refusal.
    const FenReading reading = ReadFen(c.text, pos, history);
    ASSERT_TRUE(reading) << reading.error;
    EXPECT_EQ(reading.halfmoveClock, c.halfmoveClock);
    EXPECT_EQ(reading.fullmoveNumber, c.fullmoveNumber);
    // Writing with the counters just read must reproduce the expected text, which checks the
    // reader and the writer together.
    EXPECT_EQ(WriteFen(pos, reading.halfmoveClock, reading.fullmoveNumber), c.written ? c.written : c.text);
    EXPECT_TRUE(PositionIsConsistent(pos));
    // The history must yield the same counters as the reading, so a game record started from this
    // text counts from the text's clock and move number.
    EXPECT_EQ(HalfmoveClock(history), c.halfmoveClock);
    EXPECT_EQ(FullmoveNumber(history), c.fullmoveNumber);

    // The very position the window sets up from the same four fields.
    const std::string written = WriteFen(pos, 0, 1);
    Game window(written.c_str());
    EXPECT_EQ(PositionPicture(window.pos), PositionPicture(pos));
    // `PositionPicture` is the shared helper's comparison. `Picture` adds the side, the four
    // rights, the en-passant square and the check flag.
    EXPECT_EQ(Picture(window.pos), Picture(pos));
  }
}

// Each text must be refused with exactly the given reason, and a refused read must leave the game
// it was aimed at untouched.
TEST(ReadFen, RefusesWhatIsNoLegalPosition) {
  struct Case {
    const char* text;
    const char* why;
  };
  // A null reason marks a control case that must be accepted. The field-count reasons run from 0
  // for the empty text up to 7 when there is a trailing extra field.
  const Case cases[] = {
      {"", "a FEN has 4 to 6 fields, this text has 0"},
      {"4k3/8/8/8/8/8/8/4K3 w -", "a FEN has 4 to 6 fields, this text has 3"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 x", "a FEN has 4 to 6 fields, this text has 7"},
      {"4k3/8/8/8/8/8/4K3 w - -", "the placement has 7 ranks, not 8"},
      {"4k3/8/8/8/8/8/8/8/4K3 w - -", "the placement has more than 8 ranks"},
      {"4k3/8/8/8/8/8/8/4K3/ w - -", "the placement has more than 8 ranks"},
      {"4k3/8/8/8/8/8/8/4K2 w - -", "rank 1 of the placement has 7 squares, not 8"},
      {"4k4/8/8/8/8/8/8/4K3 w - -", "rank 8 of the placement has more than 8 squares"},
      {"4k3/8/8/8/8/8/8/4K3p w - -", "rank 1 of the placement has more than 8 squares"},
      {"4k3/8/8/8/8/8/8/44K w - -", "two digits in a row in rank 1 of the placement"},
      {"4k3/8/9/8/8/8/8/4K3 w - -", "the placement holds \"9\", which is no piece letter nor a digit 1 to 8"},
      {"4k3/8/0/8/8/8/8/4K3 w - -", "the placement holds \"0\", which is no piece letter nor a digit 1 to 8"},
      {"4k3/8/8/3x4/8/8/8/4K3 w - -", "the placement holds \"x\", which is no piece letter nor a digit 1 to 8"},
      {"4k3/8/8/3.4/8/8/8/4K3 w - -", "the placement holds \".\", which is no piece letter nor a digit 1 to 8"},
      {"4k3/8/8/8/8/8/8/4K3 W - -", "the side to move is \"W\", not w or b"},
      {"4k3/8/8/8/8/8/8/4K3 white - -", "the side to move is \"white\", not w or b"},
      {"8/8/8/8/8/8/8/4K3 w - -", "no black king"},
      {"4k3/8/8/8/8/8/8/8 w - -", "no white king"},
      {"4k3/8/8/8/8/8/8/3KK3 w - -", "2 white kings"},
      {"3kk3/8/8/8/8/8/8/4K3 w - -", "2 black kings"},
      {"4k3/8/8/8/8/8/8/P3K3 w - -", "a white pawn on a1"},
      {"4k2P/8/8/8/8/8/8/4K3 w - -", "a white pawn on h8"},
      {"4k2p/8/8/8/8/8/8/4K3 w - -", "a black pawn on h8"},
      {"4k3/8/8/8/8/8/8/4K2p w - -", "a black pawn on h1"},
      {"4k3/8/8/8/8/pppppppp/p7/4K3 w - -", "9 black pawns"},
      {"4k3/8/8/8/8/8/PPPPPPPP/NNN1K3 w - -", "more white pieces than promotions of its 0 missing pawns explain"},
      {"QQQ1k3/8/8/8/8/8/1PPPPPPP/4K3 w - -", "more white pieces than promotions of its 1 missing pawns explain"},
      {"4k3/8/8/8/8/8/8/4K3 w KQ -", "castling right K but no white rook on h1"},
      {"4k3/8/8/8/8/8/8/R3K3 w KQ -", "castling right K but no white rook on h1"},
      {"4k3/8/8/8/8/8/8/R2K3R w Q -", "castling right Q but the white king is not on e1"},
      {"r3k2r/8/8/8/8/8/8/4K3 w kq -", nullptr},   // sound: both black rights
      {"r3k3/8/8/8/8/8/8/4K3 w k -", "castling right k but no black rook on h8"},
      {"1r2k2r/8/8/8/8/8/8/4K3 w q -", "castling right q but no black rook on a8"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KK -", "the castling field \"KK\" names K twice"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkqx -", "the castling field \"KQkqx\" holds \"x\" (only K, Q, k, q or -)"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w HAha -", "the castling field \"HAha\" holds \"H\" (only K, Q, k, q or -)"},
      {"4k3/8/8/8/4P3/8/8/4K3 w - e3", "en-passant square e3 with White to move (it must be on rank 6)"},
      {"4k3/8/8/8/8/8/8/4K3 b - e3", "en-passant square e3 but no white pawn on e4"},
      {"4k3/8/8/8/4P3/4N3/8/4K3 b - e3", "en-passant square e3 but the pawn cannot have passed it: e3 or e2 is occupied"},
      {"4k3/4n3/8/3Pp3/8/8/8/4K3 w - e6", "en-passant square e6 but the pawn cannot have passed it: e6 or e7 is occupied"},
      {"4k3/8/8/8/8/8/8/4K3 w - e9", "the en-passant field \"e9\" is no square"},
      {"4k3/8/8/8/8/8/8/4K3 w - e", "the en-passant field \"e\" is no square"},
      {"4k3/8/8/8/8/8/8/4K3 w - - x 1", "the half-move clock \"x\" is no number from 0 to 999999"},
      {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", "the half-move clock \"-1\" is no number from 0 to 999999"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 1000000 1", "the half-move clock \"1000000\" is no number from 0 to 999999"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", "the full-move number \"0\" is no number from 1 to 999999"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1.5", "the full-move number \"1.5\" is no number from 1 to 999999"},
      {"4k3/8/8/8/8/8/8/4K2r b - -", "White is in check with Black to move"},
      {"4k3/8/8/1B6/8/8/8/4K3 w - -", "Black is in check with White to move"},
      {"8/8/8/8/8/8/8/kK6 w - -", "Black is in check with White to move"},   // the kings touch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A different position, with one move played, so that a read which changed anything before
    // refusing would show in the comparisons below.
    Game game("7k/8/8/8/8/8/8/K7 w - -");
    // The move must be accepted before the comparisons mean anything.
    ASSERT_EQ(game.Play("Kb1"), 1);
    const PositionPicture before(game.pos);
    const std::string placementBefore = Placement(game.pos);
    const FenReading reading = ReadFen(c.text, game.pos, game.history);
    // Only refusals reach the unchanged-position checks below.
    if (c.why == nullptr) {
      EXPECT_TRUE(reading) << reading.error;
      continue;
    }
    EXPECT_FALSE(reading);
    EXPECT_EQ(reading.error, c.why);
    EXPECT_EQ(PositionPicture(game.pos), before) << "a refused text changed the position";
    EXPECT_EQ(Placement(game.pos), placementBefore);
    // The test expects the history to show no plies after a refused read, even though one move was
    // played before it.
    EXPECT_EQ(game.history.plyCount, 0);
  }
}

// Reasons built from bad fields must stay short and free of control characters, whatever the text
// holds.
TEST(ReadFen, ReasonsStayPrintable) {
  Position pos;
  GameHistory history;
  // The full-move field is 200 letters followed by byte 0x01, so echoing it whole would break both
  // limits checked below.
  const std::string hostile = "4k3/8/8/8/8/8/8/4K3 w - - 0 " + std::string(200, 'x') + "\x01";
  const FenReading reading = ReadFen(hostile, pos, history);
  ASSERT_FALSE(reading);
  EXPECT_LT(reading.error.size(), 120u);
  for (char c : reading.error) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << reading.error;

  // The escape sequence forms the castling field of a four-field text, so the reason quoting that
  // field must not carry the escape byte.
  const FenReading control = ReadFen("4k3/8/8/8/8/8/8/4K3 w \x1b[31m -", pos, history);
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error.find('\x1b'), std::string::npos) << control.error;
}

// Plays moves from the initial position and checks the written FEN, covering lost rights, the
// clock and the en-passant square.
TEST(WriteFen, PositionsReachedByPlay) {
  struct Case {
    std::vector<std::string> moves;
    const char* fen;
  };
  // After f5 the square f6 is written, with a white pawn beside it on e5. Rook moves to g1 and g8
  // drop both king-side rights and leave Qq. Bxh8 takes a rook and removes k. Castling drops both
  // white rights.
  const Case cases[] = {
      {{"e4", "c5", "Nf3"}, "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"},
      {{"e4", "d5", "e5", "f5"}, "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"},
      {{"e4", "e5", "Ke2", "Ke7"}, "rnbq1bnr/ppppkppp/8/4p3/4P3/8/PPPPKPPP/RNBQ1BNR w - - 2 3"},
      {{"Nf3", "Nf6", "Rg1", "Rg8", "Rh1"}, "rnbqkbr1/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R b Qq - 5 3"},
      {{"b3", "g6", "Bb2", "Bg7", "Bxg7", "Nc6", "Bxh8"},
       "r1bqk1nB/pppppp1p/2n3p1/8/8/1P6/P1PPPPPP/RN1QKBNR b KQq - 0 4"},
      {{"e4", "Nf6", "Nc3", "Nxe4"}, "rnbqkb1r/pppppppp/8/8/4n3/2N5/PPPP1PPP/R1BQKBNR w KQkq - 0 3"},
      {{"e4", "e5", "Nf3", "Nc6", "Bc4", "Nf6", "O-O"},
       "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    Position pos;
    GameHistory history;
    ASSERT_TRUE(ReadFen(InitialFen, pos, history));
    for (const std::string& move : c.moves) {
      // `PlayMoveText` takes a zeroed 16-byte buffer and its size. The copy leaves at least one
      // zero byte after the move.
      char text[16] = {};
      move.copy(text, sizeof text - 1);
      ASSERT_TRUE(PlayMoveText(pos, history, text, sizeof text)) << move;
    }
    EXPECT_EQ(WriteFen(pos, HalfmoveClock(history), FullmoveNumber(history)), c.fen);
  }
}

// Rights without their rooks and an en-passant square on the wrong rank for the side to move are
// dropped when written.
TEST(WriteFen, RightsWithoutTheirPiecesAreNotWritten) {
  // The window's lenient set-up keeps rights whose rook is missing; the
  // writer leaves them out so the strict reader takes back what it wrote.
  Game lenient("4k3/8/8/8/8/8/8/4K3 w KQkq e6");
  EXPECT_EQ(WriteFen(lenient.pos, 0, 1), "4k3/8/8/8/8/8/8/4K3 w - e6 0 1");
  Game wrongRank("4k3/8/8/8/8/8/8/4K3 w - e3");
  // e3 with White to move is on the wrong rank, so the writer prints "-" but keeps the counters 3
  // and 7.
  EXPECT_EQ(WriteFen(wrongRank.pos, 3, 7), "4k3/8/8/8/8/8/8/4K3 w - - 3 7");
  // The EPD form carries the counters as "hmvc" and "fmvn" operations after the four fields, in
  // place of two trailing numbers.
  EXPECT_EQ(WriteEpd(wrongRank.pos, 3, 7), "4k3/8/8/8/8/8/8/4K3 w - - hmvc 3; fmvn 7;");
}

// Random games from the initial position: at every ply the FEN written is
// read back to the same position, and written again the same.
TEST(WriteFen, RoundTripsAlongRandomGames) {
  // A fixed seed makes every run play the same games.
  std::mt19937 random(20240611);
  int positions = 0;
  for (int gameNumber = 0; gameNumber < 40; ++gameNumber) {
    Position pos;
    GameHistory history;
    ASSERT_TRUE(ReadFen(InitialFen, pos, history));
    // Each game lasts at most 300 plies, or fewer if a verdict ends it.
    for (int ply = 0; ply < 300; ++ply) {
      const std::string fen = WriteFen(pos, HalfmoveClock(history), FullmoveNumber(history));
      Position copy;
      GameHistory copyHistory;
      const FenReading reading = ReadFen(fen, copy, copyHistory);
      ASSERT_TRUE(reading) << fen << ": " << reading.error;
      EXPECT_EQ(Picture(copy), Picture(pos)) << fen;
      // Writing the copy must give the same text again, so a write followed by a read is stable.
      EXPECT_EQ(WriteFen(copy, reading.halfmoveClock, reading.fullmoveNumber), fen);
      ++positions;

      // The candidates come from `Moves`. One is kept only if `MakeMove` accepts it, and each
      // accepted move is undone before the next is tried.
      std::vector<std::string> legal;
      for (Move m : Moves(pos)) {
        if (!MakeMove(pos, m)) continue;
        UnmakeMove(pos, m);
        legal.push_back(rules_test::Coordinates(m));
      }
      ASSERT_FALSE(legal.empty()) << fen;
      char text[16] = {};
      // The pick is a random index into the legal list. That list was checked to be non-empty just
      // above.
      legal[random() % legal.size()].copy(text, sizeof text - 1);
      const MoveVerdict verdict = PlayMoveText(pos, history, text, sizeof text);
      ASSERT_TRUE(verdict) << fen << " " << text;
      // The game stops as soon as a verdict reports an end.
      if (verdict.end) break;
    }
  }
  // 40 games must together check more than 2000 positions, so short games cannot make the test
  // pass vacuously.
  EXPECT_GT(positions, 2000);
}

// Splits on spaces and tabs and drops empty fields, so "  a\tb  " gives {"a", "b"}. The appended
// space makes the loop flush the last field.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : text + " ") {
    if (c == ' ' || c == '\t') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  return fields;
}

// Sound texts with a few characters replaced, inserted or deleted: each is
// refused, or read as exactly the placement and side it names, and the FEN
// written of it reads back to the same position.
TEST(ReadFen, MangledTextsAreRefusedOrReadExactly) {
  const std::string seeds[] = {
      std::string(InitialFen) + " 0 1",
      "r3k2r/pp3ppp/8/3pP3/8/8/PP3PPP/R3K2R w KQkq d6 37 25",
      "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 12",
      "4k3/1P6/8/8/8/8/6p1/4K2R w K - 3 60",
  };
  // The alphabet mixes piece letters, digits, separators, castling and file letters with a few
  // bytes that are never valid, including 0x01.
  const std::string alphabet = "pnbrqkPNBRQK123456789/ -wbKQkqacdefgh0.?\t\x01x";
  std::mt19937 random(424242);
  int accepted = 0;
  for (int i = 0; i < 30000; ++i) {
    // Seeds are used in turn, one after another.
    std::string text = seeds[static_cast<std::size_t>(i) % std::size(seeds)];
    // Each text gets one or two edits.
    const int edits = 1 + static_cast<int>(random() % 2);
    for (int e = 0; e < edits; ++e) {
      // `at` may equal the length, which lets an insertion land at the end. A replacement or
      // deletion at that point does nothing.
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: if (at < text.size()) text[at] = c; break;
        case 1: text.insert(at, 1, c); break;
        default: if (at < text.size()) text.erase(at, 1); break;
      }
    }
    Position pos;
    GameHistory history;
    const FenReading reading = ReadFen(text, pos, history);
    // Every refusal must name a reason.
    if (!reading) {
      EXPECT_FALSE(reading.error.empty());
      continue;
    }
    ++accepted;
    ASSERT_TRUE(PositionIsConsistent(pos)) << text;
    const std::string fen = WriteFen(pos, reading.halfmoveClock, reading.fullmoveNumber);
    const std::vector<std::string> given = Fields(text), written = Fields(fen);
    // An accepted text has at least four fields, so indexing the first four below is within range.
    ASSERT_GE(given.size(), 4u);
    // Placement, side and en-passant square must come back exactly as given. Field 2 is not
    // compared because the writer may reorder castling letters or drop some.
    EXPECT_EQ(written[0], given[0]) << text;
    EXPECT_EQ(written[1], given[1]) << text;
    EXPECT_EQ(written[3], given[3]) << text;
    // A sideToMove of 0 means White moves, so the king of the side not to move, Black's here, must
    // not be attacked.
    EXPECT_EQ(pos.sideToMove == 0 ? BlackKingAttacked(pos) : WhiteKingAttacked(pos), 0) << text;
    Position again;
    GameHistory againHistory;
    const FenReading back = ReadFen(fen, again, againHistory);
    ASSERT_TRUE(back) << text << " -> " << fen << ": " << back.error;
    EXPECT_EQ(Picture(again), Picture(pos)) << text;
  }
  // Of the 30000 mangled texts, more than 1000 must be accepted, so the checks above run often.
  EXPECT_GT(accepted, 1000);
}

// Plays the texts on a game read from fen; the verdict of the last one.
GameEnd PlayFrom(Position& pos, GameHistory& history, const std::vector<std::string>& texts) {
  // With no texts, the default `GameEnd` is returned.
  GameEnd end;
  for (const std::string& move : texts) {
    char text[16] = {};
    move.copy(text, sizeof text - 1);
    const MoveVerdict verdict = PlayMoveText(pos, history, text, sizeof text);
    EXPECT_TRUE(verdict) << move;
    // Each verdict overwrites the last, so an end reached before the final text is not reported.
    end = verdict.end;
  }
  return end;
}

// The clock read from the FEN counts toward the fifty-move rule. 99 plus one quiet move reaches
// 100 half-moves and draws, while 98 needs two quiet moves. A pawn move resets the clock, so the
// game goes on.
TEST(GameStart, FiftyMovesCountTheClockOfTheStart) {
  struct Case {
    const char* fen;
    std::vector<std::string> moves;
    bool drawn;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 99 70", {"Ra2"}, true},
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 98 70", {"Ra2"}, false},
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 98 70", {"Ra2", "Kd7"}, true},
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 99 70", {"e3"}, false},           // a pawn move resets the clock
      {"4k3/8/8/8/8/8/4P3/R3K3 b - - 99 70", {"Kd7"}, true},
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 0 1", {"e3", "Kd7"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    Position pos;
    GameHistory history;
    ASSERT_TRUE(ReadFen(c.fen, pos, history));
    const GameEnd end = PlayFrom(pos, history, c.moves);
    if (c.drawn) {
      ASSERT_TRUE(end);
      EXPECT_STREQ(end.text, "Draw by 50 moves rule");
    } else {
      EXPECT_FALSE(end) << end.text;
    }
  }
}

// The clock rises on a quiet move and returns to 0 on pawn moves and captures. Starting at 40 on
// move 30 with White to move, Black's third reply brings the full-move number to 33.
TEST(GameStart, ClockAfterCapturesAndPawnMoves) {
  Position pos;
  GameHistory history;
  ASSERT_TRUE(ReadFen("4k3/3p4/8/8/8/8/4P3/R3K3 w - - 40 30", pos, history));
  EXPECT_EQ(HalfmoveClock(history), 40);
  (void)PlayFrom(pos, history, {"Ra5"});
  EXPECT_EQ(HalfmoveClock(history), 41);
  (void)PlayFrom(pos, history, {"d6"});
  EXPECT_EQ(HalfmoveClock(history), 0);
  (void)PlayFrom(pos, history, {"Ra6", "Kd7", "Rxd6+"});
  EXPECT_EQ(HalfmoveClock(history), 0);
  (void)PlayFrom(pos, history, {"Kxd6"});
  EXPECT_EQ(HalfmoveClock(history), 0);
  EXPECT_EQ(WriteFen(pos, HalfmoveClock(history), FullmoveNumber(history)), "8/8/3k4/8/8/8/4P3/4K3 w - - 0 33");
}

// The full-move number rises after each Black move. A text that starts with Black on 12 reaches 13
// after one ply, and a text without counters starts at 1.
TEST(GameStart, FullMoveNumberFollowsTheSideThatStarted) {
  struct Case {
    const char* fen;
    // Element k is the number expected after k plies.
    std::vector<int> numbers;   // after 0, 1, 2, ... plies
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", {1, 1, 2, 2, 3}},
      {"4k3/8/8/8/8/8/8/R3K3 b - - 0 12", {12, 13, 13, 14, 14}},
      {"4k3/8/8/8/8/8/8/R3K3 w - -", {1, 1, 2, 2, 3}},
  };
  const std::vector<std::string> white = {"Ra2", "Ra3", "Ra4"};
  const std::vector<std::string> black = {"Kd7", "Ke7", "Kd7"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    Position pos;
    GameHistory history;
    ASSERT_TRUE(ReadFen(c.fen, pos, history));
    for (std::size_t ply = 0; ply < c.numbers.size(); ++ply) {
      EXPECT_EQ(FullmoveNumber(history), c.numbers[ply]) << "after " << ply << " plies";
      if (ply + 1 < c.numbers.size()) {
        // Sides alternate, so ply / 2 is the index of the mover's next move in its own list.
        const std::string& move = pos.sideToMove == 0 ? white[ply / 2] : black[ply / 2];
        (void)PlayFrom(pos, history, {move});
      }
    }
  }
}

// Knights shuffle out and back until a repetition ends the game. The count of plies shows whether
// the starting position was recorded as the first occurrence.
TEST(GameStart, TheStartPositionCountsForRepetition) {
  const std::vector<std::string> shuffle = {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1", "Ng8", "Nf3"};
  auto pliesUntilEnd = [&shuffle](Position& pos, GameHistory& history) {
    for (std::size_t ply = 0; ply < shuffle.size(); ++ply) {
      // A `GameEnd` that tests true means the move just played ended the game.
      if (PlayFrom(pos, history, {shuffle[ply]})) return static_cast<int>(ply + 1);
    }
    return 0;
  };
  // Read with its counters: the start is the first of the three.
  Position pos;
  GameHistory history;
  ASSERT_TRUE(ReadFen(InitialFen, pos, history));
  // Counting the start, the initial position occurs for the third time after 8 plies.
  EXPECT_EQ(pliesUntilEnd(pos, history), 8);

  // The window's set-up is unchanged: its start is no snapshot.
  Game window;
  // Without the start recorded, the third occurrence is the position after Nf3, reached at plies
  // 1, 5 and 9.
  EXPECT_EQ(pliesUntilEnd(window.pos, window.history), 9);
}

// `SetupPosition` ignores the text's counters. It clears `countsFromStart`, restarts at 0 and 1,
// and records Black, the side to move, as `startSide` 1.
TEST(GameStart, SetupPositionStartsAtZeroAndOne) {
  Position pos;
  GameHistory history;
  ASSERT_TRUE(ReadFen("4k3/8/8/8/8/8/8/R3K3 b - - 99 70", pos, history));
  EXPECT_TRUE(history.countsFromStart);
  SetupPosition(pos, history, "4k3/8/8/8/8/8/8/R3K3 b - - 99 70");
  EXPECT_FALSE(history.countsFromStart);
  EXPECT_EQ(HalfmoveClock(history), 0);
  EXPECT_EQ(FullmoveNumber(history), 1);
  EXPECT_EQ(history.startSide, 1);
  // With the clock at 0, one quiet move cannot draw, and Black's move raises the full-move number
  // to 2.
  EXPECT_FALSE(PlayFrom(pos, history, {"Kd7"}));   // no longer drawn by the clock
  EXPECT_EQ(FullmoveNumber(history), 2);
}

}  // namespace
