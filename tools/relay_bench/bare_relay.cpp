#include "tools/relay_bench/bare_relay.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/pipe_io.h"

BareRelay::~BareRelay() { Finish(); }

bool BareRelay::Start(const std::vector<std::string> arguments[2], std::string& error) {
  for (int i : {0, 1}) {
    PipeEnds toEngine, fromEngine;
    if (!CreatePipe(toEngine) || !CreatePipe(fromEngine)) {
      ClosePipe(toEngine);
      error = std::string("no pipe: ") + std::strerror(errno);
      return false;
    }
    SpawnRequest request;
    request.file = arguments[i].front();
    request.arguments = arguments[i];
    request.stdinFd = toEngine.readFd;
    request.stdoutFd = fromEngine.writeFd;
    request.stderrFd = fromEngine.writeFd;
    const bool spawned = SpawnProcess(request, processes_[i]);
    const int spawnError = errno;
    CloseFd(toEngine.readFd);
    CloseFd(fromEngine.writeFd);
    input_[i].Reset(toEngine.writeFd);
    output_[i].Reset(fromEngine.readFd);
    if (!spawned) {
      error = request.file + ": " + std::strerror(spawnError);
      return false;
    }
  }
  for (int i : {0, 1}) threads_[i] = std::thread([this, i] { Relay(i); });
  return true;
}

bool BareRelay::Send(int engine, const std::string& text) {
  return WriteAll(input_[engine].Get(), text.data(), text.size());
}

void BareRelay::Relay(int from) {
  const int to = 1 - from;
  char buffer[4096];
  std::size_t length = 0;
  for (;;) {
    if (length == sizeof buffer) length = 0;  // no line is that long; drop it
    const ssize_t got = read(output_[from].Get(), buffer + length, sizeof buffer - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    length += static_cast<std::size_t>(got);
    char* line = buffer;
    char* end = buffer + length;
    while (char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
      // "move e2e4": "e2e4" and its newline go to the other engine as they are.
      if (newline - line > 5 && std::memcmp(line, "move ", 5) == 0) {
        const int ply = plies_.fetch_add(1) + 1;
        if (ply < target_.load()) {
          WriteAll(input_[to].Get(), line + 5, static_cast<std::size_t>(newline - line - 4));
        } else {
          std::lock_guard<std::mutex> hold(mutex_);
          gameOver_ = true;
          over_.notify_all();
        }
      }
      line = newline + 1;
    }
    length = static_cast<std::size_t>(end - line);
    std::memmove(buffer, line, length);
  }
}

bool BareRelay::PlayGame(int white, int plies, const std::string& levelArguments, int timeoutMs) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    gameOver_ = false;
  }
  plies_ = 0;
  target_ = plies;
  for (int i : {0, 1})
    if (!Send(i, "new\nlevel " + levelArguments + "\n")) return false;
  if (!Send(white, "go\n")) return false;
  // Every move wakes this wait's clock afresh: only a pause of timeoutMs
  // with no move at all counts as a stall.
  std::unique_lock<std::mutex> hold(mutex_);
  int seen = -1;
  while (!gameOver_) {
    const int now = plies_.load();
    if (now == seen) return false;
    seen = now;
    over_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return gameOver_; });
  }
  return true;
}

void BareRelay::Finish() {
  if (finished_) return;
  finished_ = true;
  // At the end of their input the engines exit, which ends their output
  // and with it the threads.
  for (int i : {0, 1}) input_[i].Reset();
  for (int i : {0, 1}) {
    if (processes_[i].pid <= 0 || processes_[i].reaped) continue;
    int status = 0;
    while (waitpid(processes_[i].pid, &status, 0) < 0 && errno == EINTR) {
    }
    processes_[i].reaped = true;
  }
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}
