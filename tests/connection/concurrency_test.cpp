// The rules that keep the UI thread and the two reader threads from
// deadlocking or racing. Each test would hang or fail without its rule; a
// watchdog turns a hang into a failure within seconds.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/resource.h>

#include "app/main_form.h"
#include "connection/debug_log.h"
#include "match/controller.h"
#include "match/program_records.h"
#include "platform/clock.h"
#include "platform/ui_dispatcher.h"
#include "support/pipe_engines.h"
#include "support/files.h"
#include "support/seams.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWatchdogSeconds = 10;

// Aborts the test program when body has not returned in time: a deadlock
// shows as a failure with a message instead of a stuck run.
template <typename Body>
void WithWatchdog(const char* what, Body body) {
  std::promise<void> finished;
  std::thread watchdog([future = finished.get_future(), what]() {
    if (future.wait_for(std::chrono::seconds(kWatchdogSeconds)) == std::future_status::timeout) {
      std::fprintf(stderr, "watchdog: %s did not return: deadlock\n", what);
      std::_Exit(3);
    }
  });
  body();
  finished.set_value();
  watchdog.join();
}

TEST(UiDispatcherTest, AStepRunsOnlyOnTheUiSideAndItsWorkerWaitsForIt) {
  UiDispatcher dispatcher;
  HandOverToken token;
  std::atomic<bool> ran{false}, returned{false};
  std::thread worker([&] {
    EXPECT_TRUE(dispatcher.RunOnUi(token, [&] { ran = true; }));
    returned = true;
  });
  while (dispatcher.QueuedSteps() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(returned);
  EXPECT_EQ(dispatcher.RunPending(), 1);
  worker.join();
  EXPECT_TRUE(ran);
}

TEST(UiDispatcherTest, StoppingAWorkerReleasesItsWaitAndDropsItsSteps) {
  UiDispatcher dispatcher;
  HandOverToken token, other;
  std::atomic<bool> ran{false};
  dispatcher.Post(token, [&] { ran = true; });
  dispatcher.Post(other, [] {});
  std::thread worker([&] { EXPECT_FALSE(dispatcher.RunOnUi(token, [&] { ran = true; })); });
  while (dispatcher.QueuedSteps() < 3) std::this_thread::yield();
  WithWatchdog("a stopped worker's wait", [&] {
    dispatcher.Stop(token);
    worker.join();
  });
  EXPECT_EQ(dispatcher.RunPending(), 1);  // only the other worker's step is left
  EXPECT_FALSE(ran);
  EXPECT_FALSE(dispatcher.RunOnUi(token, [] {}));  // a stopped worker hands nothing over
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterTempWorkingDir();
    SetFixedWaitScale(5);
    form = std::make_unique<TMainForm>(records);
    form->Timer1->stop();
    white.Attach(records.engineSlots.firstEngine, "Alpha");
    black.Attach(records.engineSlots.secondEngine, "Beta");
    records.match.gameNumber = 0;
    records.match.timeControl = 300000;
    std::snprintf(records.match.pgnFileName, sizeof records.match.pgnFileName, "games.pgn");
    ASSERT_TRUE(form->controller->readers.StartReaders(records.engineSlots));
  }
  void TearDown() override {
    form->controller->readers.StopReaders();
    PipeEngine::Detach(records.engineSlots.firstEngine);
    PipeEngine::Detach(records.engineSlots.secondEngine);
    form.reset();
    SetFixedWaitScale(100);
  }

  // Waits, without running any UI step, until a reader has handed one over.
  bool ReaderWaitsForUi() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (form->dispatcher.QueuedSteps() == 0)
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  }

  RecordingMessageBoxes boxes;
  ProgramRecords records;
  std::unique_ptr<TMainForm> form;
  PipeEngine white, black;
};

// Rule: the game start takes GameLock by trying it and running the queued
// steps meanwhile, since a reader may hold the lock while it waits for one.
TEST_F(ConcurrencyTest, TheGameStartRunsTheStepOfAReaderThatHoldsTheGameLock) {
  // Before the first game the readers already handle lines: a resignation
  // makes its reader take GameLock and wait for the UI thread.
  black.Say("resign\n");
  ASSERT_TRUE(ReaderWaitsForUi());
  WithWatchdog("StartGame while a reader holds GameLock", [&] { form->controller->StartGame(); });
  EXPECT_EQ(records.match.phase.load(), MatchPhase::Playing);
  EXPECT_EQ(white.Lines().back(), "go");
}

// Rule: a reader stopped while it waits for the UI thread abandons the
// step, lets go of its locks and ends.
TEST_F(ConcurrencyTest, StoppingTheReadersDoesNotWaitForTheUiThread) {
  form->controller->StartGame();
  white.Say("move e2e4\n");
  ASSERT_TRUE(ReaderWaitsForUi());
  WithWatchdog("StopReaders while a reader waits for the UI thread",
               [&] { form->controller->readers.StopReaders(); });
  // No lock stays with the ended thread.
  auto other = std::async(std::launch::async, [] {
    bool game = GameLock.TryEnter(), clock = ClockLock.TryEnter();
    if (game) GameLock.Leave();
    if (clock) ClockLock.Leave();
    return game && clock;
  });
  EXPECT_TRUE(other.get());
  EXPECT_EQ(records.history.plyCount, 0);
}

// A resignation caught half-way by Stop ends no game: the reader's step is
// abandoned and nothing is recorded.
TEST_F(ConcurrencyTest, StopDuringAResignationRecordsNothing) {
  form->controller->StartGame();
  white.Say("resign\n");
  ASSERT_TRUE(ReaderWaitsForUi());
  WithWatchdog("Stop", [&] { form->controller->StopMenuItemClick(); });
  Pump(100);
  EXPECT_EQ(records.match.phase.load(), MatchPhase::Idle);
  form->Timer1Timer();
  EXPECT_EQ(ReadFile("games.pgn"), "");
}

// Rule: a reader looks at the phase again once it has GameLock; a line
// whose game ended while it waited for the lock is logged only.
TEST_F(ConcurrencyTest, ALineWhoseGameEndedWhileItWaitedForTheLockIsNotHandled) {
  form->controller->StartGame();
  GameLock.Enter();
  white.Say("resign\n");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(kDebugLogFileName).find("1--> resign\n") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader is at the lock now
  SetResultText(records.match, "Black lost on time");
  records.match.ResultCode = 0;
  records.match.phase = MatchPhase::GameOver;
  GameLock.Leave();
  Pump(200);
  EXPECT_STREQ(records.match.ResultText, "Black lost on time");
  EXPECT_EQ(records.match.ResultCode.load(), 0);
}

// Rule: the tick a reader runs before it accepts a move is clock work only;
// outside a running game it does nothing, least of all finish a game.
TEST_F(ConcurrencyTest, TheReadersTickNeverFinishesOrStartsAGame) {
  form->controller->StartGame();
  SetResultText(records.match, "White resigns");
  records.match.ResultCode = 1;
  for (MatchPhase phase : {MatchPhase::GameOver, MatchPhase::StartNext, MatchPhase::Idle}) {
    records.match.phase = phase;
    form->controller->ClockTick();
    EXPECT_EQ(records.match.phase.load(), phase);
  }
  EXPECT_EQ(ReadFile("games.pgn"), "");
  EXPECT_EQ(records.match.gameNumber.load(), 1);
}

// Rule: a reader whose engine has closed its output waits for its stop and
// does not spin.
TEST_F(ConcurrencyTest, AReaderAtTheEndOfItsEnginesOutputDoesNotSpin) {
  form->controller->StartGame();
  PipeEngine::Detach(records.engineSlots.firstEngine);
  white.CloseOutput();
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  getrusage(RUSAGE_SELF, &after);
  auto cpuMs = [](const rusage& r) { return r.ru_utime.tv_sec * 1000 + r.ru_utime.tv_usec / 1000; };
  EXPECT_LT(cpuMs(after) - cpuMs(before), 250);
  WithWatchdog("StopReaders after the end of output", [&] { form->controller->readers.StopReaders(); });
}

}  // namespace

