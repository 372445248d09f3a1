// Set-up from FEN and EPD text, the piece lists and the king attack tests.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rules_test_support.h"

using rules_test::Game;
using rules_test::Placement;
using rules_test::Sq;

namespace {

TEST(SetupPosition, InitialPosition) {
  Position pos;
  GameHistory history;
  history.plyCount = 7;
  history.snapshotCount = 3;
  SetupPosition(pos, history, InitialFen);

  EXPECT_EQ(Placement(pos),
            "rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR");
  EXPECT_EQ(pos.sideToMove, 0);
  EXPECT_EQ(pos.whiteQueenSide, 0);
  EXPECT_EQ(pos.whiteKingSide, 0);
  EXPECT_EQ(pos.blackQueenSide, 0);
  EXPECT_EQ(pos.blackKingSide, 0);
  EXPECT_EQ(pos.epSquare, 0);
  EXPECT_EQ(pos.inCheck, 0);
  EXPECT_EQ(history.plyCount, 0);
  EXPECT_EQ(history.snapshotCount, 0);

  const PieceList& pawns = pos.pieceLists[WhitePawn];
  ASSERT_EQ(pawns.squares[0], 8);
  for (int slot = 1; slot <= 8; ++slot) {
    EXPECT_EQ(pawns.squares[slot], 80 + slot);
    EXPECT_EQ(pos.board[80 + slot].slot, slot);
  }
  EXPECT_EQ(pos.pieceLists[WhiteKing].squares[0], 95);
  EXPECT_EQ(pos.pieceLists[BlackKing].squares[0], 25);
  EXPECT_EQ(pos.board[95].slot, 0);
  for (Square s = 0; s < kBoardSquares; ++s) {
    if (!IsBoardSquare(s)) {
      EXPECT_EQ(pos.board[s].code, Border) << s;
    }
  }
  EXPECT_TRUE(PositionIsConsistent(pos));
}

TEST(SetupPosition, Coordinates) {
  EXPECT_EQ(Sq("a8"), 21);
  EXPECT_EQ(Sq("h1"), 98);
  EXPECT_EQ(FileOf[Sq("a8")], 1);
  EXPECT_EQ(RankOf[Sq("a8")], 8);
  EXPECT_EQ(FileOf[Sq("h1")], 8);
  EXPECT_EQ(RankOf[Sq("h1")], 1);
  EXPECT_EQ(FileOf[20], 0);
  EXPECT_EQ(RankOf[29], 0);
  EXPECT_EQ(FileOf[119], 0);
  EXPECT_STREQ(PieceLetters, "PNBRQK.?pnbrqk");
}

struct SetupCase {
  const char* name;
  const char* fen;
  int side;
  int counters[4];   // whiteQueenSide, whiteKingSide, blackQueenSide, blackKingSide
  int epSquare;
  int inCheck;
};

const char kEmptyRanks[] = "................................................";   // ranks 7..2

const SetupCase kSetupCases[] = {
    {"short rank before slash", "k3/8/8/8/8/8/8/4K3 w - -", 0, {1, 1, 1, 1}, 0, 0},
    {"digit past file h", "k9/8/8/8/8/8/8/K7 w - -", 0, {1, 1, 1, 1}, 0, 0},
    {"dot and question mark by lookup", "k6?/8/8/8/8/8/8/K6. w - -", 0, {1, 1, 1, 1}, 0, 0},
    {"side b", "k7/8/8/8/8/8/8/K7 b - -", 1, {1, 1, 1, 1}, 0, 0},
    {"side B", "k7/8/8/8/8/8/8/K7 B - -", 1, {1, 1, 1, 1}, 0, 0},
    {"side dash", "k7/8/8/8/8/8/8/K7 - - -", 1, {1, 1, 1, 1}, 0, 0},
    {"side W", "k7/8/8/8/8/8/8/K7 W - -", 0, {1, 1, 1, 1}, 0, 0},
    {"castling Kq", "r3k2r/8/8/8/8/8/8/R3K2R w Kq -", 0, {1, 0, 0, 1}, 0, 0},
    {"castling with strangers", "r3k2r/8/8/8/8/8/8/R3K2R w KxQ7k -", 0, {0, 0, 1, 0}, 0, 0},
    {"castling none", "r3k2r/8/8/8/8/8/8/R3K2R w - -", 0, {1, 1, 1, 1}, 0, 0},
    {"en passant e3", "k7/8/8/8/4P3/8/8/K7 b - e3", 1, {1, 1, 1, 1}, 75, 0},
    {"en passant d6", "k7/8/8/3p4/8/8/8/K7 w - d6", 0, {1, 1, 1, 1}, 44, 0},
    {"en passant off the board", "k7/8/8/8/8/8/8/K7 w - z9", 0, {1, 1, 1, 1}, 0, 0},
    {"en passant field cut", "k7/8/8/8/8/8/8/K7 w - e", 0, {1, 1, 1, 1}, 0, 0},
    {"with clocks", "k7/8/8/8/8/8/8/K7 w - - 0 1", 0, {1, 1, 1, 1}, 0, 0},
    {"epd operations", "k7/8/8/8/8/8/8/K7 w - - bm Ka2; id \"x\";", 0, {1, 1, 1, 1}, 0, 0},
    {"side missing", "k7/8/8/8/8/8/8/K7", 1, {1, 1, 1, 1}, 0, 0},
    {"castling missing", "k7/8/8/8/8/8/8/K7 w", 0, {1, 1, 1, 1}, 0, 0},
    {"white in check", "4k3/8/8/8/8/8/8/4K2r w - -", 0, {1, 1, 1, 1}, 0, 1},
    {"other side not tested", "4k3/8/8/8/8/8/8/4K2r b - -", 1, {1, 1, 1, 1}, 0, 0},
    {"black in check", "4k3/8/8/1B6/8/8/8/4K3 b - -", 1, {1, 1, 1, 1}, 0, 1},
    {"rank 1 ends with slash", "k7/8/8/8/8/8/8/K3/ w - -", 0, {1, 1, 1, 1}, 0, 0},
};

TEST(SetupPosition, TableOfTexts) {
  for (const SetupCase& c : kSetupCases) {
    SCOPED_TRACE(c.name);
    Position pos;
    GameHistory history;
    SetupPosition(pos, history, c.fen);
    EXPECT_EQ(pos.sideToMove, c.side);
    EXPECT_EQ(pos.whiteQueenSide, c.counters[0]);
    EXPECT_EQ(pos.whiteKingSide, c.counters[1]);
    EXPECT_EQ(pos.blackQueenSide, c.counters[2]);
    EXPECT_EQ(pos.blackKingSide, c.counters[3]);
    EXPECT_EQ(pos.epSquare, c.epSquare);
    EXPECT_EQ(pos.inCheck, c.inCheck);
    EXPECT_TRUE(PositionIsConsistent(pos));
  }
}

TEST(SetupPosition, PlacementEdgeCases) {
  Game shortRank("k3/8/8/8/8/8/8/4K3 w - -");
  EXPECT_EQ(Placement(shortRank.pos), std::string("k.......") + kEmptyRanks + "....K...");

  Game digit("k9/8/8/8/8/8/8/K7 w - -");
  EXPECT_EQ(Placement(digit.pos), std::string("k.......") + kEmptyRanks + "K.......");

  Game lookup("k6?/8/8/8/8/8/8/K6. w - -");
  EXPECT_EQ(Placement(lookup.pos), std::string("k......?") + kEmptyRanks + "K.......");
  EXPECT_EQ(lookup.pos.board[Sq("h8")].code, Border);
  EXPECT_EQ(lookup.pos.board[Sq("h1")].code, Empty);

  Game slash("k7/8/8/8/8/8/8/K3/ w - -");
  EXPECT_EQ(Placement(slash.pos), std::string("k.......") + kEmptyRanks + "K.......");
}

TEST(SetupPosition, ExtraFieldsChangeNothing) {
  const char* texts[] = {
      "r3k2r/pp6/8/3pP3/8/8/8/R3K2R w KQq d6",
      "r3k2r/pp6/8/3pP3/8/8/8/R3K2R w KQq d6 0 1",
      "r3k2r/pp6/8/3pP3/8/8/8/R3K2R w KQq d6 bm exd6; id \"ep\";",
  };
  Game reference(texts[0]);
  for (const char* text : texts) {
    Game other(text);
    EXPECT_EQ(rules_test::PositionPicture(other.pos), rules_test::PositionPicture(reference.pos)) << text;
    EXPECT_EQ(other.pos.epSquare, reference.pos.epSquare);
    EXPECT_EQ(other.pos.sideToMove, reference.pos.sideToMove);
  }
}

TEST(SetupPosition, BrokenPlacementKeepsThePreviousState) {
  Position pos;
  GameHistory history;
  SetupPosition(pos, history, "r3k2r/8/8/8/8/8/8/4K2r b Kq e3");
  ASSERT_EQ(pos.sideToMove, 1);
  history.plyCount = 12;
  history.snapshotCount = 4;
  pos.inCheck = 1;

  SetupPosition(pos, history, "rnbqkbnr/ppp");
  EXPECT_EQ(history.plyCount, 0);
  EXPECT_EQ(history.snapshotCount, 0);
  EXPECT_EQ(pos.sideToMove, 1);
  EXPECT_EQ(pos.whiteKingSide, 0);
  EXPECT_EQ(pos.whiteQueenSide, 1);
  EXPECT_EQ(pos.blackQueenSide, 0);
  EXPECT_EQ(pos.blackKingSide, 1);
  EXPECT_EQ(pos.epSquare, 75);
  EXPECT_EQ(pos.inCheck, 1);
  // Squares read keep what they got; the rest keep the border code.
  EXPECT_EQ(Placement(pos).substr(0, 11), "rnbqkbnrppp");
  EXPECT_EQ(Placement(pos).substr(11), std::string(53, '?'));
  EXPECT_EQ(pos.pieceLists[BlackPawn].squares[0], 3);
  EXPECT_EQ(pos.pieceLists[WhiteKing].squares[0], 0);
  EXPECT_TRUE(PositionIsConsistent(pos));

  // An unknown character breaks off just the same.
  SetupPosition(pos, history, "rnbqkbnr/pppXpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(Placement(pos).substr(0, 12), "rnbqkbnrppp?");
  EXPECT_EQ(pos.sideToMove, 1);
}

TEST(SetupPosition, NullTextOnlyResetsTheCounters) {
  Game game("k7/8/8/8/8/8/8/K7 b - -");
  const rules_test::PositionPicture before(game.pos);
  game.history.plyCount = 5;
  game.history.snapshotCount = 5;
  SetupPosition(game.pos, game.history, nullptr);
  EXPECT_EQ(game.history.plyCount, 0);
  EXPECT_EQ(game.history.snapshotCount, 0);
  EXPECT_EQ(rules_test::PositionPicture(game.pos), before);
  EXPECT_EQ(game.pos.sideToMove, 1);
}

TEST(SetupPosition, InsaneTextsStayInsideTheBoard) {
  // Eleven queens: the list holds ten, the eleventh square stays empty.
  Game queens("QQQQQQQQ/QQQk4/8/8/8/8/8/K7 w - -");
  EXPECT_EQ(queens.pos.pieceLists[WhiteQueen].squares[0], kPieceListCapacity);
  EXPECT_EQ(Placement(queens.pos).substr(0, 16), "QQQQQQQQQQ.k....");
  EXPECT_TRUE(PositionIsConsistent(queens.pos));

  // A second king of one colour is dropped; the first stays.
  Game kings("K6K/8/8/8/8/8/8/k7 w - -");
  EXPECT_EQ(kings.pos.pieceLists[WhiteKing].squares[0], Sq("a8"));
  EXPECT_EQ(kings.pos.board[Sq("h8")].code, Empty);
  EXPECT_TRUE(PositionIsConsistent(kings.pos));

  // More than eight squares in a rank: the extra letters are passed over.
  Game wide("kRRRRRRRRRRRRRR/8/8/8/8/8/8/K7 w - -");
  EXPECT_EQ(wide.pos.pieceLists[WhiteRook].squares[0], 7);
  EXPECT_EQ(wide.pos.sideToMove, 0);
  EXPECT_TRUE(PositionIsConsistent(wide.pos));

  // More than eight ranks: the placement ends with rank 1.
  Game tall("k7/8/8/8/8/8/8/K7/8/8 w - -");
  EXPECT_EQ(Placement(tall.pos), std::string("k.......") + kEmptyRanks + "K.......");
  EXPECT_TRUE(PositionIsConsistent(tall.pos));

  // Castling rights whose king or rook is missing give no castling move.
  Game rights("4k3/8/8/8/8/8/8/1R3K1R w KQkq -");
  for (const std::string& move : rules_test::MoveTexts(rights.pos)) {
    EXPECT_NE(move, "e1g1");
    EXPECT_NE(move, "e1c1");
  }

  // An en-passant square without the pawn that passed it gives no capture.
  Game ep("4k3/8/8/4P3/8/8/8/4K3 w - d6");
  for (Move m : rules_test::Moves(ep.pos)) EXPECT_FALSE(MoveFlags(m) & kFlagEnPassant);
}

// Fuzzes the set-up with random texts, then generates, makes and takes back
// every move and plays a random move text. Nothing may read or write outside
// the board, the lists or the text (the address sanitizer build checks that).
TEST(SetupPosition, RandomTextsAreHarmless) {
  constexpr int kIterations = 4000;
  constexpr int kMaxLength = 90;
  const std::string alphabet = "KQRBNPkqrbnp.?/0123456789 wbWB-KQkqabcdefgh+#=xXO";
  std::mt19937 random(20240611);
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    std::string text;
    const int length = static_cast<int>(random() % kMaxLength);
    for (int i = 0; i < length; ++i) {
      const unsigned pick = random() % 10;
      if (pick < 8) text += alphabet[random() % alphabet.size()];
      else text += static_cast<char>(1 + random() % 255);
    }
    Game game(text.c_str());
    SCOPED_TRACE(text);
    ASSERT_TRUE(PositionIsConsistent(game.pos));
    const rules_test::PositionPicture before(game.pos);
    for (Move m : rules_test::Moves(game.pos)) {
      if (!MakeMove(game.pos, m)) continue;
      UnmakeMove(game.pos, m);
    }
    ASSERT_EQ(rules_test::PositionPicture(game.pos), before);
    game.Play(text.substr(0, 8));
    ASSERT_TRUE(PositionIsConsistent(game.pos));
  }
}

TEST(PieceLists, AddAndRemove) {
  Game game("k7/8/8/8/8/8/8/K7 w - -");
  Position& pos = game.pos;
  AddPiece(pos, WhiteRook, Sq("a3"));
  AddPiece(pos, WhiteRook, Sq("b3"));
  AddPiece(pos, WhiteRook, Sq("c3"));
  EXPECT_EQ(pos.pieceLists[WhiteRook].squares[0], 3);
  EXPECT_EQ(pos.board[Sq("c3")].slot, 3);
  EXPECT_EQ(pos.board[Sq("c3")].code, WhiteRook);

  // Removing moves the last element into the removed slot.
  RemovePiece(pos, WhiteRook, Sq("a3"));
  pos.board[Sq("a3")].code = Empty;
  EXPECT_EQ(pos.pieceLists[WhiteRook].squares[0], 2);
  EXPECT_EQ(pos.pieceLists[WhiteRook].squares[1], Sq("c3"));
  EXPECT_EQ(pos.board[Sq("c3")].slot, 1);
  EXPECT_TRUE(PositionIsConsistent(pos));

  // Removing the last element writes it onto itself.
  RemovePiece(pos, WhiteRook, Sq("b3"));
  pos.board[Sq("b3")].code = Empty;
  EXPECT_EQ(pos.pieceLists[WhiteRook].squares[0], 1);
  EXPECT_EQ(pos.pieceLists[WhiteRook].squares[1], Sq("c3"));
  EXPECT_TRUE(PositionIsConsistent(pos));

  // A piece that is not in the list, a bad code or a square off the board change nothing.
  const rules_test::PositionPicture before(pos);
  RemovePiece(pos, WhiteRook, Sq("h3"));
  RemovePiece(pos, BlackQueen, Sq("c3"));
  RemovePiece(pos, 99, Sq("c3"));
  RemovePiece(pos, WhiteRook, -5);
  AddPiece(pos, WhiteRook, 0);
  AddPiece(pos, WhiteRook, 119);
  AddPiece(pos, -1, Sq("d4"));
  AddPiece(pos, 14, Sq("d4"));
  EXPECT_EQ(rules_test::PositionPicture(pos), before);
  EXPECT_TRUE(PositionIsConsistent(pos));
}

TEST(PieceLists, FullListDropsThePiece) {
  Game game("k7/8/8/8/8/8/8/K7 w - -");
  for (int i = 0; i < kPieceListCapacity; ++i) AddPiece(game.pos, BlackKnight, Sq("a6") + i % 8 + (i / 8) * 10);
  ASSERT_EQ(game.pos.pieceLists[BlackKnight].squares[0], kPieceListCapacity);
  AddPiece(game.pos, BlackKnight, Sq("h4"));
  EXPECT_EQ(game.pos.pieceLists[BlackKnight].squares[0], kPieceListCapacity);
  EXPECT_EQ(game.pos.board[Sq("h4")].code, Empty);
  EXPECT_TRUE(PositionIsConsistent(game.pos));
}

TEST(PieceLists, KingsCanBeTakenOutAndPutBack) {
  Game game("k7/8/8/8/8/8/8/K7 w - -");
  RemovePiece(game.pos, BlackKing, Sq("a8"));
  game.pos.board[Sq("a8")].code = Empty;
  EXPECT_EQ(game.pos.pieceLists[BlackKing].squares[0], 0);
  EXPECT_EQ(BlackKingAttacked(game.pos), 0);
  // A king on a1 next to no king: the missing king's square 0 touches nothing.
  EXPECT_EQ(WhiteKingAttacked(game.pos), 0);
  AddPiece(game.pos, BlackKing, Sq("b3"));
  EXPECT_EQ(game.pos.pieceLists[BlackKing].squares[0], Sq("b3"));
  EXPECT_EQ(game.pos.board[Sq("b3")].slot, 0);
  EXPECT_EQ(WhiteKingAttacked(game.pos), 0);
  EXPECT_TRUE(PositionIsConsistent(game.pos));
}

struct AttackCase {
  const char* fen;
  int whiteAttacked;
  int blackAttacked;
};

const AttackCase kAttackCases[] = {
    {"4k3/8/8/8/8/8/8/4K3 w - -", 0, 0},
    {"4k3/8/8/8/8/8/3p4/4K3 w - -", 1, 0},     // black pawn d2
    {"4k3/8/8/8/8/8/4p3/4K3 w - -", 0, 0},     // a pawn straight ahead attacks nothing
    {"4k3/8/8/8/8/5n2/8/4K3 w - -", 1, 0},     // knight f3
    {"4k3/8/8/8/8/8/8/n3K3 w - -", 0, 0},      // a knight on the same rank, no jump
    {"4k3/8/8/b7/8/8/8/4K3 w - -", 1, 0},      // bishop a5
    {"4k3/8/8/b7/8/8/3P4/4K3 w - -", 0, 0},    // blocked on d2
    {"4k3/8/8/8/8/8/8/r3K3 w - -", 1, 0},      // rook along rank 1
    {"4k3/4q3/8/8/8/8/8/4K3 w - -", 1, 0},     // queen on the file
    {"4k3/8/8/8/8/8/8/q6K w - -", 1, 0},       // queen along the whole rank
    {"4k3/8/8/8/8/8/1q6/7K w - -", 0, 0},      // queen on no line through the king
    {"8/8/8/8/8/8/3k4/4K3 w - -", 1, 1},       // kings adjacent
    {"4k3/5P2/8/8/8/8/8/4K3 w - -", 0, 1},     // white pawn f7
    {"4k3/8/3N4/8/8/8/8/4K3 w - -", 0, 1},     // knight d6
    {"4k3/8/8/8/8/8/8/4K2B w - -", 0, 0},
    {"4k3/8/8/8/8/8/8/R3K3 w - -", 0, 0},
    {"R3k3/8/8/8/8/8/8/4K3 w - -", 0, 1},
    {"4k3/8/8/8/Q7/8/8/4K3 w - -", 0, 1},      // queen a4 on the diagonal to e8
    {"4k3/8/8/8/8/8/8/8 w - -", 0, 0},         // no white king
};

TEST(KingAttacked, TableOfPositions) {
  for (const AttackCase& c : kAttackCases) {
    SCOPED_TRACE(c.fen);
    Game game(c.fen);
    EXPECT_EQ(WhiteKingAttacked(game.pos), c.whiteAttacked);
    EXPECT_EQ(BlackKingAttacked(game.pos), c.blackAttacked);
  }
}

}  // namespace
