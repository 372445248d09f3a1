#pragma once
// Pseudo-legal move generation, and making and taking back moves with the
// legality test built into the make. Every operation exists for White and for
// Black; the caller picks the pair by the side to move.

#include <array>
#include <cstdint>
#include <vector>

#include "rules/position.h"

// Room for every pseudo-legal move of any position the set-up can build: ten
// pieces of each kind (10 queens x 27 + 10 rooks x 14 + 10 bishops x 13 +
// 10 knights x 8 + 10 pawns x 12 + king 8 + castling 2 + en passant 2 = 752),
// so a list of this size never cuts off a move.
inline constexpr int kMaxMoves = 768;

using MoveList = std::array<Move, kMaxMoves>;

// Writes every pseudo-legal move of the colour into first.. in the program's
// fixed order and returns one past the last Move written (first when there is
// none). Never writes at or past limit: moves that do not fit are left out.
// A nonzero inCheck forbids castling; epSquare is 0 when there is none.
Move* GenerateWhiteMoves(const Position& pos, Move* first, Move* limit, int inCheck, Square epSquare);
Move* GenerateBlackMoves(const Position& pos, Move* first, Move* limit, int inCheck, Square epSquare);

// Generates for the side to move with the position's own inCheck and epSquare.
Move* GenerateMoves(const Position& pos, Move* first, Move* limit);

// Makes a move of the colour generated in this position. Returns 1 when it is
// made and legal. Returns 0 when it is illegal or does not fit the position;
// the position is then as before, up to the order inside its piece lists.
// Changes only the board, the piece lists and the castling counters.
int MakeWhiteMove(Position& pos, Move move);
int MakeBlackMove(Position& pos, Move move);

// Takes back the move the matching make made last: board codes, castling
// counters, list counts and the set of squares in each list are restored.
void UnmakeWhiteMove(Position& pos, Move move);
void UnmakeBlackMove(Position& pos, Move move);

// Make and unmake for the side to move.
int MakeMove(Position& pos, Move move);
void UnmakeMove(Position& pos, Move move);

// Every legal move of the side to move, in the generator's order.
std::vector<Move> LegalMoves(Position pos);

// True when the side to move has a legal move: the moves are made in
// generation order up to the first legal one, which is taken back at once,
// so pos is unchanged afterwards up to the order inside its piece lists,
// exactly as after trying a whole generated list that way.
bool HasLegalMove(Position& pos);

// 1 when the given square of rank 1 (rank 8) is attacked by Black (White),
// looking only toward the attacker's side of the board; 0 for a square off
// the board.
int BackRankAttackedByBlack(const Position& pos, Square square);
int BackRankAttackedByWhite(const Position& pos, Square square);

// Number of leaf nodes of the legal move tree of the given depth from the
// position's side to move, en-passant square and check flag, which are kept
// up to date along the way and restored afterwards. Depth 0 counts 1.
std::uint64_t Perft(Position& pos, int depth);
