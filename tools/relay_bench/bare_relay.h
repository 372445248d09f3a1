#pragma once
// The floor of the relay on this machine: two engines and between them
// nothing but one thread per engine that reads its output and writes each
// move on to the other engine at once. No rules, no clocks, no log, no
// window; the lines a game needs to start come from the caller.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/unique_fd.h"

class BareRelay {
 public:
  BareRelay() = default;
  ~BareRelay();
  BareRelay(const BareRelay&) = delete;
  BareRelay& operator=(const BareRelay&) = delete;

  // Starts both engines (arguments[i] is engine i's whole argument vector,
  // its program first) and their relay threads; false, with why in error,
  // when one cannot start.
  [[nodiscard]] bool Start(const std::vector<std::string> arguments[2], std::string& error);

  // Plays one game of plies plies: "new" and "level levelArguments" to both
  // engines, "go" to engine white, then every move is passed on except the
  // last one. False when no move came for timeoutMs (the engine saw the
  // game over on its board before the given length).
  [[nodiscard]] bool PlayGame(int white, int plies, const std::string& levelArguments, int timeoutMs);

  // Plies read in the game played last.
  int PliesRead() const { return plies_.load(); }

  // Closes the engines' input, so that they end, and waits for them and
  // the threads.
  void Finish();

 private:
  void Relay(int from);
  bool Send(int engine, const std::string& text);

  ProcessInfo processes_[2];
  UniqueFd input_[2];   // the engine reads its lines here
  UniqueFd output_[2];  // the engine's output and error
  std::thread threads_[2];
  std::atomic<int> plies_{0};
  std::atomic<int> target_{0};
  std::mutex mutex_;
  std::condition_variable over_;
  bool gameOver_ = false;
  bool finished_ = false;
};
