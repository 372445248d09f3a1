#pragma once
// The shared state of the running game, match or tournament.

#include <atomic>
#include <cstdint>

#include "rules/game_record.h"

enum class MatchPhase : int {
  Playing = 0,    // a game runs; the side to move's clock runs
  GameOver = 1,   // the game has ended; ResultCode and ResultText are set
  StartNext = 2,  // the next tick starts a game
  Idle = 3,       // no match or tournament
  Reporting = 4,  // a reader is showing an illegal-move message box
};

// Name of a phase as the tools print it ("Playing", "GameOver", ...).
const char* MatchPhaseName(MatchPhase phase);

inline constexpr int kResultTextSize = 128;   // 127 characters and the zero
inline constexpr int kPgnFileNameSize = 128;

// Fields that the UI thread and the reader threads touch without a common
// lock are atomics. ResultText is written before phase becomes GameOver and
// read after phase has been seen as GameOver, so the atomic store/load of
// phase orders it.
struct MatchState {
  std::atomic<MatchPhase> phase{MatchPhase::Idle};
  std::atomic<int> gameNumber{0};
  int firstWins = 0;
  int draws = 0;
  int secondWins = 0;
  std::atomic<int> whiteClock{0};        // ms left at the start of White's move
  std::atomic<int> blackClock{0};        // ms left at the start of Black's move
  std::atomic<uint32_t> moveStartTick{0};  // tick count when the running clock started
  int timeControl = 0;                   // ms per side for the whole game
  std::atomic<int> ResultCode{0};        // 0 White wins, 1 Black wins, 2 draw
  char ResultText[kResultTextSize] = {};
  char pgnFileName[kPgnFileNameSize] = {};
};

// Copies text into ResultText, cut to 127 characters.
void SetResultText(MatchState& state, const char* text);
