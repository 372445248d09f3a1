#include "rules/game_record.h"

#include <algorithm>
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

// True when the side to move can capture en passant without leaving its king
// in check.
bool EnPassantIsPlayable(const Position& pos) {
  Position scratch = pos;
  MoveList moves;
  Move* const end = GenerateMoves(scratch, moves.data(), moves.data() + moves.size());
  for (Move* m = moves.data(); m != end; ++m) {
    if (!(MoveFlags(*m) & kFlagEnPassant) || !MakeMove(scratch, *m)) continue;
    UnmakeMove(scratch, *m);
    return true;
  }
  return false;
}

// The castling rights (one bit each) and, above them, the en-passant square
// when a capture there is legal: what the FIDE Laws compare besides the
// placement and the side to move.
std::uint16_t RepetitionRights(const Position& pos) {
  unsigned rights = (pos.whiteKingSide == 0 ? 1u : 0u) | (pos.whiteQueenSide == 0 ? 2u : 0u) |
                    (pos.blackKingSide == 0 ? 4u : 0u) | (pos.blackQueenSide == 0 ? 8u : 0u);
  if (IsBoardSquare(pos.epSquare) && EnPassantIsPlayable(pos)) rights |= static_cast<unsigned>(pos.epSquare) << 4;
  return static_cast<std::uint16_t>(rights);
}

void StoreSnapshot(const Position& pos, GameHistory& history, std::size_t index) {
  if (history.snapshots.size() <= index) history.snapshots.resize(index + 1);
  if (history.snapshotRights.size() <= index) history.snapshotRights.resize(index + 1);
  TakeSnapshot(pos, history.snapshots[index]);
  history.snapshotRights[index] = RepetitionRights(pos);
}

// True when the current position stood on the board twice before with the
// same side to move (every second snapshot) since the last irreversible
// move: compared by placement alone, or by the FIDE Laws with the castling
// rights and a capturable en-passant square too.
bool IsThirdRepetition(const Position& pos, const GameHistory& history, bool byTheLaws) {
  std::size_t stored = history.snapshots.size();
  if (byTheLaws) stored = std::min(stored, history.snapshotRights.size());
  const int count = std::min(history.snapshotCount, static_cast<int>(stored));
  // Two earlier standings with the same side to move need five snapshots
  // since the last irreversible move; most positions have fewer, and are
  // not looked at.
  if (count < 5) return false;
  BoardSnapshot current;
  TakeSnapshot(pos, current);
  const std::uint16_t rights = byTheLaws ? RepetitionRights(pos) : 0;
  int repeats = 0;
  for (int j = count - 3; j >= 0; j -= 2) {
    if ((!byTheLaws || history.snapshotRights[j] == rights) &&
        std::memcmp(history.snapshots[j].data(), current.data(), current.size()) == 0 && ++repeats >= 2)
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

GameHistory::GameHistory() {
  snapshots.reserve(kReservedSnapshots);
  snapshotRights.reserve(kReservedSnapshots);
}

void StartRecordFrom(const Position& pos, GameHistory& history, int halfmoveClock, int fullmoveNumber) {
  history.startHalfmoveClock = std::clamp(halfmoveClock, 0, kMaxMoveCounter);
  history.startFullmoveNumber = std::clamp(fullmoveNumber, 1, kMaxMoveCounter);
  history.startSide = pos.sideToMove == 0 ? 0 : 1;
  history.halfmoveClock = history.startHalfmoveClock;
  history.countsFromStart = true;
  StoreSnapshot(pos, history, 0);
  history.snapshotCount = 1;
}

int HalfmoveClock(const GameHistory& history) { return history.halfmoveClock; }

int FullmoveNumber(const GameHistory& history) {
  const int plies = history.plyCount > 0 ? history.plyCount : 0;
  return history.startFullmoveNumber + (plies + history.startSide) / 2;
}

void PushSnapshot(const Position& pos, GameHistory& history, Move move) {
  const Square to = MoveTo(move);
  const PieceCode arrived = to < kBoardSquares ? pos.board[to].code : Empty;
  if (MoveCaptured(move) != Empty || arrived == WhitePawn || arrived == BlackPawn || (MoveFlags(move) & kFlagPromotion)) {
    history.snapshotCount = 0;
    history.halfmoveClock = 0;
  } else if (history.halfmoveClock < kFiftyMovePlies * 1000) {
    ++history.halfmoveClock;   // bounded: a clock that never resets cannot overflow
  }
  StoreSnapshot(pos, history, static_cast<std::size_t>(history.snapshotCount));
  ++history.snapshotCount;
}

GameEnd FindGameEnd(Position& pos, const GameHistory& history) {
  if (!HasLegalMove(pos)) {
    if (!pos.inCheck) return {"Stalemate", kResultDraw, GameEndKind::Stalemate};
    if (pos.sideToMove == 0) return {"Black mates", kResultBlackWins, GameEndKind::Checkmate};
    return {"White mates", kResultWhiteWins, GameEndKind::Checkmate};
  }
  const bool laws = history.profile == RulesProfile::Fide;
  const bool fiftyMoves = laws || history.countsFromStart ? history.halfmoveClock >= kFiftyMovePlies
                                                          : history.snapshotCount > kFiftyMoveSnapshots;
  if (fiftyMoves) return {"Draw by 50 moves rule", kResultDraw, GameEndKind::FiftyMoves};
  if (IsThirdRepetition(pos, history, laws)) return {"Draw by threefold repetition", kResultDraw, GameEndKind::Repetition};
  if (laws ? IsDeadPosition(pos) : IsInsufficientMaterial(pos))
    return {"Draw by insufficient material", kResultDraw, GameEndKind::InsufficientMaterial};
  return {};
}

bool IsDeadPosition(const Position& pos) {
  auto count = [&pos](PieceCode code) { return pos.pieceLists[code].squares[0]; };
  for (PieceCode code : {WhitePawn, WhiteRook, WhiteQueen, BlackPawn, BlackRook, BlackQueen})
    if (count(code) != 0) return false;
  const int knights = count(WhiteKnight) + count(BlackKnight);
  const int bishops = count(WhiteBishop) + count(BlackBishop);
  if (knights + bishops == 0) return true;
  if (knights == 1) return bishops == 0;
  if (knights > 1) return false;
  // Bishops only: dead when they all stand on squares of one colour.
  int colours = 0;
  for (PieceCode code : {WhiteBishop, BlackBishop}) {
    const PieceList& list = pos.pieceLists[code];
    for (int i = 1; i <= list.squares[0]; ++i) colours |= 1 << ((FileOf[list.squares[i]] + RankOf[list.squares[i]]) % 2);
  }
  return colours != 3;
}

bool OutOfTimeIsDraw(const Position& pos, int sideOutOfTime, RulesProfile profile) {
  if (profile != RulesProfile::Fide) return false;
  const PieceCode first = sideOutOfTime == 0 ? BlackPawn : WhitePawn;   // the opponent's pieces
  bool bareKing = true;
  for (PieceCode code = first; code < first + 5; ++code)
    if (pos.pieceLists[code].squares[0] != 0) bareKing = false;
  return bareKing || IsDeadPosition(pos);
}
