#include "match/controller.h"

#include <QLocale>

#include <cstdio>

#include "connection/debug_log.h"
#include "connection/game_view.h"
#include "match/pgn_writer.h"
#include "match/program_records.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

const EngineProcess& WhiteEngine(const ProgramRecords& records) {
  return records.match.gameNumber.load() % 2 != 0 ? records.engineSlots.firstEngine : records.engineSlots.secondEngine;
}
const EngineProcess& BlackEngine(const ProgramRecords& records) {
  return records.match.gameNumber.load() % 2 != 0 ? records.engineSlots.secondEngine : records.engineSlots.firstEngine;
}

}  // namespace

std::string ClockText(int milliseconds) {
  int t = milliseconds / 1000;
  return std::to_string(t / 3600) + ":" + TwoDigits((t % 3600) / 60) + ":" + TwoDigits(t % 60);
}

std::string ThinkingTimeText(uint32_t milliseconds) {
  uint32_t s = milliseconds / 1000;
  return std::to_string(s / 60) + ":" + TwoDigits(static_cast<int>(s % 60));
}

GameController::GameController(ProgramRecords& records, GameView& view, UiDispatcher& dispatcher)
    : records_(records),
      view_(view),
      dispatcher_(dispatcher),
      readerContext_{records.position, records.history, records.match, dispatcher, view,
                     [this] { ClockTick(); },
                     QLocale::system().decimalPoint().toStdString()},
      readers(readerContext_) {}

GameController::~GameController() { readers.StopReaders(); }

bool GameController::Running() const {
  return readers.Running() || records_.engineSlots.firstEngine.name || records_.engineSlots.secondEngine.name ||
         records_.match.phase.load() != MatchPhase::Idle;
}

void GameController::ClockWork(uint32_t now) {
  MatchState& match = records_.match;
  const uint32_t elapsed = now - match.moveStartTick.load();
  view_.SetTimePanelText(ThinkingTimeText(elapsed));
  const bool whiteToMove = records_.position.sideToMove == 0;
  const Side side = whiteToMove ? Side::White : Side::Black;
  const long long remaining =
      static_cast<long long>(whiteToMove ? match.whiteClock.load() : match.blackClock.load()) -
      static_cast<long long>(elapsed);
  if (remaining >= 0) {
    view_.SetTimerInterval(TickInterval(static_cast<int>(remaining)));
    view_.SetClockText(side, ClockText(static_cast<int>(remaining)));
    return;
  }
  if (match.phase.load() != MatchPhase::Playing) return;
  match.ResultCode = whiteToMove ? kResultBlackWins : kResultWhiteWins;
  view_.SetClockText(side, "-:--:--");
  SetResultText(match, whiteToMove ? "White lost on time" : "Black lost on time");
  match.phase = MatchPhase::GameOver;
  SendToEngine(whiteToMove ? WhiteEngine(records_) : BlackEngine(records_), "?\n");
}

void GameController::ClockTick() {
  if (records_.match.phase.load() != MatchPhase::Playing) return;
  std::lock_guard<ReentrantLock> clockLock(ClockLock);
  ClockWork(TickCount());
}

void GameController::Timer1Timer() {
  ReapFinishedChildren();
  switch (records_.match.phase.load()) {
    case MatchPhase::Playing:
      ClockTick();
      break;
    case MatchPhase::StartNext:
      StartGame();
      break;
    case MatchPhase::GameOver:
      if (!records_.tournament.running) view_.SetTimerInterval(kBetweenGamesInterval);
      records_.match.phase = MatchPhase::StartNext;
      FinishGame();
      if (records_.tournament.running) {
        readers.StopReaders();
        UnloadEngine(records_.engineSlots.firstEngine, view_);
        UnloadEngine(records_.engineSlots.secondEngine, view_);
      }
      break;
    case MatchPhase::Idle:
      view_.ShowIdleMessage();
      break;
    case MatchPhase::Reporting:
      break;
  }
}

void GameController::TakeGameLock() {
  // A reader may hold the lock while it waits for a step on this thread;
  // running the queued steps lets it finish and let go.
  while (!GameLock.TryEnter()) {
    if (dispatcher_.RunPending() == 0) SleepMilliseconds(1);
  }
}

void GameController::StartGame() {
  view_.SetTimerEnabled(false);
  if (records_.tournament.running && !(startNextTournamentGame && startNextTournamentGame())) {
    StopMenuItemClick();
    return;
  }
  TakeGameLock();
  MatchState& match = records_.match;
  view_.SetClockRunning(Side::White, false);
  view_.SetClockRunning(Side::Black, false);
  match.phase = MatchPhase::Playing;
  view_.SetMovesText("");
  SetResultText(match, "");
  match.whiteClock = match.timeControl;
  match.blackClock = match.timeControl;
  // Both clocks show the full time: each is shown at the very tick its
  // clock starts from.
  for (int side : {0, 1}) {
    records_.position.sideToMove = side;
    const uint32_t now = TickCount();
    match.moveStartTick = now;
    std::lock_guard<ReentrantLock> clockLock(ClockLock);
    ClockWork(now);
  }
  SetupPosition(records_.position, records_.history, InitialFen);
  view_.RepaintNow();
  if (!records_.tournament.running) ++match.gameNumber;

  const bool firstIsWhite = match.gameNumber.load() % 2 != 0;
  const std::string white = WhiteEngine(records_).name.value_or(std::string());
  const std::string black = BlackEngine(records_).name.value_or(std::string());
  const int whiteWins = firstIsWhite ? match.firstWins : match.secondWins;
  const int blackWins = firstIsWhite ? match.secondWins : match.firstWins;
  view_.SetGameCaption(white + " - " + black);
  view_.SetMessage("+ " + std::to_string(whiteWins) + "  - " + std::to_string(blackWins) + "  = " +
                   std::to_string(match.draws));
  view_.SetEngineCaption(white);
  view_.RepaintNow();

  const std::string level = "level 0 " + std::to_string(match.timeControl / 60000) + " 0\n";
  for (const EngineProcess* engine : {&records_.engineSlots.firstEngine, &records_.engineSlots.secondEngine}) {
    SendToEngine(*engine, "new\n");
    SendToEngine(*engine, level);
    SendToEngine(*engine, "easy\n");
    SendToEngine(*engine, "post\n");
  }
  SendClocks(WhiteEngine(records_), match, records_.position);
  SendToEngine(WhiteEngine(records_), "go\n");
  match.moveStartTick = TickCount();
  view_.SetClockRunning(Side::White, true);
  view_.SetTimerInterval(kFirstTickInterval);
  view_.SetTimerEnabled(true);
  GameLock.Leave();
}

void GameController::StopMenuItemClick() {
  view_.SetTimerEnabled(false);
  // The readers stop handling lines before the phase changes, so that no
  // late resignation can turn the idle phase into a finished game.
  readers.RequestStop();
  records_.match.phase = MatchPhase::Idle;
  if (records_.tournament.running) {
    records_.tournament.participants.clear();
    records_.tournament.running = false;
  }
  view_.SetMessageFontPoints(14);
  readers.StopReaders();
  UnloadEngine(records_.engineSlots.firstEngine, view_);
  UnloadEngine(records_.engineSlots.secondEngine, view_);
  view_.SetMessage("");
  view_.SetMenuState(MenuState::Idle);
  view_.SetTimerInterval(kIdleTickInterval);
  view_.SetTimerEnabled(true);
}

void GameController::FinishGame() {
  MatchState& match = records_.match;
  view_.SetMessage(match.ResultText);
  const TournamentState& tournament = records_.tournament;
  const int gameNumber = match.gameNumber.load();
  const GameOutcome outcome = ClassifyResult(match.ResultCode.load(), gameNumber);
  switch (outcome.counter) {
    case ScoreCounter::FirstWins: ++match.firstWins; break;
    case ScoreCounter::SecondWins: ++match.secondWins; break;
    case ScoreCounter::Draws: ++match.draws; break;
  }
  const std::string first = records_.engineSlots.firstEngine.name.value_or(std::string());
  const std::string second = records_.engineSlots.secondEngine.name.value_or(std::string());

  PgnRecord record;
  record.event = tournament.running ? tournament.eventName : "Match";
  record.date = PgnDateToday();
  record.round = PgnRoundText(tournament.running, tournament.cycle, tournament.round, gameNumber);
  record.white = outcome.firstIsWhite ? first : second;
  record.black = outcome.firstIsWhite ? second : first;
  record.result = outcome.token;
  record.timeControlSeconds = match.timeControl / 1000;
  for (int ply = 0; ply < records_.history.plyCount; ++ply)
    record.sanMoves.emplace_back(records_.history.sanMoves[static_cast<std::size_t>(ply)]);
  record.reason = match.ResultText;
  AppendPgnGame(match.pgnFileName, record);
}

bool GameController::StartEngineMatch(const std::string& firstName, const std::string& secondName,
                                      int timeControl) {
  const EngineEntry* first = GetEngine(records_.registry, firstName);
  const EngineEntry* second = GetEngine(records_.registry, secondName);
  if (!first || !second) return false;
  MatchState& match = records_.match;
  match.secondWins = 0;
  match.draws = 0;
  match.firstWins = 0;
  match.gameNumber = 0;
  if (!StartEnginePair(*first, *second, records_.engineSlots, readers, view_)) return false;
  match.timeControl = timeControl;
  view_.SetMenuState(MenuState::Match);
  view_.SetMessage("");
  view_.SetMessageFontPoints(20);
  std::snprintf(match.pgnFileName, sizeof match.pgnFileName, "%s", "games.pgn");
  StartGame();
  return true;
}
