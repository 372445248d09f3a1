#pragma once
// What a game tells its consumers while it runs, as events in the order
// things happen: started, then moves and thinking, then exactly one ended
// and nothing after it. The window draws them, the runner prints and
// records them, a live page shows them, tests record them. A game emits
// every event from one place (Game), one at a time, from its own threads
// (the engines' readers, its clock watch, the client that stops it): a
// consumer copies what it needs and returns at once. Only
// ConfirmIllegalMove may wait.

#include <cstdint>
#include <string>
#include <vector>

#include "connection/thinking.h"
#include "connection/time_control.h"
#include "match/outcome.h"
#include "match/side.h"
#include "rules/position.h"

// What the game knew about one ply when it was played: the time it took,
// the mover's last thinking line before it, its clock after it and the
// last of its lines that matched each pattern the game watches for. A ply
// of the opening book was played by no engine.
struct PlyRecord {
  uint32_t elapsedMs = 0;
  bool hasThinking = false;
  EngineThinking thinking;
  int clockMs = 0;                        // the mover's time left after the ply (0 without a clock)
  std::vector<std::string> matchedLines;  // one per pattern that matched, in the patterns' order
  bool book = false;
};

// A game has started: its engines, its start and both clocks.
struct GameStartedEvent {
  std::string white;     // the engines' names
  std::string black;
  std::string startFen;  // empty: the initial position
  std::vector<std::string> bookMoves;  // played from startFen before the engines' first move (coordinates)
  TimeControl whiteControl;
  TimeControl blackControl;
  int whiteClockMs = 0;
  int blackClockMs = 0;
};

// A move the game has accepted.
struct MoveEvent {
  Side mover = Side::White;
  int ply = 0;                 // 1 for the first move of the game
  std::string san;             // with its check or mate sign
  std::string coordinates;     // as the other engine is told it: e2e4, e7e8q
  Position position;           // the board after the move
  uint32_t elapsedMs = 0;      // the time the move took
  int moverClockMs = 0;        // the mover's time left after it was charged
  bool gameOver = false;       // the move ended the game: nothing is relayed
  int nextClockMs = 0;         // the time left of the side now to move
  std::string nextEngineName;  // the engine now on move
  PlyRecord record;            // the ply's record, with the mover's last figures
};

// The engine on move has sent its thinking: its numbers as it gave them.
struct ThinkingEvent {
  Side side = Side::White;
  EngineThinking numbers;
  uint32_t elapsedMs = 0;  // since the engine's clock started
};

// Something an engine did that a tester wants to see but that does not end
// the game: an option it does not have, a PV that does not hold. text is
// the warning in the words testing frameworks look for ("Warning; ..."),
// details the lines that tell where ("Info; ...", "Position; ...", "Moves;
// ...").
struct WarningEvent {
  std::string text;
  std::vector<std::string> details;
};

// The game has ended (or was stopped: outcome.cause Stopped, no result).
struct GameEndedEvent {
  Outcome outcome;
  std::string reason;                // the reason text in the game's words
  Side sideToMove = Side::White;     // in the final position
};

class GameEvents {
 public:
  virtual ~GameEvents() = default;
  virtual void Started(const GameStartedEvent& event) { (void)event; }
  // A move was played and, unless it ended the game, relayed.
  virtual void Moved(const MoveEvent& event) { (void)event; }
  virtual void Thinking(const ThinkingEvent& event) { (void)event; }
  virtual void Warned(const WarningEvent& event) { (void)event; }
  virtual void Ended(const GameEndedEvent& event) { (void)event; }
  // False when Moved, or Thinking, does nothing with its event: the game
  // then does not make it. A move's event copies the position and the ply's
  // record, on the reader's way back to the engine's output between the
  // relay and the opponent's answer. Asked once a game, at its start.
  virtual bool WantsMoves() const { return true; }
  virtual bool WantsThinking() const { return true; }
  // An engine sent an illegal move in a game that asks for it to be seen
  // before the game goes on; the game waits until this returns.
  virtual void ConfirmIllegalMove(const std::string& text) { (void)text; }
};
