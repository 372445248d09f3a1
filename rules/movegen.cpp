#include "rules/movegen.h"

#include <cassert>

#include "rules/board_ops.h"
#include "rules/sides.h"

using rules_detail::AddListed;
using rules_detail::BackRankAttacked;
using rules_detail::KingAttacked;
using rules_detail::RemoveListed;

namespace {

// Writes Moves into a caller's list and silently drops those past its limit.
class MoveWriter {
 public:
  MoveWriter(Move* first, Move* limit) : next_(first), limit_(limit) {}
  void Add(Square from, Square to, PieceCode captured, unsigned flags) {
    if (next_ < limit_) *next_++ = MakeMoveWord(from, to, captured, flags);
  }
  Move* End() const { return next_; }

 private:
  Move* next_;
  Move* limit_;
};

void AddPromotions(const Position& pos, const SideGeometry& us, MoveWriter& out, Square from, Square to,
                   PieceCode captured) {
  for (PieceCode piece : us.promotions) {
    // A full list cannot take the new piece; only a set-up text can fill one.
    if (pos.pieceLists[piece].squares[0] < kPieceListCapacity)
      out.Add(from, to, captured, kFlagPromotion | static_cast<unsigned>(piece));
  }
}

template <int N>
void AddSteps(const Position& pos, const SideGeometry& them, MoveWriter& out, Square from, const int (&steps)[N]) {
  for (int step : steps) {
    const Square to = from + step;
    const PieceCode target = pos.board[to].code;
    if (target == Empty) out.Add(from, to, Empty, 0);
    else if (them.IsOwn(target)) out.Add(from, to, target, 0);
  }
}

template <int N>
void AddSlides(const Position& pos, const SideGeometry& them, MoveWriter& out, Square from, const int (&steps)[N]) {
  for (int step : steps) {
    Square to = from + step;
    while (pos.board[to].code == Empty) {
      out.Add(from, to, Empty, 0);
      to += step;
    }
    if (them.IsOwn(pos.board[to].code)) out.Add(from, to, pos.board[to].code, 0);
  }
}

// Visits the pieces of one code from the last element of their list down to
// element 1, so the list order decides the move order.
template <bool Slides, int N>
void AddPieceMoves(const Position& pos, const SideGeometry& them, MoveWriter& out, PieceCode code,
                   const int (&steps)[N]) {
  const PieceList& list = pos.pieceLists[code];
  for (int i = list.squares[0]; i >= 1; --i) {
    if constexpr (Slides) AddSlides(pos, them, out, list.squares[i], steps);
    else AddSteps(pos, them, out, list.squares[i], steps);
  }
}

// True when the wing's rook stands at home and every square its king and
// rook pass or land on is empty but for those two.
bool CastlingSquaresFree(const Position& pos, const SideGeometry& us, const CastlingSetup& castling,
                         const CastlingWing& wing) {
  // A wing without a rook has square 0, which holds the border.
  if (pos.board[wing.rook].code != us.rook) return false;
  for (Square s = wing.spanFirst; s <= wing.spanLast; ++s)
    if (s != castling.king && s != wing.rook && pos.board[s].code != Empty) return false;
  return true;
}

// The wing whose castling Move goes to to, or -1.
inline int CastlingWingOf(const CastlingSetup& castling, Square to) {
  if (to == castling.wings[kKingSideWing].moveTo) return kKingSideWing;
  if (to == castling.wings[kQueenSideWing].moveTo) return kQueenSideWing;
  return -1;
}

// Writes the pseudo-legal moves of us into out in generation order, one
// piece kind after another, and after each kind calls afterStage with the
// end of what has been written so far: when it returns true, generation
// stops there. Only our own lists and the board are read, so a caller may
// make and take back moves of the part already written between stages.
template <typename AfterStage>
void GenerateInStages(const Position& pos, const SideGeometry& us, MoveWriter& out, int inCheck, Square epSquare,
                      AfterStage&& afterStage) {
  const SideGeometry& them = GeometryOf(us.side ^ 1);
  const BoardSquare* board = pos.board;

  // Castling is read from the counters; the king and rook must stand at home
  // too, which the counters guarantee in any game but a set-up text may not.
  const CastlingSetup& castling = pos.castling[us.side];
  if (!inCheck && board[castling.king].code == us.king) {
    const CastlingWing& kingSide = castling.wings[kKingSideWing];
    const CastlingWing& queenSide = castling.wings[kQueenSideWing];
    if (pos.*us.kingSide == 0 && CastlingSquaresFree(pos, us, castling, kingSide))
      out.Add(castling.king, kingSide.moveTo, Empty, kFlagCastling);
    if (pos.*us.queenSide == 0 && CastlingSquaresFree(pos, us, castling, queenSide))
      out.Add(castling.king, queenSide.moveTo, Empty, kFlagCastling);
  }

  // En passant needs the passed square empty and the pawn that passed it
  // behind it; a set-up text can name any square.
  if (epSquare != 0 && IsBoardSquare(epSquare) && board[epSquare].code == Empty &&
      board[epSquare + us.enPassantVictim].code == them.pawn) {
    for (int step : us.enPassantFrom)
      if (board[epSquare + step].code == us.pawn)
        out.Add(epSquare + step, epSquare, them.pawn, kFlagEnPassant);
  }

  const PieceList& pawns = pos.pieceLists[us.pawn];
  for (int i = pawns.squares[0]; i >= 1; --i) {
    const Square from = pawns.squares[i];
    const bool promotes = RankOf[from] == us.promotionRank;
    for (int step : us.pawnCaptureSteps) {
      const PieceCode target = board[from + step].code;
      if (!them.IsOwn(target)) continue;
      if (promotes) AddPromotions(pos, us, out, from, from + step, target);
      else out.Add(from, from + step, target, 0);
    }
    const Square push = from + us.pawnPush;
    if (board[push].code != Empty) continue;
    if (promotes) {
      AddPromotions(pos, us, out, from, push, Empty);
      continue;
    }
    out.Add(from, push, Empty, 0);
    if (RankOf[from] == us.doublePushRank && board[push + us.pawnPush].code == Empty)
      out.Add(from, push + us.pawnPush, Empty, kFlagDoublePush);
  }
  if (afterStage(out.End())) return;

  AddPieceMoves<false>(pos, them, out, us.knight, us.knightSteps);
  if (afterStage(out.End())) return;
  AddPieceMoves<true>(pos, them, out, us.bishop, us.bishopSteps);
  if (afterStage(out.End())) return;
  AddPieceMoves<true>(pos, them, out, us.rook, us.rookSteps);
  if (afterStage(out.End())) return;
  AddPieceMoves<true>(pos, them, out, us.queen, us.queenSteps);
  if (afterStage(out.End())) return;
  const Square king = pos.pieceLists[us.king].squares[0];
  if (king != 0) AddSteps(pos, them, out, king, us.kingSteps);
  afterStage(out.End());
}

Move* Generate(const Position& pos, const SideGeometry& us, Move* first, Move* limit, int inCheck, Square epSquare) {
  MoveWriter out(first, limit);
  GenerateInStages(pos, us, out, inCheck, epSquare, [](const Move*) { return false; });
  return out.End();
}

// Moves the piece on from to the empty (or just vacated) square to, keeping
// its slot and its list element in step.
inline void ShiftPiece(Position& pos, Square from, Square to) {
  const BoardSquare moving = pos.board[from];
  pos.board[to] = moving;
  pos.board[from].code = Empty;
  pos.pieceLists[moving.code].squares[moving.slot] = to;
}

// Lifts king and rook off their squares and puts them on theirs: the four
// squares may overlap in any way (a king that stays, a rook that stays, the
// two swapping places).
inline void MoveCastlingPair(Position& pos, Square kingFrom, Square rookFrom, Square kingTo, Square rookTo) {
  const BoardSquare king = pos.board[kingFrom];
  const BoardSquare rook = pos.board[rookFrom];
  pos.board[kingFrom].code = Empty;
  pos.board[rookFrom].code = Empty;
  pos.board[kingTo] = king;
  pos.board[rookTo] = rook;
  pos.pieceLists[king.code].squares[king.slot] = kingTo;
  pos.pieceLists[rook.code].squares[rook.slot] = rookTo;
}

// True when move could have been generated for us in this position, as far
// as making and taking it back depends on: the make refuses any other word,
// so a stale or hand-made Move can never corrupt the board or the lists.
bool MoveFitsPosition(const Position& pos, const SideGeometry& us, Move move) {
  const SideGeometry& them = GeometryOf(us.side ^ 1);
  const Square from = MoveFrom(move);
  const Square to = MoveTo(move);
  const PieceCode captured = MoveCaptured(move);
  const unsigned flags = MoveFlags(move);
  if (!IsBoardSquare(from) || !IsBoardSquare(to) || from == to) return false;
  const BoardSquare* board = pos.board;
  const PieceCode mover = board[from].code;
  if (!us.IsOwn(mover)) return false;
  switch (flags & 0xf0u) {
    case 0x00u:
    case kFlagDoublePush:
      return (flags & 0x0fu) == 0 && board[to].code == captured && (captured == Empty || them.IsOwn(captured));
    case kFlagPromotion: {
      const PieceCode piece = MovePromotionPiece(move);
      return mover == us.pawn && piece >= us.knight && piece <= us.queen &&
             pos.pieceLists[piece].squares[0] < kPieceListCapacity && board[to].code == captured &&
             (captured == Empty || them.IsOwn(captured));
    }
    case kFlagEnPassant:
      return (flags & 0x0fu) == 0 && mover == us.pawn && captured == them.pawn && board[to].code == Empty &&
             board[to + us.enPassantVictim].code == them.pawn;
    case kFlagCastling: {
      const CastlingSetup& castling = pos.castling[us.side];
      if ((flags & 0x0fu) != 0 || captured != Empty || from != castling.king || mover != us.king) return false;
      const int wing = CastlingWingOf(castling, to);
      return wing >= 0 && CastlingSquaresFree(pos, us, castling, castling.wings[wing]);
    }
    default:
      return false;
  }
}

void Unmake(Position& pos, const SideGeometry& us, Move move) {
  const SideGeometry& them = GeometryOf(us.side ^ 1);
  const Square from = MoveFrom(move);
  const Square to = MoveTo(move);
  const PieceCode captured = MoveCaptured(move);
  const unsigned flags = MoveFlags(move);

  const CastlingSetup& ours = pos.castling[us.side];
  if (flags & kFlagCastling) {
    const CastlingWing& wing = ours.wings[CastlingWingOf(ours, to)];
    MoveCastlingPair(pos, wing.kingTo, wing.rookTo, from, wing.rook);
    --(pos.*us.queenSide);
    --(pos.*us.kingSide);
    assert(PositionIsConsistent(pos));
    return;
  }
  if (from == ours.king) {
    --(pos.*us.queenSide);
    --(pos.*us.kingSide);
  } else if (from == ours.wings[kQueenSideWing].rook) {
    --(pos.*us.queenSide);
  } else if (from == ours.wings[kKingSideWing].rook) {
    --(pos.*us.kingSide);
  }

  if (flags & kFlagPromotion) {
    RemoveListed(pos, MovePromotionPiece(move), to);
    AddListed(pos, us.pawn, from);
  } else {
    ShiftPiece(pos, to, from);
  }

  if (captured == Empty) {
    pos.board[to].code = Empty;
  } else if (flags & kFlagEnPassant) {
    AddListed(pos, them.pawn, to + us.enPassantVictim);
    pos.board[to].code = Empty;
  } else {
    AddListed(pos, captured, to);
    const CastlingSetup& theirs = pos.castling[them.side];
    if (to == theirs.wings[kQueenSideWing].rook) --(pos.*them.queenSide);
    else if (to == theirs.wings[kKingSideWing].rook) --(pos.*them.kingSide);
  }
  assert(PositionIsConsistent(pos));
}

int Make(Position& pos, const SideGeometry& us, Move move) {
  const SideGeometry& them = GeometryOf(us.side ^ 1);
  if (!MoveFitsPosition(pos, us, move)) return 0;
  const Square from = MoveFrom(move);
  const Square to = MoveTo(move);
  const PieceCode captured = MoveCaptured(move);
  const unsigned flags = MoveFlags(move);

  const CastlingSetup& ours = pos.castling[us.side];
  if (flags & kFlagCastling) {
    const CastlingWing& wing = ours.wings[CastlingWingOf(ours, to)];
    // The king's own square is covered by inCheck at generation; the squares
    // it passes and reaches are tested here, before anything moves. An attack
    // along the back rank on them can only come from beyond the king's
    // target, so the test of the king after the move below catches it.
    if (wing.kingTo != from) {
      const int step = wing.kingTo > from ? 1 : -1;
      for (Square s = from + step;; s += step) {
        if (BackRankAttacked(pos, us, s)) return 0;
        if (s == wing.kingTo) break;
      }
    }
    MoveCastlingPair(pos, from, wing.rook, wing.kingTo, wing.rookTo);
    ++(pos.*us.queenSide);
    ++(pos.*us.kingSide);
  } else {
    if (from == ours.king) {
      // Rights go with the square, whatever piece leaves it.
      ++(pos.*us.queenSide);
      ++(pos.*us.kingSide);
    } else if (from == ours.wings[kQueenSideWing].rook) {
      ++(pos.*us.queenSide);
    } else if (from == ours.wings[kKingSideWing].rook) {
      ++(pos.*us.kingSide);
    }

    if (captured != Empty) {
      if (flags & kFlagEnPassant) {
        RemoveListed(pos, them.pawn, to + us.enPassantVictim);
        pos.board[to + us.enPassantVictim].code = Empty;
      } else {
        RemoveListed(pos, captured, to);
        const CastlingSetup& theirs = pos.castling[them.side];
        if (to == theirs.wings[kQueenSideWing].rook) ++(pos.*them.queenSide);
        else if (to == theirs.wings[kKingSideWing].rook) ++(pos.*them.kingSide);
      }
    }

    if (flags & kFlagPromotion) {
      RemoveListed(pos, us.pawn, from);
      pos.board[from].code = Empty;
      AddListed(pos, MovePromotionPiece(move), to);
    } else {
      ShiftPiece(pos, from, to);
    }
  }
  assert(PositionIsConsistent(pos));

  if (KingAttacked(pos, us)) {
    Unmake(pos, us, move);
    return 0;
  }
  return 1;
}

std::uint64_t PerftFrom(Position& pos, const SideGeometry& us, int depth) {
  const SideGeometry& them = GeometryOf(us.side ^ 1);
  Move moves[kMaxMoves];
  Move* const end = Generate(pos, us, moves, moves + kMaxMoves, pos.inCheck, pos.epSquare);
  std::uint64_t nodes = 0;
  if (depth == 1) {
    for (Move* m = moves; m != end; ++m) {
      if (!Make(pos, us, *m)) continue;
      ++nodes;
      Unmake(pos, us, *m);
    }
    return nodes;
  }
  const Square epSquare = pos.epSquare;
  const int inCheck = pos.inCheck;
  for (Move* m = moves; m != end; ++m) {
    if (!Make(pos, us, *m)) continue;
    pos.epSquare = (MoveFlags(*m) & kFlagDoublePush) ? MoveFrom(*m) + us.pawnPush : 0;
    pos.sideToMove = them.side;
    pos.inCheck = KingAttacked(pos, them);
    nodes += PerftFrom(pos, them, depth - 1);
    Unmake(pos, us, *m);
  }
  pos.epSquare = epSquare;
  pos.inCheck = inCheck;
  pos.sideToMove = us.side;
  return nodes;
}

}  // namespace

Move* GenerateWhiteMoves(const Position& pos, Move* first, Move* limit, int inCheck, Square epSquare) {
  return Generate(pos, GeometryOf(0), first, limit, inCheck, epSquare);
}

Move* GenerateBlackMoves(const Position& pos, Move* first, Move* limit, int inCheck, Square epSquare) {
  return Generate(pos, GeometryOf(1), first, limit, inCheck, epSquare);
}

Move* GenerateMoves(const Position& pos, Move* first, Move* limit) {
  return Generate(pos, GeometryOf(pos.sideToMove), first, limit, pos.inCheck, pos.epSquare);
}

int MakeWhiteMove(Position& pos, Move move) { return Make(pos, GeometryOf(0), move); }
int MakeBlackMove(Position& pos, Move move) { return Make(pos, GeometryOf(1), move); }
void UnmakeWhiteMove(Position& pos, Move move) { Unmake(pos, GeometryOf(0), move); }
void UnmakeBlackMove(Position& pos, Move move) { Unmake(pos, GeometryOf(1), move); }

int MakeMove(Position& pos, Move move) { return Make(pos, GeometryOf(pos.sideToMove), move); }

void UnmakeMove(Position& pos, Move move) { Unmake(pos, GeometryOf(pos.sideToMove), move); }

std::vector<Move> LegalMoves(Position pos) {
  MoveList moves;
  Move* const end = GenerateMoves(pos, moves.data(), moves.data() + moves.size());
  std::vector<Move> legal;
  for (Move* m = moves.data(); m != end; ++m) {
    if (!MakeMove(pos, *m)) continue;
    UnmakeMove(pos, *m);
    legal.push_back(*m);
  }
  return legal;
}

bool HasLegalMove(Position& pos) {
  const SideGeometry& us = GeometryOf(pos.sideToMove);
  MoveList moves;
  MoveWriter out(moves.data(), moves.data() + moves.size());
  // The moves are tried in generation order as they come, kind by kind:
  // the same makes, in the same order, as a test of the whole list, but
  // in most positions without generating the moves of every piece. This
  // runs for every move a game is told about, between the engines.
  const Move* next = moves.data();
  bool found = false;
  GenerateInStages(pos, us, out, pos.inCheck, pos.epSquare, [&](const Move* end) {
    for (; next != end && !found; ++next) {
      if (!Make(pos, us, *next)) continue;
      Unmake(pos, us, *next);
      found = true;
    }
    return found;
  });
  return found;
}

int BackRankAttackedByBlack(const Position& pos, Square square) {
  return IsBoardSquare(square) ? BackRankAttacked(pos, GeometryOf(0), square) : 0;
}

int BackRankAttackedByWhite(const Position& pos, Square square) {
  return IsBoardSquare(square) ? BackRankAttacked(pos, GeometryOf(1), square) : 0;
}

std::uint64_t Perft(Position& pos, int depth) {
  if (depth <= 0) return 1;
  return PerftFrom(pos, GeometryOf(pos.sideToMove), depth);
}
