#include "match/game_table.h"

namespace {

SeatConfig SeatOf(const EngineConfig& engine, const std::vector<int>& cpus) {
  SeatConfig seat;
  seat.launch = LaunchOf(engine);
  seat.launch.spawn.cpus = cpus;
  seat.protocol = engine.protocol;
  seat.options = engine.options;
  seat.initLines = engine.initLines;
  seat.ponder = engine.ponder;
  return seat;
}

// The table's policy, with where its engines run.
DriverPolicy PolicyOf(const TableSettings& settings) {
  DriverPolicy policy = settings.policy;
  if (settings.cpus.size() == 1) policy.game.engineProcessor = settings.cpus.front();
  return policy;
}

}  // namespace

GameTable::GameTable(TableSettings settings)
    : settings_(std::move(settings)),
      driver_(*this, PolicyOf(settings_), *settings_.log, *settings_.reaper, *this, engines_[0], engines_[1]) {}

GameTable::~GameTable() {
  Stop();
  Clear();
}

void GameTable::Stop() {
  stopped_ = true;
  std::lock_guard<std::mutex> hold(gameMutex_);
  if (current_) current_->Abandon(MatchPhase::Idle);
}

void GameTable::Clear() {
  driver_.StopReaders();
  for (int slot : {0, 1}) {
    driver_.ReleaseSeat(slot);
    seated_[slot] = nullptr;
  }
}

void GameTable::Started(const GameStartedEvent& event) {
  if (settings_.events) settings_.events->Started(event);
}
void GameTable::Moved(const MoveEvent& event) {
  if (settings_.events) settings_.events->Moved(event);
}
void GameTable::Thinking(const ThinkingEvent& event) {
  if (settings_.events) settings_.events->Thinking(event);
}
void GameTable::Warned(const WarningEvent& event) {
  if (settings_.events) settings_.events->Warned(event);
}
void GameTable::Ended(const GameEndedEvent& event) {
  if (settings_.events) settings_.events->Ended(event);
}
bool GameTable::WantsMoves() const { return settings_.events && settings_.events->WantsMoves(); }
bool GameTable::WantsThinking() const { return settings_.events && settings_.events->WantsThinking(); }

void GameTable::Release(int slot) {
  driver_.StopReader(slot);
  driver_.ReleaseSeat(slot);
  seated_[slot] = nullptr;
}

bool GameTable::Seat(int slot, const EngineConfig& engine, bool restart, TableOutcome& outcome, bool& fresh) {
  const bool there = seated_[slot] == &engine && driver_.SeatLoaded(slot);
  // A kept engine that has gone (it crashed, or its output ended) is no
  // longer fit to play.
  const bool fit = there && !restart && !engine.restart && driver_.ReaderRunning(slot) &&
                   !driver_.game().OutputHasEnded(slot);
  fresh = !fit;
  if (fit) return true;
  if (seated_[slot] != nullptr) Release(slot);
  if (there) outcome.restarted.push_back(engine.name);
  const SeatStart started = driver_.StartSeat(slot, SeatOf(engine, settings_.cpus), settings_.roster);
  if (!started) {
    // Once every engine is being killed no engine starts: the run ends.
    if (started.status == SeatStart::Status::Failed) {
      outcome.status = TableOutcome::Status::StartFailed;
      outcome.failedEngine = engine.name;
      outcome.error = started.error;
    }
    return false;
  }
  seated_[slot] = &engine;
  if (!driver_.StartReader(slot)) {
    outcome.status = TableOutcome::Status::StartFailed;
    outcome.failedEngine = engine.name;
    outcome.error = "no thread to read its output";
    Release(slot);
    return false;
  }
  return true;
}

SeatFailure GameTable::PlaySeated(const TableGame& game, bool firstIsWhite) {
  const SeatFailure handshake = driver_.AwaitHandshakes(stopped_);
  if (handshake || stopped_) return handshake;
  Game& play = driver_.game();
  GameStart start;
  start.firstIsWhite = firstIsWhite;
  const EngineConfig& first = firstIsWhite ? *game.white : *game.black;
  const EngineConfig& second = firstIsWhite ? *game.black : *game.white;
  start.control[0] = first.control;
  start.control[1] = second.control;
  start.marginMs[0] = first.marginMs;
  start.marginMs[1] = second.marginMs;
  start.startFen = game.startFen;
  start.bookMoves = game.bookMoves;
  if (settings_.adjudication) adjudicator_.emplace(*settings_.adjudication);
  play.SetAdjudicator(settings_.adjudication ? &*adjudicator_ : nullptr);
  {
    std::lock_guard<ReentrantLock> hold(play.gameLock);
    driver_.SetUpGame(start);
    if (stopped_) play.Abandon(MatchPhase::Idle);
  }
  const SeatFailure sync = driver_.BeginPlay(&stopped_);
  if (sync) return sync;
  driver_.WatchClock();
  return {};
}

TableOutcome GameTable::Play(const TableGame& game) {
  TableOutcome outcome;
  if (stopped_) return outcome;
  // An engine keeps its seat from game to game, whatever colour it plays.
  const bool firstIsWhite = !(seated_[0] == game.black || seated_[1] == game.white);
  const EngineConfig* wanted[2] = {firstIsWhite ? game.white : game.black, firstIsWhite ? game.black : game.white};
  // A seat refilled now is the one whose failure ends the game's start.
  bool fresh[2] = {false, false};
  for (int slot : {0, 1}) {
    if (!Seat(slot, *wanted[slot], false, outcome, fresh[slot])) {
      Clear();
      return outcome;
    }
  }
  {
    std::lock_guard<std::mutex> hold(gameMutex_);
    current_ = &driver_.game();
  }
  SeatFailure failure = PlaySeated(game, firstIsWhite);
  if (failure && !failure.fatal && !fresh[failure.slot] && !stopped_) {
    // A kept engine that does not take the game's start has stalled: it is
    // started anew, and the game starts again.
    if (Seat(failure.slot, *wanted[failure.slot], true, outcome, fresh[failure.slot]))
      failure = PlaySeated(game, firstIsWhite);
    else
      failure = {};
  }
  {
    std::lock_guard<std::mutex> hold(gameMutex_);
    current_ = nullptr;
  }
  Game& play = driver_.game();
  if (outcome.status == TableOutcome::Status::StartFailed) {
    Clear();
    return outcome;
  }
  if (failure) {
    outcome.status = TableOutcome::Status::StartFailed;
    outcome.failedEngine = wanted[failure.slot]->name;
    outcome.error = failure.error;
    outcome.fatal = failure.fatal;
    // How an engine that went by itself ended says why it did.
    driver_.StopReaders();
    const ProcessInfo& process = driver_.Process(failure.slot).process;
    driver_.ReleaseSeat(failure.slot);
    // An engine refused for what it cannot play was let go by the table.
    if (!failure.fatal && process.reaped && !process.terminated)
      outcome.error += " (" + ExitStatusText(process.waitStatus) + ")";
    Clear();
    return outcome;
  }
  if (play.phase.load() != MatchPhase::GameOver) {
    outcome.status = TableOutcome::Status::Stopped;
    Clear();
    return outcome;
  }
  outcome.status = TableOutcome::Status::Played;
  outcome.result = play.Result();
  outcome.outcome = play.EndOutcome();
  outcome.history = play.History();
  outcome.plies = play.Plies();
  outcome.finalPosition = play.CurrentPosition();
  // The engines that stay hear of the result; those that must restart for
  // every game go now.
  driver_.EndGame();
  for (int slot : {0, 1})
    if (wanted[slot]->restart) Release(slot);
  return outcome;
}
