#pragma once
// Inline helpers shared by the position, the move generator and the makers:
// piece-list bookkeeping for arguments already known to be sound, and the
// attack tests written once for both colours.

#include <cassert>
#include <cstdint>

#include "rules/position.h"
#include "rules/sides.h"

namespace rules_detail {

// Appends a piece to its list and puts it on square; see AddPiece for the
// rules on kings, full lists and codes 6 and 7. code is 0..13, square 0..119.
inline void AddListed(Position& pos, PieceCode code, Square square) {
  PieceList& list = pos.pieceLists[code];
  BoardSquare& target = pos.board[square];
  if (IsKingCode(code)) {
    if (list.squares[0] != 0) {
      target.code = Empty;   // a second king of one colour has no place in the list
      return;
    }
    list.squares[0] = square;
    target.slot = 0;
    target.code = code;
    return;
  }
  const int count = list.squares[0];
  if (count >= kPieceListCapacity) {
    // Only a set-up text can bring an eleventh piece of one code: the piece is
    // dropped and its square left empty, while codes 6 and 7 still go on the board.
    target.slot = 0;
    target.code = (code == Empty || code == Border) ? code : Empty;
    return;
  }
  list.squares[count + 1] = square;
  list.squares[0] = count + 1;
  target.slot = count + 1;
  target.code = code;
}

// Takes the listed piece of code on square out of its list (its slot receives
// the list's last element). The caller guarantees the piece is listed there.
inline void RemoveListed(Position& pos, PieceCode code, Square square) {
  PieceList& list = pos.pieceLists[code];
  if (IsKingCode(code)) {
    list.squares[0] = 0;
    return;
  }
  const int count = list.squares[0];
  const int slot = pos.board[square].slot;
  assert(count >= 1 && slot >= 1 && slot <= count && list.squares[slot] == square);
  const Square last = list.squares[count];
  list.squares[slot] = last;
  pos.board[last].slot = slot;
  list.squares[0] = count - 1;
}

// True when two kings' squares touch. A missing king (square 0) touches nothing.
inline bool KingsAdjacent(Square ours, Square theirs) {
  if (ours == 0 || theirs == 0) return false;
  const int rankDistance = RankOf[ours] - RankOf[theirs];
  const int fileDistance = FileOf[ours] - FileOf[theirs];
  return rankDistance < 2 && rankDistance > -2 && fileDistance < 2 && fileDistance > -2;
}

// The first non-empty square from square in steps of step (the border stops every walk).
inline PieceCode FirstPieceOnRay(const Position& pos, Square square, int step) {
  Square s = square + step;
  while (pos.board[s].code == Empty) s += step;
  return pos.board[s].code;
}

// For two playing squares on one rank, file or diagonal: stepToward[to][from]
// is the step that leads from from to to; 0 for any other pair. Indexed by the
// target first, so one attack test reads a single row.
struct LineTable {
  std::int8_t stepToward[kBoardSquares][kBoardSquares];
};

constexpr LineTable BuildLineTable() {
  LineTable table{};
  constexpr int kSteps[8] = {-11, -10, -9, -1, 1, 9, 10, 11};
  for (Square from = 0; from < kBoardSquares; ++from) {
    if (!IsBoardSquare(from)) continue;
    for (int step : kSteps)
      for (Square to = from + step; IsBoardSquare(to); to += step)
        table.stepToward[to][from] = static_cast<std::int8_t>(step);
  }
  return table;
}

inline constexpr LineTable kLines = BuildLineTable();

constexpr bool IsDiagonalStep(int step) { return step == 9 || step == -9 || step == 11 || step == -11; }
constexpr bool IsStraightStep(int step) { return step == 1 || step == -1 || step == 10 || step == -10; }

// Difference of two playing squares a knight's jump apart. On the board the
// difference alone tells it: no two squares of one rank are 8 or more apart.
constexpr bool IsKnightJump(int difference) {
  switch (difference) {
    case -21: case -19: case -12: case -8: case 8: case 12: case 19: case 21: return true;
    default: return false;
  }
}

// True when nothing stands between two squares of one line (step from from to to).
inline bool PathIsClear(const Position& pos, Square from, Square to, int step) {
  for (Square s = from + step; s != to; s += step)
    if (pos.board[s].code != Empty) return false;
  return true;
}

// True when one of the sliders of code, moving along lines that accept,
// reaches target over empty squares.
template <class Accepts>
inline bool SliderReaches(const Position& pos, PieceCode code, Square target, Accepts accepts) {
  const PieceList& list = pos.pieceLists[code];
  const std::int8_t* toward = kLines.stepToward[target];
  for (int i = list.squares[0]; i >= 1; --i) {
    const Square from = list.squares[i];
    const int step = toward[from];
    if (step != 0 && accepts(step) && PathIsClear(pos, from, target, step)) return true;
  }
  return false;
}

// 1 when the king of us is attacked by the other side, else 0: by a pawn, a
// knight, a bishop or queen along a diagonal, a rook or queen along a rank or
// file, or the other king next to it. The king's square comes from the list,
// so it is 0 (no king, never attacked) or a playing square. The opponent's
// lists are scanned rather than the lines from the king: they are short.
inline int KingAttacked(const Position& pos, const SideGeometry& us) {
  const SideGeometry& them = GeometryOf(us.side ^ 1);
  const Square king = pos.pieceLists[us.king].squares[0];
  if (king == 0) return 0;
  // An enemy pawn attacks from where our own pawn would capture to.
  for (int step : us.pawnCaptureSteps)
    if (pos.board[king + step].code == them.pawn) return 1;
  const PieceList& knights = pos.pieceLists[them.knight];
  for (int i = knights.squares[0]; i >= 1; --i)
    if (IsKnightJump(king - knights.squares[i])) return 1;
  if (SliderReaches(pos, them.bishop, king, IsDiagonalStep)) return 1;
  if (SliderReaches(pos, them.rook, king, IsStraightStep)) return 1;
  if (SliderReaches(pos, them.queen, king, [](int) { return true; })) return 1;
  return KingsAdjacent(king, pos.pieceLists[them.king].squares[0]) ? 1 : 0;
}

// 1 when square, on the back rank of us, is attacked by the other side. Looks
// only toward the opponent: castling needs no more.
inline int BackRankAttacked(const Position& pos, const SideGeometry& us, Square square) {
  const SideGeometry& them = GeometryOf(us.side ^ 1);
  const BoardSquare* board = pos.board;
  for (int step : us.pawnCaptureSteps)
    if (board[square + step].code == them.pawn) return 1;
  for (int i = 0; i < SideGeometry::kForwardKnightSteps; ++i)
    if (board[square + us.knightSteps[i]].code == them.knight) return 1;
  // The forward diagonals are the pawn's capture steps, the forward file its push.
  for (int step : us.pawnCaptureSteps) {
    const PieceCode code = FirstPieceOnRay(pos, square, step);
    if (code == them.queen || code == them.bishop) return 1;
  }
  const PieceCode code = FirstPieceOnRay(pos, square, us.pawnPush);
  if (code == them.queen || code == them.rook) return 1;
  return KingsAdjacent(square, pos.pieceLists[them.king].squares[0]) ? 1 : 0;
}

}  // namespace rules_detail
