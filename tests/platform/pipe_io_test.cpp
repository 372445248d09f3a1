/*
 * Tests PipeReader, which reads from one pipe descriptor and reports each Read as a ReadResult
 * whose status is Data, EndOfFile, Stopped or Error, plus WriteAll. RequestStop, from any thread,
 * makes the current or any later Read return Stopped, even with data waiting. Tests that need the
 * reader blocked first learn its thread id through a promise and wait for WaitUntilThreadSleeps
 * before acting. A before-read hook holds Read between its last stop check and its read. WriteAll
 * is checked against partial writes, a dead reader and, with a fourth argument of 0 or 50, a full
 * non-blocking pipe.
 */
#include "platform/pipe_io.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <future>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine_pipes.h"
#include "support/latch.h"
#include "support/thread_state.h"

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh pipe from SetUp; TearDown closes whatever ends remain.
class PipeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreatePipe(pipe_)); }
  void TearDown() override { ClosePipe(pipe_); }

  // An ASSERT failing here leaves only this helper, so the calling test carries on after a failed
  // write.
  void Write(const std::string& text) { ASSERT_TRUE(WriteAll(pipe_.writeFd, text.data(), text.size())); }

  PipeEnds pipe_;
  // sizeof buffer_ is 64, the capacity most reads pass.
  char buffer_[64] = {};
};

TEST_F(PipeReaderTest, ReadsDataThenEndOfFile) {
  PipeReader reader(pipe_.readFd);
  ASSERT_TRUE(reader.IsValid());
  Write("move e2e4\n");
  ReadResult result = reader.Read(buffer_, sizeof buffer_);
  ASSERT_EQ(result.status, ReadStatus::Data);
  EXPECT_EQ(std::string(buffer_, result.size), "move e2e4\n");

  // Never past the capacity given.
  Write("0123456789");
  // Of the 10 bytes waiting, a capacity of 4 returns "0123" and the pipe keeps the other 6 for the
  // next Read.
  result = reader.Read(buffer_, 4);
  ASSERT_EQ(result.status, ReadStatus::Data);
  EXPECT_EQ(std::string(buffer_, result.size), "0123");
  result = reader.Read(buffer_, sizeof buffer_);
  EXPECT_EQ(std::string(buffer_, result.size), "456789");

  // With the only write end closed, the pipe reports end of file once emptied.
  CloseFd(pipe_.writeFd);
  EXPECT_EQ(reader.Read(buffer_, sizeof buffer_).status, ReadStatus::EndOfFile);
}

TEST_F(PipeReaderTest, StopRequestedBeforeTheReadWinsOverData) {
  PipeReader reader(pipe_.readFd);
  Write("data");
  // A second request is harmless, and the stop is sticky: both later reads report Stopped though
  // "data" is still unread.
  reader.RequestStop();
  reader.RequestStop();
  EXPECT_TRUE(reader.StopRequested());
  EXPECT_EQ(reader.Read(buffer_, sizeof buffer_).status, ReadStatus::Stopped);
  EXPECT_EQ(reader.Read(buffer_, sizeof buffer_).status, ReadStatus::Stopped);
}

TEST_F(PipeReaderTest, StopWakesABlockedRead) {
  PipeReader reader(pipe_.readFd);
  std::promise<pid_t> threadId;
  auto read = std::async(std::launch::async, [&] {
    threadId.set_value(CurrentThreadId());
    return reader.Read(buffer_, sizeof buffer_).status;
  });
  // Proves the read is blocked, so RequestStop below has to wake it rather than be seen before the
  // wait begins.
  ASSERT_TRUE(WaitUntilThreadSleeps(threadId.get_future().get()));
  EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "returned with nothing to read";
  reader.RequestStop();
  ASSERT_EQ(read.wait_for(kReplyTimeout), std::future_status::ready);
  EXPECT_EQ(read.get(), ReadStatus::Stopped);
}

void NoOpHandler(int) {}

TEST_F(PipeReaderTest, SignalsDoNotEndABlockedRead) {
  struct sigaction action {}, previous {};
  action.sa_handler = NoOpHandler;  // no SA_RESTART: poll and read see EINTR
  sigemptyset(&action.sa_mask);
  // The old handler is restored at the end of the test.
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  PipeReader reader(pipe_.readFd);
  std::promise<std::pair<pthread_t, pid_t>> threadId;
  auto read = std::async(std::launch::async, [&] {
    threadId.set_value({pthread_self(), CurrentThreadId()});
    return reader.Read(buffer_, sizeof buffer_);
  });
  // The pthread_t addresses the signal; the kernel id serves the sleep checks.
  const auto [thread, tid] = threadId.get_future().get();
  // Each signal reaches the reader while it is blocked, and the reader goes
  // back to its wait: a signal that ended the read would have let it
  // return, never sleep again.
  for (int i = 0; i < 5; ++i) {
    // If the read has already returned, the loop goes on instead of hanging, and the check after
    // the loop reports it.
    ASSERT_TRUE(WaitUntilThreadSleeps(tid) || read.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    pthread_kill(thread, SIGUSR1);
  }
  ASSERT_TRUE(PollUntil([&] {
    return ThreadSleeps(tid) || read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "a signal ended the read";
  Write("x");
  ASSERT_EQ(read.wait_for(kReplyTimeout), std::future_status::ready);
  ReadResult result = read.get();
  EXPECT_EQ(result.status, ReadStatus::Data);
  EXPECT_EQ(result.size, 1u);
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(PipeReaderTest, WaitForStopAfterTheEndDoesNotSpin) {
  PipeReader reader(pipe_.readFd);
  CloseFd(pipe_.writeFd);
  ASSERT_EQ(reader.Read(buffer_, sizeof buffer_).status, ReadStatus::EndOfFile);

  // The reading thread's own CPU clock, so only its time is measured.
  std::promise<clockid_t> cpuClock;
  auto wait = std::async(std::launch::async, [&] {
    clockid_t clock;
    pthread_getcpuclockid(pthread_self(), &clock);
    cpuClock.set_value(clock);
    reader.WaitForStop();
  });
  const clockid_t clock = cpuClock.get_future().get();
  EXPECT_EQ(wait.wait_for(kQuietPeriod), std::future_status::timeout) << "WaitForStop returned unasked";
  timespec used{};
  clock_gettime(clock, &used);
  // A spinning thread would have used most of the quiet period.
  EXPECT_LT(used.tv_sec * 1000 + used.tv_nsec / 1000000, 50) << "milliseconds of CPU while waiting";
  reader.RequestStop();
  EXPECT_EQ(wait.wait_for(kReplyTimeout), std::future_status::ready);
}

TEST_F(PipeReaderTest, AStopBetweenTheLastLookAndTheReadIsNotLost) {
  // The reader is held after it has seen no stop and before it reads: the
  // stop comes exactly there, and the read must not wait for data that
  // never comes.
  struct Gate {
    // The hook opens reached when Read gets to it, then waits until the test opens release.
    Latch reached, release;
  } gate;
  PipeReader reader(pipe_.readFd);
  // The hook runs inside Read with gate as its context.
  reader.SetBeforeReadHook(
      [](void* context) {
        auto* held = static_cast<Gate*>(context);
        held->reached.Open();
        held->release.Wait();
      },
      &gate);
  auto read = std::async(std::launch::async, [&] { return reader.Read(buffer_, sizeof buffer_).status; });
  ASSERT_TRUE(gate.reached.Wait());
  // Requested while the reader sits in the hook, after it has already looked for a stop.
  reader.RequestStop();
  gate.release.Open();
  ASSERT_EQ(read.wait_for(kReplyTimeout), std::future_status::ready) << "the stop was lost";
  EXPECT_EQ(read.get(), ReadStatus::Stopped);
}

TEST_F(PipeReaderTest, TheOwnerMayCloseItsDescriptorWhileTheReaderRuns) {
  PipeReader reader(pipe_.readFd);
  // Read keeps working after the caller's descriptor is closed.
  CloseFd(pipe_.readFd);
  // The writer is not cut off (no EPIPE) and the reader still gets its data.
  Write("bestmove e2e4\n");
  ReadResult result = reader.Read(buffer_, sizeof buffer_);
  ASSERT_EQ(result.status, ReadStatus::Data);
  EXPECT_EQ(std::string(buffer_, result.size), "bestmove e2e4\n");
  reader.RequestStop();
  EXPECT_EQ(reader.Read(buffer_, sizeof buffer_).status, ReadStatus::Stopped);
}

TEST_F(PipeReaderTest, ANonBlockingDescriptorIsWaitedOnNotSpunAndItsWaitStops) {
  // Without data, read would fail at once with EAGAIN; the reader must sleep instead of retrying.
  ASSERT_TRUE(SetNonBlocking(pipe_.readFd));
  PipeReader reader(pipe_.readFd);
  // Both rounds use the same reader: first data wakes it, then a stop does.
  for (const bool stop : {false, true}) {
    std::promise<pid_t> threadId;
    auto read = std::async(std::launch::async, [&] {
      threadId.set_value(CurrentThreadId());
      return reader.Read(buffer_, sizeof buffer_);
    });
    ASSERT_TRUE(WaitUntilThreadSleeps(threadId.get_future().get())) << "the reader spins on EAGAIN";
    if (stop) {
      reader.RequestStop();
    } else {
      Write("x");
    }
    ASSERT_EQ(read.wait_for(kReplyTimeout), std::future_status::ready);
    EXPECT_EQ(read.get().status, stop ? ReadStatus::Stopped : ReadStatus::Data);
  }
}

TEST_F(PipeReaderTest, ReadOfAClosedDescriptorIsAnError) {
  int fd = pipe_.readFd;
  CloseFd(pipe_.readFd);
  PipeReader reader(fd);
  EXPECT_FALSE(reader.IsValid());
  EXPECT_EQ(reader.Read(buffer_, sizeof buffer_).status, ReadStatus::Error);
  // Even on an open descriptor, a zero capacity is an Error.
  PipeReader open(pipe_.writeFd);
  EXPECT_EQ(open.Read(buffer_, 0).status, ReadStatus::Error);
}

TEST(WriteAll, WritesEverythingAcrossPartialWrites) {
  PipeEnds ends;
  ASSERT_TRUE(CreatePipe(ends));
  // Far more than a pipe holds: the write is split while a thread reads.
  std::string data(1 << 20, '\0');
  // The byte depends on the position and on its 4 KiB block, so a lost or repeated chunk shows: i
  // = 1 gives 7, i = 4096 gives 28673, which as a char is 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  auto received = std::async(std::launch::async, [&] {
    std::string all;
    char chunk[8192];
    ssize_t got;
    while ((got = read(ends.readFd, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(got));
    return all;
  });
  EXPECT_TRUE(WriteAll(ends.writeFd, data.data(), data.size()));
  CloseFd(ends.writeFd);
  EXPECT_TRUE(received.get() == data);
  ClosePipe(ends);
  // With nothing to write, even descriptor -1 succeeds.
  EXPECT_TRUE(WriteAll(-1, "", 0)) << "nothing to write";
}

TEST(WriteAll, ToADeadEngineFailsInsteadOfKillingTheProgram) {
  // With SIGPIPE ignored, a write with no reader fails with EPIPE instead of ending the test
  // program.
  IgnoreSigpipe();
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--exit-after-start"));
  // The engine has exited, so its input pipe has no reader left.
  ASSERT_EQ(engine.WaitForExit(), 0u);
  const std::string line = "go\n";
  errno = 0;
  EXPECT_FALSE(WriteAll(engine.input.writeFd, line.data(), line.size()));
  EXPECT_EQ(errno, EPIPE);
  // With bytes to write, descriptor -1 fails.
  EXPECT_FALSE(WriteAll(-1, line.data(), line.size()));
}

TEST(WriteAll, ToAnEngineThatNeverReadsGivesUpInsteadOfBlocking) {
  PipeEnds pipe;
  ASSERT_TRUE(CreatePipe(pipe));
  ASSERT_TRUE(SetNonBlocking(pipe.writeFd));
  const std::string line(1000, 'x');
  // Fill the pipe: nobody reads it.
  int accepted = 0;
  while (WriteAll(pipe.writeFd, line.data(), line.size(), 0)) ++accepted;
  EXPECT_GT(accepted, 0);
  // The pipe is full; after 50 the write gives up instead of blocking.
  EXPECT_FALSE(WriteAll(pipe.writeFd, line.data(), line.size(), 50));
  // Once the reader takes some data, a write goes through again.
  std::string drained(64 * 1024, '\0');
  // Reading up to 64 KiB frees room for one more line.
  ASSERT_GT(read(pipe.readFd, drained.data(), drained.size()), 0);
  EXPECT_TRUE(WriteAll(pipe.writeFd, line.data(), line.size(), 50));
  ClosePipe(pipe);
}

}  // namespace
