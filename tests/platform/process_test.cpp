#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine_pipes.h"
#include "platform/pipe_io.h"

namespace {

using namespace std::chrono_literals;

// Poll step while waiting for something outside the test to happen.
constexpr auto kPollStep = std::chrono::milliseconds(5);

// Waits until condition holds or kReplyTimeout has passed.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

TEST(StartProcess, PassesTheCommandLineSplitIntoArguments) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--print-args --exit-after-start --   \"two  words\" plain\t\"\" $HOME;*"));
  const std::string expected[] = {"arg 0 " + FakeEnginePath(), "arg 1 --print-args", "arg 2 --exit-after-start",
                                  "arg 3 --",      "arg 4 two  words", "arg 5 plain",
                                  "arg 6 ",        "arg 7 $HOME;*"};
  for (const std::string& want : expected) {
    std::string line;
    ASSERT_TRUE(engine.ReadLine(line));
    EXPECT_EQ(line, want);
  }
  EXPECT_TRUE(engine.WaitForEndOfOutput());
  EXPECT_EQ(engine.WaitForExit(), 0u);
}

TEST(StartProcess, WithoutCommandLineRunsTheProgramAlone) {
  EnginePipes engine;
  ASSERT_TRUE(engine.Start(FakeEnginePath(), nullptr));
  uint32_t code = 0;
  ASSERT_TRUE(GetProcessExitCode(engine.process, code));
  EXPECT_EQ(code, kStillActive);
  engine.CloseInput();  // the fake engine ends with its input
  EXPECT_EQ(engine.WaitForExit(), 0u);
}

TEST(StartProcess, ChildGetsDefaultSignalsAndStderrOnTheGivenPipe) {
  // The program ignores SIGPIPE and a thread may block signals; an engine
  // must start with neither.
  IgnoreSigpipe();
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  EnginePipes engine;
  bool started = engine.StartFake("--print-signals --stderr-line \"on stderr\" --exit-after-start");
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(started);

  std::string line;
  ASSERT_TRUE(engine.ReadLine(line));
  EXPECT_EQ(line, "sigpipe default");
  ASSERT_TRUE(engine.ReadLine(line));
  EXPECT_EQ(line, "sigmask empty");
  ASSERT_TRUE(engine.ReadLine(line));
  EXPECT_EQ(line, "on stderr");
}

class WorkingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(temp_ / "engines");
    std::filesystem::create_symlink(FakeEnginePath(), temp_ / "engines/fake");
  }

  std::string CwdOf(const std::string& executable) {
    EnginePipes engine;
    std::string flags = "--print-cwd --exit-after-start";
    if (!engine.Start(executable, &flags)) return "(start failed)";
    std::string line;
    if (!engine.ReadLine(line)) return "(no answer)";
    return line;
  }

  TempFolder temp_;
};

TEST_F(WorkingFolderTest, EngineRunsInTheFolderOfItsPath) {
  const std::string folder = std::filesystem::canonical(temp_ / "engines").string();
  EXPECT_EQ(CwdOf(temp_ / "engines/fake"), "cwd " + folder);

  // A relative path is read against the program's working directory, not
  // against the folder the child changes to.
  ScopedWorkingDirectory cwd(temp_.path());
  EXPECT_EQ(CwdOf("engines/fake"), "cwd " + folder);
  EXPECT_EQ(CwdOf("./engines/fake"), "cwd " + folder);
  EXPECT_EQ(CwdOf("engines/../engines/fake"), "cwd " + folder);
}

TEST_F(WorkingFolderTest, EngineFoundOnPathRunsInTheProgramsFolder) {
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath != nullptr ? oldPath : "";
  setenv("PATH", (temp_.path() + "/engines").c_str(), 1);
  ScopedWorkingDirectory cwd(temp_.path());
  std::string answer = CwdOf("fake");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(answer, "cwd " + std::filesystem::canonical(temp_.path()).string());
}

TEST(StartProcess, FailsForWhatCannotRun) {
  TempFolder temp;
  std::ofstream(temp / "plain") << "not a program\n";
  chmod((temp / "plain").c_str(), 0644);
  std::ofstream(temp / "garbage") << "\x7f\x01 not an executable format at all";
  chmod((temp / "garbage").c_str(), 0755);
  std::filesystem::create_directory(temp / "folder");

  const std::string cases[] = {
      temp / "missing",                  // no such file
      temp / "missing-folder/engine",    // no such folder
      temp / "plain",                    // not executable
      temp / "folder",                   // a folder
      temp / "garbage",                  // executable bit but no program
      "no-such-engine-on-the-path-xyz",  // not found on PATH
      "",                                // no path at all
  };
  for (const std::string& path : cases) {
    EnginePipes engine;
    EXPECT_FALSE(engine.Start(path, nullptr)) << "[" << path << "]";
    EXPECT_EQ(engine.process.pid, 0) << path;
  }
}

TEST(StartProcess, WorksWhenAPipeEndSitsOnAStandardDescriptor) {
  // A program started with its standard input closed can get a pipe end
  // numbered 0. Here the engine's output end is 0: setting up the engine's
  // standard input must not overwrite it before it has become standard
  // output.
  int savedIn = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedIn, 0);
  PipeEnds input, output;
  ASSERT_TRUE(CreatePipe(input) && CreatePipe(output));
  ASSERT_EQ(dup3(output.writeFd, STDIN_FILENO, O_CLOEXEC), STDIN_FILENO);
  CloseFd(output.writeFd);
  int outputWrite = STDIN_FILENO;
  ProcessInfo process;
  std::string flags;
  bool started = StartProcess(FakeEnginePath(), &flags, input.readFd, outputWrite, outputWrite, process);
  // Our copies of the child's ends go; standard input comes back.
  CloseFd(input.readFd);
  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  ASSERT_TRUE(started);

  const std::string line = "hello\n";
  ASSERT_TRUE(WriteAll(input.writeFd, line.data(), line.size()));
  pollfd ready{output.readFd, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, static_cast<int>(kReplyTimeout.count())), 1) << "no answer";
  char buffer[256] = {};
  ASSERT_GT(read(output.readFd, buffer, sizeof buffer - 1), 0);
  EXPECT_EQ(std::string(buffer), "Illegal move: hello\n");
  ClosePipe(input);  // the engine's input ends: it exits
  uint32_t code = kStillActive;
  EXPECT_TRUE(Eventually([&] { return GetProcessExitCode(process, code) && code != kStillActive; }));
  EXPECT_EQ(code, 0u);
  ClosePipe(output);
}

TEST(StartProcess, ChildInheritsNoOtherDescriptors) {
  // Two engines at once, as in a game: the second must hold none of the
  // first one's ends, or the first would never see the end of its input.
  EnginePipes first, second;
  ASSERT_TRUE(first.StartFake("--print-cwd"));
  int stray = open("/dev/null", O_RDONLY);  // opened without close-on-exec
  ASSERT_TRUE(second.StartFake("--print-cwd"));
  close(stray);
  // Once they speak, the loader's own descriptors are closed again.
  std::string line;
  ASSERT_TRUE(first.ReadLine(line));
  ASSERT_TRUE(second.ReadLine(line));

  EXPECT_EQ(OpenDescriptors(first.process.pid), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(OpenDescriptors(second.process.pid), (std::vector<int>{0, 1, 2}));

  first.CloseInput();
  EXPECT_EQ(first.WaitForExit(), 0u);
  uint32_t code = 0;
  ASSERT_TRUE(GetProcessExitCode(second.process, code));
  EXPECT_EQ(code, kStillActive);
}

TEST(CreatePipe, EndsAreClosedOnExec) {
  PipeEnds ends;
  ASSERT_TRUE(CreatePipe(ends));
  EXPECT_TRUE(fcntl(ends.readFd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(ends.writeFd, F_GETFD) & FD_CLOEXEC);
  ClosePipe(ends);
  EXPECT_EQ(ends.readFd, -1);
  EXPECT_EQ(ends.writeFd, -1);
  ClosePipe(ends);  // closing twice is harmless
}

TEST(GetProcessExitCode, StillActiveWhileRunningThenTheRealCode) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--exit-at 1 --exit-code 3"));
  uint32_t code = 0;
  ASSERT_TRUE(GetProcessExitCode(engine.process, code));
  EXPECT_EQ(code, kStillActive);
  ASSERT_TRUE(engine.Send("go"));
  EXPECT_EQ(engine.WaitForExit(), 3u);
  EXPECT_TRUE(engine.process.reaped);
  EXPECT_EQ(ProcessState(engine.process.pid), 0) << "reaped: no zombie left";
  // The status is kept once reaped.
  ASSERT_TRUE(GetProcessExitCode(engine.process, code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(ExitStatusText(engine.process.waitStatus), "exited with code 3");
}

TEST(GetProcessExitCode, DeathBySignalIsNotStillActive) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--crash-at 1"));
  ASSERT_TRUE(engine.Send("go"));
  EXPECT_EQ(engine.WaitForExit(), 128u + SIGABRT);
  EXPECT_EQ(ExitStatusText(engine.process.waitStatus), "killed by signal 6 (Aborted)");
}

TEST(GetProcessExitCode, FailsForWhatIsNotOurChild) {
  uint32_t code = 0;
  ProcessInfo none;
  EXPECT_FALSE(GetProcessExitCode(none, code));
  ProcessInfo stranger;
  stranger.pid = getppid();
  EXPECT_FALSE(GetProcessExitCode(stranger, code));
}

TEST(ExitStatusText, DescribesEveryEnding) {
  const std::pair<int, const char*> cases[] = {
      {0, "exited with code 0"},
      {3 << 8, "exited with code 3"},
      {255 << 8, "exited with code 255"},
      {SIGKILL, "killed by signal 9 (Killed)"},
      {SIGSEGV | 0x80, "killed by signal 11 (Segmentation fault), core dumped"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(ExitStatusText(status), text) << status;
}

TEST(TerminateProcess, KillsTheWholeGroupAndReaps) {
  // Become the reaper of orphans, so that the engine's helper, orphaned by
  // the kill, is ours to wait for and tells how it died.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--helper-child --ignore-quit"));
  std::string line;
  ASSERT_TRUE(engine.ReadLineStartingWith("helper ", line));
  const pid_t helper = std::stoi(line.substr(7));
  ASSERT_TRUE(engine.Send("quit"));

  ChildReaper reaper;
  ASSERT_TRUE(TerminateProcess(engine.process, reaper, 0));
  EXPECT_TRUE(engine.process.reaped);
  EXPECT_EQ(ProcessState(engine.process.pid), 0) << "no zombie";
  uint32_t code = kStillActive;
  ASSERT_TRUE(GetProcessExitCode(engine.process, code));
  EXPECT_EQ(code, 0u) << "the exit code given to the termination";
  EXPECT_EQ(ExitStatusText(engine.process.waitStatus), "killed by signal 9 (Killed)");

  int status = 0;
  EXPECT_TRUE(Eventually([&] { return waitpid(helper, &status, WNOHANG) == helper; }));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(TerminateProcess, OfAnEndedProcessKeepsItsOwnCode) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--exit-after-start --exit-code 5"));
  ASSERT_EQ(engine.WaitForExit(), 5u);
  ChildReaper reaper;
  EXPECT_TRUE(TerminateProcess(engine.process, reaper, 0));
  uint32_t code = 0;
  ASSERT_TRUE(GetProcessExitCode(engine.process, code));
  EXPECT_EQ(code, 5u);

  ProcessInfo none;
  EXPECT_FALSE(TerminateProcess(none, reaper, 0));
}

TEST(ChildReaper, ReapsALeftChildOnceItEnds) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake(""));
  const pid_t pid = engine.process.pid;
  ChildReaper reaper;

  CloseProcess(engine.process, reaper);  // still running: handed to the reaper
  reaper.Add(pid);                       // remembered once only
  EXPECT_EQ(reaper.Waiting(), 1u);
  reaper.ReapFinished();
  EXPECT_EQ(reaper.Waiting(), 1u) << "it still runs";

  engine.CloseInput();  // now it ends
  EXPECT_TRUE(Eventually([&] {
    reaper.ReapFinished();
    return reaper.Waiting() == 0;
  }));
  EXPECT_EQ(ProcessState(pid), 0) << "no zombie";
  engine.process.reaped = true;  // the reaper has it; the fixture must not kill
}

TEST(CloseProcess, ReapsAnEndedProcessAtOnce) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--exit-after-start"));
  ASSERT_TRUE(engine.WaitForEndOfOutput());
  const pid_t pid = engine.process.pid;
  ASSERT_TRUE(Eventually([&] { return ProcessState(pid) == 'Z'; }));
  ChildReaper reaper;
  CloseProcess(engine.process, reaper);
  EXPECT_EQ(reaper.Waiting(), 0u);
  EXPECT_EQ(ProcessState(pid), 0);
}

}  // namespace
