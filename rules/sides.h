#pragma once
// The geometry of a colour. Black's is White's turned around: every step is
// negated and every piece code moves by eight, so one formula gives both
// colours and one piece of code serves both. That matters beyond size: a move
// is checked with its mover's moves and then the end of the game is looked
// for with the opponent's, and with one body of code the second search runs
// on instructions the first has just brought into the cache. The step tables
// are given in the order the program visits them, which decides the order of
// the generated moves. Where a colour castles from is the position's.

#include "rules/position.h"

struct SideGeometry {
  int side = 0;                // 0 White, 1 Black
  // The colour's pieces have the codes pawn .. pawn + 5, in this order.
  PieceCode pawn = 0, knight = 0, bishop = 0, rook = 0, queen = 0, king = 0;
  PieceCode promotions[4] = {};

  // Pawn geometry: captures toward from + step, en passant from epSquare + step
  // with the captured pawn on to + enPassantVictim. The capture steps are
  // also where an enemy pawn stands to attack a square of ours, and with the
  // push they are the three lines from our back rank toward the opponent.
  int pawnPush = 0;
  int pawnCaptureSteps[2] = {};
  int enPassantFrom[2] = {};
  int enPassantVictim = 0;
  int promotionRank = 0;       // the rank a pawn promotes from
  int doublePushRank = 0;

  int knightSteps[8] = {};     // the first kForwardKnightSteps go toward the opponent
  int bishopSteps[4] = {};
  int rookSteps[4] = {};
  int queenSteps[8] = {};
  int kingSteps[8] = {};

  // The castling counters.
  int Position::*kingSide = nullptr;
  int Position::*queenSide = nullptr;

  static constexpr int kForwardKnightSteps = 4;

  constexpr bool IsOwn(PieceCode code) const { return static_cast<unsigned>(code - pawn) < 6u; }
};

namespace rules_detail {

// White's geometry, the one formula's input: its pawns go toward rank 8,
// which is a step of -10 on the board.
struct WhiteSteps {
  static constexpr int kPawnPush = -10;
  static constexpr int kPawnCaptureSteps[2] = {-9, -11};
  static constexpr int kPromotionRank = 7;
  static constexpr int kKnightSteps[8] = {-21, -19, -12, -8, 8, 12, 19, 21};
  static constexpr int kBishopSteps[4] = {-11, -9, 9, 11};
  static constexpr int kRookSteps[4] = {-10, -1, 1, 10};
  static constexpr int kQueenSteps[8] = {-11, -9, -10, -1, 9, 11, 1, 10};
  static constexpr int kKingSteps[8] = {11, 10, 9, 1, -1, -9, -10, -11};
};

template <int N>
constexpr void Turned(const int (&white)[N], int (&out)[N], int sign) {
  for (int i = 0; i < N; ++i) out[i] = sign * white[i];
}

constexpr SideGeometry MakeSideGeometry(int side) {
  using W = WhiteSteps;
  const int sign = side == 0 ? 1 : -1;
  SideGeometry g;
  g.side = side;
  g.pawn = side == 0 ? WhitePawn : BlackPawn;
  g.knight = g.pawn + 1;
  g.bishop = g.pawn + 2;
  g.rook = g.pawn + 3;
  g.queen = g.pawn + 4;
  g.king = g.pawn + 5;
  g.promotions[0] = g.queen;
  g.promotions[1] = g.rook;
  g.promotions[2] = g.bishop;
  g.promotions[3] = g.knight;
  g.pawnPush = sign * W::kPawnPush;
  Turned(W::kPawnCaptureSteps, g.pawnCaptureSteps, sign);
  // En passant comes from behind the captures' targets, the victim stands behind the target.
  Turned(W::kPawnCaptureSteps, g.enPassantFrom, -sign);
  g.enPassantVictim = -g.pawnPush;
  g.promotionRank = side == 0 ? W::kPromotionRank : 9 - W::kPromotionRank;
  g.doublePushRank = side == 0 ? 2 : 7;
  Turned(W::kKnightSteps, g.knightSteps, sign);
  Turned(W::kBishopSteps, g.bishopSteps, sign);
  Turned(W::kRookSteps, g.rookSteps, sign);
  Turned(W::kQueenSteps, g.queenSteps, sign);
  Turned(W::kKingSteps, g.kingSteps, sign);
  g.kingSide = side == 0 ? &Position::whiteKingSide : &Position::blackKingSide;
  g.queenSide = side == 0 ? &Position::whiteQueenSide : &Position::blackQueenSide;
  return g;
}

inline constexpr SideGeometry kSideGeometry[2] = {MakeSideGeometry(0), MakeSideGeometry(1)};

// The back rank's attack test reads the forward knight steps as the first ones.
constexpr bool ForwardKnightStepsFirst() {
  for (int i = 0; i < 8; ++i)
    if ((WhiteSteps::kKnightSteps[i] < 0) != (i < SideGeometry::kForwardKnightSteps)) return false;
  return true;
}
static_assert(ForwardKnightStepsFirst());

}  // namespace rules_detail

// The geometry of side (0 White, 1 Black).
inline const SideGeometry& GeometryOf(int side) { return rules_detail::kSideGeometry[side & 1]; }
