// Move generation order, castling, en passant, and make / unmake.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rules_test_support.h"

using rules_test::FindMove;
using rules_test::Game;
using rules_test::MoveTexts;
using rules_test::PositionPicture;
using rules_test::Sq;

namespace {

using Texts = std::vector<std::string>;

TEST(Generation, InitialPositionOrder) {
  Game game;
  EXPECT_EQ(MoveTexts(game.pos), (Texts{"h2h3", "h2h4", "g2g3", "g2g4", "f2f3", "f2f4", "e2e3", "e2e4", "d2d3",
                                        "d2d4", "c2c3", "c2c4", "b2b3", "b2b4", "a2a3", "a2a4", "g1f3", "g1h3",
                                        "b1a3", "b1c3"}));
  for (Move m : rules_test::Moves(game.pos)) {
    EXPECT_EQ(MoveCaptured(m), Empty);
    const bool isDouble = RankOf[MoveTo(m)] == 4;
    EXPECT_EQ(MoveFlags(m), isDouble ? kFlagDoublePush : 0u) << rules_test::Coordinates(m);
  }

  game.Play("e2e4");
  EXPECT_EQ(MoveTexts(game.pos), (Texts{"h7h6", "h7h5", "g7g6", "g7g5", "f7f6", "f7f5", "e7e6", "e7e5", "d7d6",
                                        "d7d5", "c7c6", "c7c5", "b7b6", "b7b5", "a7a6", "a7a5", "g8h6", "g8f6",
                                        "b8c6", "b8a6"}));
}

TEST(Generation, PromotionCapturesThenPushesQueenFirst) {
  Game white("3r1r1k/4P3/8/8/8/8/8/K7 w - -");
  const Texts whiteMoves = MoveTexts(white.pos);
  ASSERT_GE(whiteMoves.size(), 12u);
  EXPECT_EQ(Texts(whiteMoves.begin(), whiteMoves.begin() + 12),
            (Texts{"e7f8q", "e7f8r", "e7f8b", "e7f8n", "e7d8q", "e7d8r", "e7d8b", "e7d8n", "e7e8q", "e7e8r",
                   "e7e8b", "e7e8n"}));
  const std::vector<Move> moves = rules_test::Moves(white.pos);
  EXPECT_EQ(MoveFlags(moves[0]), kFlagPromotion | WhiteQueen);
  EXPECT_EQ(MoveCaptured(moves[0]), BlackRook);
  EXPECT_EQ(MoveFlags(moves[11]), kFlagPromotion | WhiteKnight);
  EXPECT_EQ(MoveCaptured(moves[11]), Empty);

  Game black("k7/8/8/8/8/8/4p3/3R1R1K b - -");
  const Texts blackMoves = MoveTexts(black.pos);
  ASSERT_GE(blackMoves.size(), 12u);
  EXPECT_EQ(Texts(blackMoves.begin(), blackMoves.begin() + 12),
            (Texts{"e2d1q", "e2d1r", "e2d1b", "e2d1n", "e2f1q", "e2f1r", "e2f1b", "e2f1n", "e2e1q", "e2e1r",
                   "e2e1b", "e2e1n"}));
  EXPECT_EQ(MoveFlags(rules_test::Moves(black.pos)[0]), kFlagPromotion | BlackQueen);
}

TEST(Generation, PieceOrderAndDirections) {
  // White: knights, bishops, rooks, queens, king; each kind from the last list element.
  Game white("7k/8/8/8/8/8/8/RB1QK1NR w - -");
  EXPECT_EQ(MoveTexts(white.pos),
            (Texts{"g1f3", "g1h3", "g1e2",                                    // knight
                   "b1a2", "b1c2", "b1d3", "b1e4", "b1f5", "b1g6", "b1h7",    // bishop
                   "h1h2", "h1h3", "h1h4", "h1h5", "h1h6", "h1h7", "h1h8",    // rook h1 (listed last)
                   "a1a2", "a1a3", "a1a4", "a1a5", "a1a6", "a1a7", "a1a8",    // rook a1
                   "d1c2", "d1b3", "d1a4", "d1e2", "d1f3", "d1g4", "d1h5",    // queen
                   "d1d2", "d1d3", "d1d4", "d1d5", "d1d6", "d1d7", "d1d8", "d1c1",
                   "e1f1", "e1f2", "e1e2", "e1d2"}));                          // king
  // Black mirrors every direction.
  Game black("rb1qk1nr/8/8/8/8/8/8/7K b - -");
  EXPECT_EQ(MoveTexts(black.pos),
            (Texts{"g8h6", "g8f6", "g8e7",                                    // knight
                   "b8c7", "b8d6", "b8e5", "b8f4", "b8g3", "b8h2", "b8a7",    // bishop
                   "h8h7", "h8h6", "h8h5", "h8h4", "h8h3", "h8h2", "h8h1",    // rook h8 (listed last)
                   "a8a7", "a8a6", "a8a5", "a8a4", "a8a3", "a8a2", "a8a1",    // rook a8
                   "d8e7", "d8f6", "d8g5", "d8h4", "d8c7", "d8b6", "d8a5",    // queen
                   "d8d7", "d8d6", "d8d5", "d8d4", "d8d3", "d8d2", "d8d1", "d8c8",
                   "e8f8", "e8d7", "e8e7", "e8f7"}));                          // king
}

TEST(Generation, NeverWritesPastTheLimit) {
  Game game;
  Move list[8];
  for (Move& m : list) m = 12345;
  Move* end = GenerateWhiteMoves(game.pos, list, list + 5, 0, 0);
  EXPECT_EQ(end, list + 5);
  EXPECT_EQ(list[5], 12345);
  EXPECT_EQ(GenerateWhiteMoves(game.pos, list, list, 0, 0), list);
  EXPECT_EQ(list[0], rules_test::Moves(game.pos)[0]);
}

struct CastlingCase {
  const char* name;
  const char* fen;
  bool shortGenerated;
  bool longGenerated;
  int shortMade;   // result of the make when generated
  int longMade;
};

const CastlingCase kCastlingCases[] = {
    {"both free", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", true, true, 1, 1},
    {"no rights", "r3k2r/8/8/8/8/8/8/R3K2R w kq -", false, false, 0, 0},
    {"in check", "4k3/4r3/8/8/8/8/8/R3K2R w KQ -", false, false, 0, 0},
    {"b1 occupied", "4k3/8/8/8/8/8/8/RN2K2R w KQ -", true, false, 1, 0},
    {"b1 attacked but empty", "1r2k3/8/8/8/8/8/8/R3K2R w KQ -", true, true, 1, 1},
    {"f1 attacked", "4kr2/8/8/8/8/8/8/R3K2R w KQ -", true, true, 0, 1},
    {"g1 attacked", "4k1r1/8/8/8/8/8/8/R3K2R w KQ -", true, true, 0, 1},
    {"d1 attacked", "3rk3/8/8/8/8/8/8/R3K2R w KQ -", true, true, 1, 0},
    {"c1 attacked by a knight", "4k3/8/8/8/8/1n6/8/R3K2R w KQ -", true, true, 1, 0},
    {"f1 attacked by a pawn", "4k3/8/8/8/8/8/6p1/R3K2R w KQ -", true, true, 0, 1},
    {"black both free", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", true, true, 1, 1},
    {"black f8 attacked", "r3k2r/8/8/8/8/8/8/R4RK1 b kq -", true, true, 0, 1},
    {"black d8 attacked", "r3k2r/8/8/8/8/8/8/3RK3 b kq -", true, true, 1, 0},
    {"black b8 occupied", "rn2k2r/8/8/8/8/8/8/4K3 b kq -", true, false, 1, 0},
    {"black, white king at home", "r3k2r/8/8/8/8/8/8/4K3 b kq -", true, true, 1, 1},
};

TEST(Castling, GenerationAndMake) {
  for (const CastlingCase& c : kCastlingCases) {
    SCOPED_TRACE(c.name);
    Game game(c.fen);
    const bool white = game.pos.sideToMove == 0;
    const std::string shortText = white ? "e1g1" : "e8g8";
    const std::string longText = white ? "e1c1" : "e8c8";
    const Texts texts = MoveTexts(game.pos);
    const bool hasShort = std::find(texts.begin(), texts.end(), shortText) != texts.end();
    const bool hasLong = std::find(texts.begin(), texts.end(), longText) != texts.end();
    EXPECT_EQ(hasShort, c.shortGenerated);
    EXPECT_EQ(hasLong, c.longGenerated);
    if (hasShort && hasLong) {
      // Short castling is generated first, long second, before everything else.
      EXPECT_EQ(texts[0], shortText);
      EXPECT_EQ(texts[1], longText);
    }
    const struct {
      bool generated;
      const std::string& text;
      int made;
    } sides[] = {{hasShort, shortText, c.shortMade}, {hasLong, longText, c.longMade}};
    for (const auto& side : sides) {
      if (!side.generated) continue;
      const Move m = FindMove(game.pos, side.text);
      EXPECT_EQ(MoveFlags(m), kFlagCastling);
      const PositionPicture before(game.pos);
      EXPECT_EQ(MakeMove(game.pos, m), side.made) << side.text;
      if (side.made) UnmakeMove(game.pos, m);
      EXPECT_EQ(PositionPicture(game.pos), before);
    }
  }
}

TEST(Castling, MakeMovesKingAndRookAndCounters) {
  Game game("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  const Move m = FindMove(game.pos, "e1c1");
  ASSERT_EQ(MakeWhiteMove(game.pos, m), 1);
  EXPECT_EQ(game.pos.board[Sq("c1")].code, WhiteKing);
  EXPECT_EQ(game.pos.board[Sq("d1")].code, WhiteRook);
  EXPECT_EQ(game.pos.board[Sq("a1")].code, Empty);
  EXPECT_EQ(game.pos.board[Sq("e1")].code, Empty);
  EXPECT_EQ(game.pos.pieceLists[WhiteKing].squares[0], Sq("c1"));
  EXPECT_EQ(game.pos.whiteQueenSide, 1);
  EXPECT_EQ(game.pos.whiteKingSide, 1);
  EXPECT_EQ(game.pos.blackQueenSide, 0);
  UnmakeWhiteMove(game.pos, m);
  EXPECT_EQ(game.pos.board[Sq("a1")].code, WhiteRook);
  EXPECT_EQ(game.pos.board[Sq("e1")].code, WhiteKing);
  EXPECT_EQ(game.pos.whiteQueenSide, 0);
  EXPECT_EQ(game.pos.whiteKingSide, 0);
}

TEST(MakeUnmake, CountersFollowTheSquares) {
  Game game("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  const Move out = FindMove(game.pos, "e1e2");
  ASSERT_EQ(MakeWhiteMove(game.pos, out), 1);
  EXPECT_EQ(game.pos.whiteQueenSide, 1);
  EXPECT_EQ(game.pos.whiteKingSide, 1);
  Move list[kMaxMoves];
  Move* end = GenerateWhiteMoves(game.pos, list, list + kMaxMoves, 0, 0);
  Move back = 0;
  for (Move* m = list; m != end; ++m)
    if (rules_test::Coordinates(*m) == "e2e1") back = *m;
  ASSERT_NE(back, 0);
  ASSERT_EQ(MakeWhiteMove(game.pos, back), 1);
  EXPECT_EQ(game.pos.whiteQueenSide, 1);
  EXPECT_EQ(game.pos.whiteKingSide, 1);
  UnmakeWhiteMove(game.pos, back);
  UnmakeWhiteMove(game.pos, out);
  EXPECT_EQ(game.pos.whiteQueenSide, 0);
  EXPECT_EQ(game.pos.whiteKingSide, 0);

  // A rook leaving its corner takes only its own right.
  const Move rook = FindMove(game.pos, "h1h5");
  ASSERT_EQ(MakeWhiteMove(game.pos, rook), 1);
  EXPECT_EQ(game.pos.whiteKingSide, 1);
  EXPECT_EQ(game.pos.whiteQueenSide, 0);
  UnmakeWhiteMove(game.pos, rook);
  EXPECT_EQ(game.pos.whiteKingSide, 0);
}

TEST(MakeUnmake, CaptureOnTheRookCornerTakesTheRight) {
  Game corner("n3k2r/8/8/8/8/8/6B1/4K3 w kq -");
  const Move takeCorner = FindMove(corner.pos, "g2a8");
  ASSERT_NE(takeCorner, 0);
  EXPECT_EQ(MoveCaptured(takeCorner), BlackKnight);
  ASSERT_EQ(MakeWhiteMove(corner.pos, takeCorner), 1);
  EXPECT_EQ(corner.pos.blackQueenSide, 1);
  EXPECT_EQ(corner.pos.blackKingSide, 0);
  UnmakeWhiteMove(corner.pos, takeCorner);
  EXPECT_EQ(corner.pos.blackQueenSide, 0);
  EXPECT_EQ(corner.pos.board[Sq("a8")].code, BlackKnight);
}

TEST(MakeUnmake, EnPassant) {
  Game game("4k3/3p4/8/4P3/8/8/8/4K3 b - -");
  ASSERT_EQ(game.Play("d7d5"), 1);
  EXPECT_EQ(game.pos.epSquare, 44);
  const std::vector<Move> moves = rules_test::Moves(game.pos);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(rules_test::Coordinates(moves[0]), "e5d6");
  EXPECT_EQ(MoveFlags(moves[0]), kFlagEnPassant);
  EXPECT_EQ(MoveCaptured(moves[0]), BlackPawn);

  const PositionPicture before(game.pos);
  ASSERT_EQ(MakeWhiteMove(game.pos, moves[0]), 1);
  EXPECT_EQ(game.pos.board[Sq("d5")].code, Empty);
  EXPECT_EQ(game.pos.board[Sq("d6")].code, WhitePawn);
  EXPECT_EQ(game.pos.pieceLists[BlackPawn].squares[0], 0);
  UnmakeWhiteMove(game.pos, moves[0]);
  EXPECT_EQ(PositionPicture(game.pos), before);

  // Black's en passant mirrors it: from epSquare - 9, then epSquare - 11.
  Game black("4k3/8/8/8/3p1p2/8/4P3/4K3 w - -");
  ASSERT_EQ(black.Play("e2e4"), 1);
  EXPECT_EQ(black.pos.epSquare, Sq("e3"));
  const Texts texts = MoveTexts(black.pos);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "f4e3");
  EXPECT_EQ(texts[1], "d4e3");
}

TEST(MakeUnmake, IllegalMoveChangesNothing) {
  // The knight on e2 is pinned by the rook on e8.
  Game game("4r2k/8/8/8/8/8/4N3/4K3 w - -");
  const PositionPicture before(game.pos);
  const Move m = FindMove(game.pos, "e2c3");
  ASSERT_NE(m, 0);
  EXPECT_EQ(MakeWhiteMove(game.pos, m), 0);
  EXPECT_EQ(PositionPicture(game.pos), before);
  EXPECT_TRUE(PositionIsConsistent(game.pos));
}

TEST(MakeUnmake, CapturedPieceReturnsToTheEndOfItsList) {
  Game game("4k3/8/8/2r1r1r1/8/3N4/8/7K w - -");
  const PieceList& rooks = game.pos.pieceLists[BlackRook];
  ASSERT_EQ(rooks.squares[0], 3);
  ASSERT_EQ(rooks.squares[1], Sq("c5"));
  const Move m = FindMove(game.pos, "d3c5");
  ASSERT_EQ(MakeWhiteMove(game.pos, m), 1);
  EXPECT_EQ(rooks.squares[0], 2);
  EXPECT_EQ(rooks.squares[1], Sq("g5"));   // the former last element took slot 1
  UnmakeWhiteMove(game.pos, m);
  EXPECT_EQ(rooks.squares[0], 3);
  EXPECT_EQ(rooks.squares[1], Sq("g5"));
  EXPECT_EQ(rooks.squares[3], Sq("c5"));   // the captured rook is now last
  EXPECT_EQ(game.pos.board[Sq("c5")].slot, 3);
  EXPECT_TRUE(PositionIsConsistent(game.pos));
}

TEST(MakeUnmake, MovesThatDoNotFitAreRefused) {
  Game game;
  const PositionPicture before(game.pos);
  const Move refused[] = {
      MakeMoveWord(Sq("e4"), Sq("e5"), Empty, 0),                    // from an empty square
      MakeMoveWord(Sq("e7"), Sq("e5"), Empty, 0),                    // a black piece
      MakeMoveWord(Sq("g1"), Sq("f3"), BlackQueen, 0),               // wrong captured code
      MakeMoveWord(Sq("e1"), Sq("g1"), Empty, kFlagCastling),        // squares between occupied
      MakeMoveWord(Sq("e2"), Sq("e3"), Empty, kFlagPromotion | 5),   // promotion to a king
      MakeMoveWord(Sq("e2"), Sq("d3"), BlackPawn, kFlagEnPassant),   // no pawn to take
      MakeMoveWord(5, 200, Empty, 0),                                // off the board
      MakeMoveWord(Sq("e2"), Sq("e4"), Empty, 0x30),                 // unknown flags
  };
  for (Move m : refused) {
    EXPECT_EQ(MakeWhiteMove(game.pos, m), 0) << std::hex << m;
    EXPECT_EQ(PositionPicture(game.pos), before);
  }
}

TEST(MakeUnmake, KingCaptureInANonsensePosition) {
  // Black to move while White's king stands in check: a make may take the king.
  Game game("4k3/8/8/8/8/8/8/r3K3 b - -");
  const Move m = FindMove(game.pos, "a1e1");
  ASSERT_NE(m, 0);
  EXPECT_EQ(MoveCaptured(m), WhiteKing);
  const PositionPicture before(game.pos);
  ASSERT_EQ(MakeBlackMove(game.pos, m), 1);
  EXPECT_EQ(game.pos.pieceLists[WhiteKing].squares[0], 0);
  EXPECT_EQ(WhiteKingAttacked(game.pos), 0);
  game.pos.sideToMove = 0;
  EXPECT_TRUE(MoveTexts(game.pos).empty());
  game.pos.sideToMove = 1;
  UnmakeBlackMove(game.pos, m);
  EXPECT_EQ(PositionPicture(game.pos), before);
}

// Plays seeded random legal games; in every position every generated move is
// made and taken back, and the position must come back the same.
TEST(MakeUnmake, RandomGamesRestoreEverything) {
  constexpr int kGames = 60;
  constexpr int kMaxPlies = 250;
  std::mt19937 random(7);
  for (int gameIndex = 0; gameIndex < kGames; ++gameIndex) {
    Game game;
    for (int ply = 0; ply < kMaxPlies && !game.Over(); ++ply) {
      const PositionPicture before(game.pos);
      std::vector<Move> legal;
      for (Move m : rules_test::Moves(game.pos)) {
        const int side = game.pos.sideToMove;
        const int made = side == 0 ? MakeWhiteMove(game.pos, m) : MakeBlackMove(game.pos, m);
        if (made) {
          legal.push_back(m);
          EXPECT_EQ(side == 0 ? WhiteKingAttacked(game.pos) : BlackKingAttacked(game.pos), 0);
          if (side == 0) UnmakeWhiteMove(game.pos, m);
          else UnmakeBlackMove(game.pos, m);
        }
        ASSERT_EQ(PositionPicture(game.pos), before) << rules_test::Coordinates(m);
        ASSERT_TRUE(PositionIsConsistent(game.pos));
      }
      ASSERT_FALSE(legal.empty());
      ASSERT_EQ(game.Play(rules_test::Coordinates(legal[random() % legal.size()])), 1);
    }
  }
}

// The mate test the plain way: every move generated first, then made in
// generation order up to the first legal one, which is taken back.
bool HasLegalMoveByWholeList(Position& pos) {
  for (Move m : rules_test::Moves(pos)) {
    if (!MakeMove(pos, m)) continue;
    UnmakeMove(pos, m);
    return true;
  }
  return false;
}

// Equal lists element by element (not only as sets), and equal slots on
// every occupied square: the order later generation follows.
void ExpectSameOrder(const Position& a, const Position& b, const std::string& where) {
  for (int code = 0; code < kPieceCodes; ++code) {
    if (code == Empty || code == Border) continue;
    const PieceList& x = a.pieceLists[code];
    const PieceList& y = b.pieceLists[code];
    const int count = IsKingCode(code) ? 0 : x.squares[0];
    for (int i = 0; i <= count; ++i) {
      ASSERT_EQ(x.squares[i], y.squares[i]) << where << " code " << code << " [" << i << "]";
    }
  }
  for (Square s = 0; s < kBoardSquares; ++s) {
    ASSERT_EQ(a.board[s].code, b.board[s].code) << where;
    if (a.board[s].code != Empty && a.board[s].code != Border) {
      ASSERT_EQ(a.board[s].slot, b.board[s].slot) << where;
    }
  }
}

// The mate test tries moves kind by kind as they are generated; it must
// make the same moves in the same order as a test of the whole list, so
// that it answers the same and leaves the piece lists in the same order
// (a capture taken back puts the captured piece last in its list).
TEST(HasLegalMove, SameAnswerAndListOrderAsTheWholeList) {
  const char* const positions[] = {
      "7k/5Q2/6K1/8/8/8/8/8 b - -",              // stalemate
      "6rk/5Npp/8/8/8/8/8/6K1 b - -",           // smothered mate
      "4k3/8/8/8/8/8/3PPP2/3QKR2 w - -",          // only the pawns can move
      "4r2k/8/8/8/8/1p1p4/4N3/4K3 w - -",         // pinned knight's captures first, then the king
      "4k3/8/8/8/8/1b6/2r5/K7 w - -",             // in check: only a capture or a king step
      "1r2k3/P7/8/8/8/8/8/K7 w - -",              // promotions, capturing and not
      "4k3/8/8/2r1r1r1/8/3N4/8/7K w - -",         // captures among several rooks
  };
  for (const char* fen : positions) {
    Game staged(fen);
    Game whole(fen);
    EXPECT_EQ(HasLegalMove(staged.pos), HasLegalMoveByWholeList(whole.pos)) << fen;
    ExpectSameOrder(staged.pos, whole.pos, fen);
  }
  // Seeded random games: every position on the way, both ways.
  std::mt19937 random(11);
  for (int gameIndex = 0; gameIndex < 40; ++gameIndex) {
    Game game;
    for (int ply = 0; ply < 300 && !game.Over(); ++ply) {
      Position staged = game.pos;
      Position whole = game.pos;
      const std::string where = "game " + std::to_string(gameIndex) + " ply " + std::to_string(ply);
      ASSERT_EQ(HasLegalMove(staged), HasLegalMoveByWholeList(whole)) << where;
      ExpectSameOrder(staged, whole, where);
      const std::vector<Move> legal = LegalMoves(game.pos);
      ASSERT_FALSE(legal.empty()) << where;
      ASSERT_EQ(game.Play(rules_test::Coordinates(legal[random() % legal.size()])), 1) << where;
    }
  }
}

}  // namespace
