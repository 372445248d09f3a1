#include "tools/bench_common/bare_relay.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/pipe_io.h"

BareRelay::~BareRelay() { Finish(); }

bool BareRelay::Start(const std::vector<std::string> arguments[2], Dialect dialect, int timeoutMs,
                      std::string& error, const std::vector<int>& cpus) {
  dialect_ = dialect;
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
    request.cpus = cpus;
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
  const std::string opening = dialect == Dialect::Uci ? "uci\n" : "xboard\nprotover 2\naccepted setboard\n";
  for (int i : {0, 1}) {
    if (!Send(i, opening)) {
      error = "engine " + std::to_string(i + 1) + " does not read its input";
      return false;
    }
  }
  if (dialect == Dialect::Uci && !AwaitAnswers(2, timeoutMs)) {
    error = "no \"uciok\" within " + std::to_string(timeoutMs) + " ms";
    return false;
  }
  return true;
}

bool BareRelay::Send(int engine, const std::string& text) {
  return WriteAll(input_[engine].Get(), text.data(), text.size());
}

bool BareRelay::AwaitAnswers(int count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  return over_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return answers_ >= count; });
}

void BareRelay::PassOn(int to, const char* move, std::size_t length) {
  const int ply = plies_.fetch_add(1) + 1;
  if (ply >= target_.load()) {
    std::lock_guard<std::mutex> hold(mutex_);
    gameOver_ = true;
    over_.notify_all();
    return;
  }
  std::lock_guard<std::mutex> hold(lineMutex_);
  if (dialect_ == Dialect::Uci) {
    // The position line grows by the move; the "go" line follows it in the
    // same write.
    position_.append(ply == 1 ? " moves " : " ").append(move, length);
    std::string line;
    line.reserve(position_.size() + go_.size() + 1);
    line.append(position_).append(1, '\n').append(go_);
    WriteAll(input_[to].Get(), line.data(), line.size());
    return;
  }
  std::string line(move, length);
  line += '\n';
  if (!started_[to]) line += "go\n";
  started_[to] = true;
  WriteAll(input_[to].Get(), line.data(), line.size());
}

void BareRelay::Relay(int from) {
  const int to = 1 - from;
  const char* const moveWord = dialect_ == Dialect::Uci ? "bestmove " : "move ";
  const std::size_t moveWordLength = std::strlen(moveWord);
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
      const std::size_t size = static_cast<std::size_t>(newline - line);
      if (size > moveWordLength && std::memcmp(line, moveWord, moveWordLength) == 0) {
        // "move e2e4", "bestmove e2e4 ponder e7e5": the move is the word after.
        const char* move = line + moveWordLength;
        std::size_t moveLength = 0;
        while (move + moveLength < newline && move[moveLength] != ' ' && move[moveLength] != '\r') ++moveLength;
        PassOn(to, move, moveLength);
      } else if ((size >= 5 && std::memcmp(line, "uciok", 5) == 0) ||
                 (size >= 7 && std::memcmp(line, "readyok", 7) == 0)) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++answers_;
        over_.notify_all();
      }
      line = newline + 1;
    }
    length = static_cast<std::size_t>(end - line);
    std::memmove(buffer, line, length);
  }
}

bool BareRelay::PlayGame(const Game& game, int timeoutMs) {
  int answered = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    gameOver_ = false;
    answered = answers_;
  }
  plies_ = 0;
  target_ = game.plies;
  {
    std::lock_guard<std::mutex> hold(lineMutex_);
    position_ = game.startFen.empty() ? "position startpos" : "position fen " + game.startFen;
    go_ = game.uciGo + "\n";
    started_[game.first] = true;
    started_[1 - game.first] = false;
  }
  if (dialect_ == Dialect::Uci) {
    for (int i : {0, 1})
      if (!Send(i, "ucinewgame\nisready\n")) return false;
    if (!AwaitAnswers(answered + 2, timeoutMs)) return false;
    std::string line;
    {
      std::lock_guard<std::mutex> hold(lineMutex_);
      line = position_ + "\n" + go_;
    }
    if (!Send(game.first, line)) return false;
  } else {
    std::string lines = "new\nforce\n";
    if (!game.startFen.empty()) lines += "setboard " + game.startFen + "\n";
    lines += "level " + game.xboardLevel + "\n";
    for (int i : {0, 1})
      if (!Send(i, lines)) return false;
    if (!Send(game.first, "go\n")) return false;
  }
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
