#include "engine_pipes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Poll step while waiting for a process to end.
constexpr auto kExitPoll = std::chrono::milliseconds(5);

std::string ExecutableFolder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

}  // namespace

std::string FakeEnginePath() {
  const char* buildDir = std::getenv("QUORVEL_BUILD_DIR");
  std::string folder = buildDir != nullptr && *buildDir != '\0' ? buildDir : ExecutableFolder();
  return folder + "/fake-engine";
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& folder)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(folder);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

EnginePipes::~EnginePipes() {
  ClosePipe(input);
  ClosePipe(output);
  ChildReaper reaper;
  if (process.pid > 0 && !process.reaped) TerminateProcess(process, reaper);
  // A child stuck in the kernel is waited for here rather than left behind.
  while (reaper.Waiting() > 0) {
    reaper.ReapFinished();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool EnginePipes::Start(const std::string& executable, const std::string* commandLine) {
  // As in the program: a write to an engine that has gone must fail, not
  // end the test.
  IgnoreSigpipe();
  if (!CreatePipe(input)) return false;
  if (!CreatePipe(output)) return false;
  bool started = StartProcess(executable, commandLine, input.readFd, output.writeFd, output.writeFd, process);
  // The child holds its own copies; ours would keep the pipes from ending.
  CloseFd(input.readFd);
  CloseFd(output.writeFd);
  return started;
}

bool EnginePipes::StartFake(const std::string& flags) { return Start(FakeEnginePath(), &flags); }

bool EnginePipes::Send(const std::string& line) {
  std::string text = line + "\n";
  return WriteAll(input.writeFd, text.data(), text.size());
}

void EnginePipes::CloseInput() { CloseFd(input.writeFd); }

bool EnginePipes::Fill(std::chrono::steady_clock::time_point deadline) {
  if (endOfOutput_) return false;
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{output.readFd, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t got = read(output.readFd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      endOfOutput_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

bool EnginePipes::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (dropLeadingLf_ && !pending_.empty()) {
      if (pending_[0] == '\n') pending_.erase(0, 1);
      dropLeadingLf_ = false;
    }
    size_t end = pending_.find_first_of("\r\n");
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      size_t skip = 1;
      if (pending_[end] == '\r') {
        if (end + 1 < pending_.size())
          skip = pending_[end + 1] == '\n' ? 2 : 1;
        else
          dropLeadingLf_ = true;
      }
      pending_.erase(0, end + skip);
      return true;
    }
    if (!Fill(deadline)) return false;
  }
}

bool EnginePipes::ReadLineStartingWith(const std::string& prefix, std::string& line,
                                       std::vector<std::string>* skipped,
                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadLine(line, left)) return false;
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
    if (skipped != nullptr) skipped->push_back(line);
  }
}

std::string EnginePipes::ReadBytes(size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pending_.size() < count && Fill(deadline)) {
  }
  std::string bytes;
  bytes.swap(pending_);
  return bytes;
}

bool EnginePipes::WaitForEndOfOutput(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Fill(deadline)) {
  }
  return endOfOutput_;
}

uint32_t EnginePipes::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  uint32_t code = kStillActive;
  while (GetProcessExitCode(process, code) && code == kStillActive &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kExitPoll);
  return code;
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  // The command name in parentheses may hold blanks; the state follows it.
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

std::vector<int> OpenDescriptors(pid_t pid) {
  std::vector<int> fds;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  std::sort(fds.begin(), fds.end());
  return fds;
}

long long ProcessCpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  // Fields after the name: state(3) ... utime(14) stime(15).
  std::string field;
  long long utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::atoll(field.c_str());
    if (index == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}
