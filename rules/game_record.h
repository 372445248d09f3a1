#pragma once
// The record of the current game: the SAN of every ply and the board
// snapshots since the last irreversible move, which serve the repetition test
// and count the fifty moves; and the end-of-game tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/position.h"

// A game's result code: who won, or a draw.
inline constexpr int kResultWhiteWins = 0;
inline constexpr int kResultBlackWins = 1;
inline constexpr int kResultDraw = 2;

inline constexpr int kSanTextSize = 8;   // 7 characters and the zero: "Qh4xe1+", "exd8=Q+"
// The game is drawn when more than this many snapshots follow the last
// capture or pawn move (100 plies: fifty moves of each side).
inline constexpr int kFiftyMoveSnapshots = 100;

// The SAN texts of a game, one per ply. Grows with the game, so no game is
// too long for it; entry i stays a zero-terminated char[8].
class SanMoveList {
 public:
  SanMoveList();

  // Entry i, created (empty) together with those before it when the list is shorter.
  char (&operator[](std::size_t i))[kSanTextSize];
  // Entry i, or an empty text when the list is shorter.
  const char (&operator[](std::size_t i) const)[kSanTextSize];
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    char text[kSanTextSize] = {};
  };
  std::vector<Entry> entries_;
};

// The PieceCodes of all 120 squares after a ply.
using BoardSnapshot = std::array<std::int8_t, kBoardSquares>;

struct GameHistory {
  GameHistory();

  SanMoveList sanMoves;        // entry i is ply i + 1, with "+" or "#" appended
  int snapshotCount = 0;       // snapshots since the last capture, pawn move or promotion
  int plyCount = 0;            // plies played since the set-up: the valid sanMoves entries
  std::vector<BoardSnapshot> snapshots;   // entries 0 .. snapshotCount - 1 are valid
};

// Stores the board after move for the repetition test. Called right after
// move has been made and plyCount raised. A capture, a pawn move or a
// promotion starts the snapshots anew.
void PushSnapshot(const Position& pos, GameHistory& history, Move move);

// How a game ends: the result text ("White mates", ...) and code, or no
// text while the game goes on. The rules only give this verdict; whoever
// runs the game decides what to do with it.
struct GameEnd {
  const char* text = nullptr;
  int code = 0;

  explicit operator bool() const { return text != nullptr; }
};

// Decides whether the game is over for the side now to move: checkmate,
// stalemate, the fifty-move rule, threefold repetition or insufficient
// material, tested in that order. Makes and takes back one move at most, so
// the position is unchanged afterwards up to the order inside its piece
// lists.
[[nodiscard]] GameEnd FindGameEnd(Position& pos, const GameHistory& history);
