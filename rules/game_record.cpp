#include "rules/game_record.h"

#include <cstring>

#include "rules/movegen.h"

namespace {

// Room reserved up front, so a game of ordinary length never reallocates
// the records that the move list and the PGN writer read.
constexpr std::size_t kReservedPlies = 1000;
constexpr std::size_t kReservedSnapshots = kFiftyMoveSnapshots + 2;

const char kEmptySan[kSanTextSize] = {};

void TakeSnapshot(const Position& pos, BoardSnapshot& snapshot) {
  for (int square = 0; square < kBoardSquares; ++square)
    snapshot[square] = static_cast<std::int8_t>(pos.board[square].code);
}


// True when the side to move has at least one legal move.
bool HasLegalMove(Position& pos) {
  MoveList moves;
  Move* const end = GenerateMoves(pos, moves.data(), moves.data() + moves.size());
  for (Move* m = moves.data(); m != end; ++m) {
    if (MakeMove(pos, *m)) {
      UnmakeMove(pos, *m);
      return true;
    }
  }
  return false;
}

// True when the current placement stood on the board twice before with the
// same side to move since the last irreversible move.
bool IsThirdRepetition(const Position& pos, const GameHistory& history) {
  BoardSnapshot current;
  TakeSnapshot(pos, current);
  const int stored = static_cast<int>(history.snapshots.size());
  const int count = history.snapshotCount < stored ? history.snapshotCount : stored;
  int repeats = 0;
  for (int j = count - 3; j >= 0; j -= 2) {
    if (std::memcmp(history.snapshots[j].data(), current.data(), current.size()) == 0 && ++repeats >= 2)
      return true;
  }
  return false;
}

bool IsInsufficientMaterial(const Position& pos) {
  auto count = [&pos](PieceCode code) { return pos.pieceLists[code].squares[0]; };
  return count(WhitePawn) == 0 && count(BlackPawn) == 0 && count(WhiteKnight) + count(WhiteBishop) < 2 &&
         count(BlackKnight) + count(BlackBishop) < 2 && count(WhiteQueen) == 0 && count(BlackQueen) == 0 &&
         count(WhiteRook) == 0 && count(BlackRook) == 0;
}

}  // namespace

SanMoveList::SanMoveList() { entries_.reserve(kReservedPlies); }

char (&SanMoveList::operator[](std::size_t i))[kSanTextSize] {
  if (i >= entries_.size()) entries_.resize(i + 1);
  return entries_[i].text;
}

const char (&SanMoveList::operator[](std::size_t i) const)[kSanTextSize] {
  return i < entries_.size() ? entries_[i].text : kEmptySan;
}

GameHistory::GameHistory() { snapshots.reserve(kReservedSnapshots); }

void PushSnapshot(const Position& pos, GameHistory& history, Move move) {
  const Square to = MoveTo(move);
  const PieceCode arrived = to < kBoardSquares ? pos.board[to].code : Empty;
  if (MoveCaptured(move) != Empty || arrived == WhitePawn || arrived == BlackPawn || (MoveFlags(move) & kFlagPromotion))
    history.snapshotCount = 0;
  const std::size_t index = static_cast<std::size_t>(history.snapshotCount);
  if (history.snapshots.size() <= index) history.snapshots.resize(index + 1);
  TakeSnapshot(pos, history.snapshots[index]);
  ++history.snapshotCount;
}

GameEnd FindGameEnd(Position& pos, const GameHistory& history) {
  if (!HasLegalMove(pos)) {
    if (!pos.inCheck) return {"Stalemate", kResultDraw};
    if (pos.sideToMove == 0) return {"Black mates", kResultBlackWins};
    return {"White mates", kResultWhiteWins};
  }
  if (history.snapshotCount > kFiftyMoveSnapshots) return {"Draw by 50 moves rule", kResultDraw};
  if (IsThirdRepetition(pos, history)) return {"Draw by threefold repetition", kResultDraw};
  if (IsInsufficientMaterial(pos)) return {"Draw by insufficient material", kResultDraw};
  return {};
}
