#pragma once
// The window's match: the score between the two engine slots, the number of
// the current game, the time control and the PGN file of its games. The
// state of the game itself (phase, clocks, result) is the Game's.

#include <atomic>

inline constexpr int kPgnFileNameSize = 128;

struct MatchState {
  std::atomic<int> gameNumber{0};  // odd: the engine in the first slot plays White
  int firstWins = 0;
  int draws = 0;
  int secondWins = 0;
  int timeControl = 0;             // ms per side for the whole game
  char pgnFileName[kPgnFileNameSize] = {};
};
