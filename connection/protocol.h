#pragma once
// The protocol dialects the program speaks with engines. A game drives
// each engine through one Protocol object: the lines of a game's start, the
// request to move (with the clocks, and for dialects that need it the whole
// position), the relay of the opponent's move, and the reading of what the
// engine prints.

#include <string>
#include <vector>

#include "connection/engine_process.h"
#include "connection/thinking.h"
#include "connection/time_control.h"

// Everything an engine on move may need to know to think.
struct SearchRequest {
  bool whiteToMove = true;
  int whiteMs = 0;  // remaining time of each side
  int blackMs = 0;
  const TimeControl* ownControl = nullptr;  // the mover's time control
  int movesToGo = 0;                        // moves left in the mover's session; 0: no sessions
  const std::string* startFen = nullptr;    // the game's start; empty for the initial position
  const std::vector<std::string>* moves = nullptr;  // every move so far in coordinate form
};

// What a game's start needs to tell an engine.
struct GameOpening {
  const TimeControl* control = nullptr;  // this engine's time control
  std::string startFen;                  // empty for the initial position
  bool engineIsWhite = true;
};

// What an engine's line says.
struct EngineLine {
  enum Kind { Other, Move, Resign, Thinking };
  Kind kind = Other;
  const char* moveText = nullptr;  // Move: the move text, inside the line
  EngineThinking thinking;         // Thinking: the numbers
};

class Protocol {
 public:
  virtual ~Protocol() = default;
  // The lines right after the engine has started.
  virtual void Open(const EngineChannel& engine) = 0;
  // The lines of a new game.
  virtual void NewGame(const EngineChannel& engine, const GameOpening& game) = 0;
  // Tells the engine on move to move now, at the start of the game.
  virtual void Go(const EngineChannel& engine, const SearchRequest& request) = 0;
  // Relays the opponent's move (coordinate form, lower-case promotion
  // letter) to the engine now on move, with what it needs to answer.
  virtual void RelayMove(const EngineChannel& engine, const std::string& coordinates,
                         const SearchRequest& request) = 0;
  // Asks the engine on move to move at once.
  virtual void MoveNow(const EngineChannel& engine) = 0;
  // Reads one whole line of the engine, which plays White when white is
  // true and is on move when onMove is true.
  virtual EngineLine Read(const char* line, bool white, bool onMove) = 0;
};

// The xboard lines. The window speaks the fixed form: "xboard" and
// "quorvel" at the start, "new", "level 0 M 0", "easy" and "post" for a
// game, "time", "otim" and the move after each move, "?" to move now.
class XboardProtocol : public Protocol {
 public:
  struct Options {
    bool announceProgram = true;  // send "quorvel" after "xboard"
  };
  XboardProtocol() = default;
  explicit XboardProtocol(Options options) : options_(options) {}

  void Open(const EngineChannel& engine) override;
  void NewGame(const EngineChannel& engine, const GameOpening& game) override;
  void Go(const EngineChannel& engine, const SearchRequest& request) override;
  void RelayMove(const EngineChannel& engine, const std::string& coordinates, const SearchRequest& request) override;
  void MoveNow(const EngineChannel& engine) override;
  EngineLine Read(const char* line, bool white, bool onMove) override;

 private:
  // "time" and "otim" for the engine on move, in centiseconds.
  void SendClocks(const EngineChannel& engine, const SearchRequest& request);
  Options options_;
};
