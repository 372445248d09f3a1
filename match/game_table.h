#pragma once
// A table at which one game at a time is played without a window, through
// the game driver with the runner's policy: the engines of a game started
// (or kept from the table's last game), their handshakes, the game with its
// clock watched from the table's thread, and the record of what happened.
// An engine stays at the table for the next game that has it, and is
// started anew only when it crashed, stalled, failed a handshake or its
// configuration asks for a restart every game. The runner keeps one table
// per game it plays at once; tests use it directly.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connection/engine_process.h"
#include "connection/protocol_log.h"
#include "match/adjudication.h"
#include "match/engine_config.h"
#include "match/game.h"
#include "match/game_driver.h"
#include "match/outcome.h"
#include "platform/process.h"
#include "rules/game_record.h"

// What every game at a table shares.
struct TableSettings {
  ProtocolLog* log = nullptr;             // where the protocol lines go
  ChildReaper* reaper = nullptr;          // takes engines that outlive their shut-down
  ProcessRoster* roster = nullptr;        // knows the running engines, may be null
  std::optional<AdjudicationRules> adjudication;
  DriverPolicy policy = DriverPolicy::Runner();
  GameEvents* events = nullptr;           // also told the game's events, may be null
  std::vector<int> cpus;                  // the processors the engines are bound to; empty: none
};

// One game to play.
struct TableGame {
  int number = 0;
  const EngineConfig* white = nullptr;
  const EngineConfig* black = nullptr;
  std::string startFen;  // with its counters; empty: the initial position
  std::vector<std::string> bookMoves;  // played from startFen first, as plies of the record (coordinates)
};

// What came of a game.
struct TableOutcome {
  std::vector<std::string> restarted;  // engines started anew for this game, though they were at the table
  enum class Status {
    Played,       // the game ended and has a result
    StartFailed,  // an engine did not start or did not finish its start-up
    Stopped,      // the table was stopped first; no result
  };
  Status status = Status::Stopped;
  std::string failedEngine;  // StartFailed: the engine's name
  std::string error;         // StartFailed: why, in words
  bool fatal = false;        // StartFailed: the engine can never play these games (a variant it does not know)
  ClaimedResult result;
  Outcome outcome;           // how it ended
  GameHistory history;       // the moves, with the counters of the start
  std::vector<PlyRecord> plies;
  Position finalPosition;
};

class GameTable : private GameEvents, private EngineShutdownView {
 public:
  explicit GameTable(TableSettings settings);
  // Shuts down the engines still at the table.
  ~GameTable() override;
  GameTable(const GameTable&) = delete;
  GameTable& operator=(const GameTable&) = delete;

  // Plays game and returns when it has ended; its engines stay at the table
  // unless they must go.
  TableOutcome Play(const TableGame& game);

  // Stops the table from any thread: the game in progress ends without a
  // result and every later Play returns Stopped at once.
  void Stop();

  // Shuts every engine at the table down.
  void Clear();

 private:
  // GameEvents: passed on to the settings' consumer.
  void Started(const GameStartedEvent& event) override;
  void Moved(const MoveEvent& event) override;
  void Thinking(const ThinkingEvent& event) override;
  void Warned(const WarningEvent& event) override;
  void Ended(const GameEndedEvent& event) override;
  bool WantsMoves() const override;
  bool WantsThinking() const override;
  // EngineShutdownView: an engine that does not end after "quit" is killed.
  void ShowUnloadProgress(const std::string&) override {}
  bool AskKill() override { return true; }
  void ReportShutdownError(const std::string&) override {}

  // Stops the reader of slot and shuts its engine down.
  void Release(int slot);
  // Puts engine in slot: kept when it is there and fit to play (unless
  // restart), else started anew (fresh). Fails the outcome when it does
  // not start.
  bool Seat(int slot, const EngineConfig& engine, bool restart, TableOutcome& outcome, bool& fresh);
  // Sets the game up at the seated engines and plays it; the failure of an
  // engine that did not take the game's start.
  SeatFailure PlaySeated(const TableGame& game, bool firstIsWhite);

  const TableSettings settings_;
  std::atomic<bool> stopped_{false};
  EngineProcess engines_[2] = {EngineProcess(1), EngineProcess(2)};
  GameDriver driver_;
  const EngineConfig* seated_[2] = {nullptr, nullptr};  // the engine each seat holds
  std::optional<Adjudicator> adjudicator_;
  std::mutex gameMutex_;  // guards current_
  Game* current_ = nullptr;
};
