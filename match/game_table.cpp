#include "match/game_table.h"

#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "rules/fen.h"

namespace {

// How often the table looks at a handshake that has not answered yet (its
// time limits run out by themselves); an answer wakes it at once.
constexpr int kHandshakePollMs = 20;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string TerminationOf(const char* reason) {
  const std::string_view text = reason ? reason : "";
  if (Contains(text, "on time")) return "time forfeit";
  if (Contains(text, "adjudication")) return "adjudication";
  if (Contains(text, "Illegal move")) return "rules infraction";
  if (Contains(text, "disconnects")) return "abandoned";
  return "normal";
}

GameTable::GameTable(TableSettings settings) : settings_(std::move(settings)) {}

GameTable::~GameTable() { Stop(); }

void GameTable::Stop() {
  stopped_ = true;
  std::lock_guard<std::mutex> hold(gameMutex_);
  if (current_) current_->Abandon(MatchPhase::Idle);
}

bool GameTable::AwaitStartup(Protocol* protocols[2], const Game& play, const TableGame& game, TableOutcome& outcome,
                             int& failedSlot) {
  const EngineConfig* configs[2] = {game.white, game.black};
  auto fail = [&](int i, const std::string& why) {
    outcome.status = TableOutcome::Status::StartFailed;
    outcome.failedEngine = configs[i]->name;
    outcome.error = why;
    failedSlot = i;
    return false;
  };
  // An engine that has gone before both are ready failed to start, whatever
  // it said first: an engine without a handshake counts as ready once the
  // wait for one is over, which says nothing about whether it still runs.
  const char* const gone = "it ended during its start-up";
  for (int i : {0, 1}) {
    for (;;) {
      if (stopped_) return false;
      const uint64_t seen = protocols[i]->ChangeCount();
      if (play.OutputHasEnded(i)) return fail(i, gone);
      const Readiness state = protocols[i]->StartupState(TickCount());
      if (state == Readiness::Ready) break;
      if (state == Readiness::Failed)
        return fail(i, configs[i]->protocol == ProtocolKind::Uci ? "no \"uciok\" within 10 s"
                                                                 : "its features never ended");
      protocols[i]->WaitForChange(seen, TickCount() + kHandshakePollMs);
    }
  }
  for (int i : {0, 1})
    if (play.OutputHasEnded(i)) return fail(i, gone);
  return true;
}

void GameTable::ShutDown(EngineProcess engines[2], std::unique_ptr<EngineReader> readers[2]) {
  for (int i : {0, 1})
    if (readers[i]) readers[i]->RequestStop();
  for (int i : {0, 1})
    if (readers[i]) readers[i]->Join();
  for (int i : {0, 1}) {
    const pid_t pid = engines[i].process.pid;
    UnloadEngine(engines[i], *settings_.log, *this, settings_.waits, *settings_.reaper);
    if (settings_.roster) settings_.roster->Remove(pid);
  }
}

TableOutcome GameTable::Play(const TableGame& game) {
  TableOutcome outcome;
  if (stopped_) return outcome;
  const EngineConfig* configs[2] = {game.white, game.black};
  EngineProcess engines[2] = {EngineProcess(1), EngineProcess(2)};
  std::unique_ptr<Protocol> protocolObjects[2] = {MakeProtocol(*game.white), MakeProtocol(*game.black)};
  Protocol* protocols[2] = {protocolObjects[0].get(), protocolObjects[1].get()};
  std::unique_ptr<EngineReader> readers[2];

  GameOptions options;
  options.confirmIllegalMove = false;
  options.endOnDisconnect = true;
  options.marginMs[0] = game.white->marginMs;
  options.marginMs[1] = game.black->marginMs;
  Game play(*this, options);
  std::optional<Adjudicator> adjudicator;
  if (settings_.adjudication) {
    adjudicator.emplace(*settings_.adjudication);
    play.SetAdjudicator(&*adjudicator);
  }

  for (int i : {0, 1}) {
    StartResult started;
    const auto start = [&] {
      started = StartEngine(LaunchOf(*configs[i]), engines[i], *settings_.log, settings_.waits);
      return started ? engines[i].process.pid : pid_t{0};
    };
    // Through the roster, so that killing every engine at once cannot miss
    // one that is being started; once that has begun, no engine starts.
    const bool allowed = settings_.roster ? settings_.roster->Start(start) : (start(), true);
    if (!allowed) {
      ShutDown(engines, readers);
      return outcome;
    }
    if (!started) {
      outcome.status = TableOutcome::Status::StartFailed;
      outcome.failedEngine = configs[i]->name;
      outcome.error = started.error;
      ShutDown(engines, readers);
      return outcome;
    }
  }
  const EngineChannel channels[2] = {engines[0].Channel(*settings_.log), engines[1].Channel(*settings_.log)};
  play.SetEngines(channels[0], *protocols[0], channels[1], *protocols[1]);
  for (int i : {0, 1}) {
    readers[i] = std::make_unique<EngineReader>(i, engines[i].output.Get(), channels[i].label, *settings_.log, play);
    if (!readers[i]->Start()) {
      outcome.status = TableOutcome::Status::StartFailed;
      outcome.failedEngine = configs[i]->name;
      outcome.error = "no thread to read its output";
      readers[i].reset();
      ShutDown(engines, readers);
      return outcome;
    }
  }
  {
    std::lock_guard<std::mutex> hold(gameMutex_);
    current_ = &play;
  }

  for (int i : {0, 1}) protocols[i]->Open(channels[i]);
  int failedSlot = -1;
  if (AwaitStartup(protocols, play, game, outcome, failedSlot)) {
    for (int i : {0, 1}) protocols[i]->Configure(channels[i], configs[i]->options, configs[i]->initLines);

    GameStart start;
    start.firstIsWhite = true;
    start.control[0] = game.white->control;
    start.control[1] = game.black->control;
    start.startFen = game.startFen;
    {
      std::lock_guard<ReentrantLock> hold(play.gameLock);
      play.Reset(start);
      if (stopped_) play.Abandon(MatchPhase::Idle);
      play.SendNewGame();
    }
    // Both engines have taken the game's start before the first clock runs;
    // one that does not answer loses on time.
    bool requested[2] = {false, false};
    for (int i : {0, 1}) requested[i] = protocols[i]->RequestSync(channels[i]);
    const uint32_t syncDeadline = TickCount() + static_cast<uint32_t>(settings_.syncTimeoutMs);
    for (int i : {0, 1}) {
      if (!requested[i]) continue;
      // A game that has already ended (an engine went) waits for no answer.
      for (;;) {
        const uint64_t seen = protocols[i]->ChangeCount();
        if (protocols[i]->Synced() || static_cast<int32_t>(syncDeadline - TickCount()) <= 0 || stopped_ ||
            play.phase.load() != MatchPhase::Playing)
          break;
        protocols[i]->WaitForChange(seen, TickCount() + kHandshakePollMs);
      }
      if (!protocols[i]->Synced())
        play.ClaimEnd(i == 0 ? kResultBlackWins : kResultWhiteWins,
                      i == 0 ? "White lost on time" : "Black lost on time");
    }
    {
      std::lock_guard<ReentrantLock> hold(play.gameLock);
      if (play.phase.load() == MatchPhase::Playing) play.SendGo();
    }
    // The clock is watched from here: the side to move loses on time once
    // its time and margin are gone. A move wakes the watch, since the other
    // side's time may run out sooner.
    while (play.phase.load() == MatchPhase::Playing) {
      const uint64_t seen = play.ChangeCount();
      play.WaitForChange(seen, play.FlagTick());
      play.ClockTick(TickCount());
    }
  }
  {
    std::lock_guard<std::mutex> hold(gameMutex_);
    current_ = nullptr;
  }
  ShutDown(engines, readers);

  if (outcome.status == TableOutcome::Status::StartFailed) {
    // How an engine that went by itself ended says why it did.
    const ProcessInfo& process = engines[failedSlot < 0 ? 0 : failedSlot].process;
    if (failedSlot >= 0 && process.reaped && !process.terminated)
      outcome.error += " (" + ExitStatusText(process.waitStatus) + ")";
    return outcome;
  }
  const MatchPhase phase = play.phase.load();
  if (phase != MatchPhase::GameOver) {
    outcome.status = TableOutcome::Status::Stopped;
    return outcome;
  }
  outcome.status = TableOutcome::Status::Played;
  outcome.result = play.Result();
  outcome.termination = TerminationOf(outcome.result.text);
  outcome.history = play.History();
  outcome.plies = play.Plies();
  outcome.finalPosition = play.CurrentPosition();
  return outcome;
}
