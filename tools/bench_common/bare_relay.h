#pragma once
// The floor of the relay on this machine: two engines and between them
// nothing but one thread per engine that reads its output and writes each
// move on to the other engine at once. No rules, no clocks, no log, no
// window; the lines a game needs to start come from the caller, and the
// game ends after the number of plies the caller gives.
//
// xboard: "move X" goes on as "X" (the first move an engine gets in a game
// with "go" after it, since both start in force mode). UCI: "bestmove X"
// goes on as the game's "position" line, kept up to date move by move, and
// a "go" line with fixed clocks, in one write, as a runner sends them.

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
  enum class Dialect { Xboard, Uci };

  // One game: who moves first (engine 0 or 1), from where, how long, and
  // the clock lines.
  struct Game {
    int first = 0;
    int plies = 0;               // the game ends when the engines have written this many moves
    std::string startFen;        // empty: the initial position
    std::string xboardLevel;     // xboard: the arguments of "level"
    std::string uciGo = "go wtime 600000 btime 600000 winc 1000 binc 1000";  // UCI: the "go" line
  };

  BareRelay() = default;
  ~BareRelay();
  BareRelay(const BareRelay&) = delete;
  BareRelay& operator=(const BareRelay&) = delete;

  // Starts both engines (arguments[i] is engine i's whole argument vector,
  // its program first) and their relay threads, and opens their protocol:
  // xboard "xboard", "protover 2" and "accepted setboard" (an engine that
  // asks for no features takes them as noise); UCI "uci", waiting up to
  // timeoutMs for "uciok". With cpus, the engines are bound to those
  // processors (the relay threads are not). False, with why in error, when
  // one cannot start.
  [[nodiscard]] bool Start(const std::vector<std::string> arguments[2], Dialect dialect, int timeoutMs,
                           std::string& error, const std::vector<int>& cpus = {});

  // Plays game: its opening lines to both engines (UCI: "ucinewgame" and
  // "isready", answered before the first move), the request to move to
  // the first, then every move is passed on except the last one. False
  // when no move came for timeoutMs (the engine saw the game over on its
  // board before the given length).
  [[nodiscard]] bool PlayGame(const Game& game, int timeoutMs);

  // Plies read in the game played last.
  int PliesRead() const { return plies_.load(); }

  // Closes the engines' input, so that they end, and waits for them and
  // the threads.
  void Finish();

 private:
  void Relay(int from);
  // Passes the move text on to the engine to; false at the game's end.
  void PassOn(int to, const char* move, std::size_t length);
  bool Send(int engine, const std::string& text);
  // Waits until answers_ reaches count; false after timeoutMs.
  bool AwaitAnswers(int count, int timeoutMs);

  Dialect dialect_ = Dialect::Xboard;
  ProcessInfo processes_[2];
  UniqueFd input_[2];   // the engine reads its lines here
  UniqueFd output_[2];  // the engine's output and error
  std::thread threads_[2];
  std::atomic<int> plies_{0};
  std::atomic<int> target_{0};
  // The game's lines: the UCI "position" line without its line end, the
  // "go" line with it; xboard: whether each engine has had its "go". Only
  // the thread of the engine that has just moved touches them during a
  // game, the one that starts it before.
  std::mutex lineMutex_;
  std::string position_;
  std::string go_;
  bool started_[2] = {false, false};
  std::mutex mutex_;
  std::condition_variable over_;
  bool gameOver_ = false;
  int answers_ = 0;  // "uciok" and "readyok" lines read
  bool finished_ = false;
};
