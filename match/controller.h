#pragma once
// The game controller: the timer's tick, the start of each game, the end of
// a match or tournament, the record of each finished game, and the start of
// an engine-engine match. Runs on the UI thread; the reader threads share
// the match state with it under GameLock and ClockLock.

#include <functional>
#include <string>

#include "connection/reader.h"
#include "platform/ui_dispatcher.h"

struct ProgramRecords;
class GameView;

// Timer intervals of the controller, in ms.
inline constexpr int kIdleTickInterval = 5000;
inline constexpr int kFirstTickInterval = 1000;     // right after a game starts
inline constexpr int kBetweenGamesInterval = 10000;  // between the games of a match
inline constexpr int kTournamentStartInterval = 100;

// "0:05:00": hours, minutes and seconds of a time in ms.
std::string ClockText(int milliseconds);
// "12:34": minutes and seconds of a time in ms.
std::string ThinkingTimeText(uint32_t milliseconds);

class GameController {
 public:
  GameController(ProgramRecords& records, GameView& view, UiDispatcher& dispatcher);
  ~GameController();

  // The timer's tick: runs the clock, records a finished game, starts the
  // next one, or shows an idle message, as the phase says.
  void Timer1Timer();

  // The tick's clock work alone, for the readers before they accept a move:
  // brings the clock display up to date and may declare a loss on time.
  void ClockTick();

  // Sets up and starts one game.
  void StartGame();

  // Ends the match or tournament: readers stopped, engines unloaded, menus
  // and idle display back. A game in progress is not recorded.
  void StopMenuItemClick();

  // Shows, counts and appends to the PGN file the game just finished.
  void FinishGame();

  // Starts both engines, their readers and the first game of a match.
  // Returns false, with nothing left running, when that fails.
  bool StartEngineMatch(const std::string& firstName, const std::string& secondName, int timeControl);

  // True while engines or readers of a match or tournament are up.
  bool Running() const;

  // The tournament's choice of the next pairing and the start of its two
  // engines; false when no game is left or an engine cannot start.
  std::function<bool()> startNextTournamentGame;

 private:
  // The clock work of the tick at the tick count now.
  void ClockWork(uint32_t now);
  void TakeGameLock();

  ProgramRecords& records_;
  GameView& view_;
  UiDispatcher& dispatcher_;
  ReaderContext readerContext_;

 public:
  EngineReaders readers;
};
