#pragma once
// What a game tells its client while it runs: the window draws it, the
// runner keeps what it records, tests record it. The calls come from the
// game's threads (the engines' readers and whoever runs the clock), one at
// a time and in the order things happen; an implementation copies what it
// needs and returns at once. Only ConfirmIllegalMove may wait.

#include <cstdint>
#include <string>

#include "connection/thinking.h"
#include "rules/position.h"

enum class Side { White = 0, Black = 1 };

inline Side Opponent(Side side) { return side == Side::White ? Side::Black : Side::White; }

// A move the game has accepted.
struct MoveShown {
  Side mover = Side::White;
  int ply = 0;                 // 1 for the first move of the game
  std::string san;             // with its check or mate sign
  Position position;           // the board after the move
  uint32_t elapsedMs = 0;      // the time the move took
  int moverClockMs = 0;        // the mover's time left after it was charged
  bool gameOver = false;       // the move ended the game: nothing is relayed
  int nextClockMs = 0;         // the time left of the side now to move
  std::string nextEngineName;  // the engine now on move
};

class GameView {
 public:
  virtual ~GameView() = default;
  // A move was played (and, unless it ended the game, relayed).
  virtual void MovePlayed(const MoveShown& move) { (void)move; }
  // The engine on move has sent a thinking line.
  virtual void ThinkingShown(const ThinkingTexts& texts) { (void)texts; }
  // An engine resigned; the clock of side stops.
  virtual void Resigned(Side clockToStop) { (void)clockToStop; }
  // side lost on time.
  virtual void TimeLost(Side side) { (void)side; }
  // An engine sent an illegal move; the game waits until this returns.
  virtual void ConfirmIllegalMove(const std::string& text) { (void)text; }
  // The game's end has been claimed (any way, Stop included).
  virtual void GameEnded() {}
};
