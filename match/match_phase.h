#pragma once
// What a game's client does next, and what the engines' lines may do.

enum class MatchPhase : int {
  Playing = 0,    // a game runs; the side to move's clock runs
  GameOver = 1,   // the game has ended; its result is set
  StartNext = 2,  // the next tick starts a game
  Idle = 3,       // no match or tournament
  Reporting = 4,  // an illegal move waits for the user
};

// Name of a phase as the tools print it ("Playing", "GameOver", ...).
const char* MatchPhaseName(MatchPhase phase);
