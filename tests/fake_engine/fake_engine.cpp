// fake-engine: a small xboard engine for the tests, with flags that make it
// misbehave in exactly one chosen way.
//
// It reads protocol lines on standard input ("xboard", "quorvel", "new",
// "level 0 5 0", "easy", "post", "time N", "otim N", "go", "?", "force",
// "quit" and moves in coordinate form such as "e2e4" or "e7e8q") and keeps
// the game on a board of its own. After "new" it plays Black and waits;
// "go" makes it play the side to move now; a received move is played on its
// board and, when its side is then to move, answered with a move of its own.
// By default that is the first legal move; with --seed a random legal one.
// A move it does not accept is answered "Illegal move: " and the text.
// "?" makes it move at once. It exits at "quit" and at the end of its input.
//
// "its K-th move" counts its own moves in the current game, from 1; "new"
// starts the count again.
//
//   --log FILE              append every line received to FILE, one line each
//   --timestamp-file FILE   append "sent <ns> <move>" when a move line has been
//                           written and "received <ns> <line>" when a move line
//                           of the opponent has been read (CLOCK_MONOTONIC ns)
//   --seed N                play seeded random legal moves instead of the first
//   --delay MS              think MS milliseconds before each move
//   --moves "e2e4 g1f3 ..." play these moves first (sent as written, any
//                           notation), then legal moves
//   --move-format move|dots "move e2e4" (default) or "1. ... e2e4"
//   --think N               N thinking lines "depth score time nodes pv" before
//                           each move
//   --think-nodes N         node count of the last thinking line
//   --resign-at K           send the resign text instead of its K-th move
//   --resign-text TEXT      the resign text (default "resign"), e.g. "0-1"
//   --resign-when-waiting K after its K-th move, send the resign text too,
//                           while the opponent is on move
//   --illegal-at K          send an illegal move instead of its K-th move
//   --illegal-text TEXT     the illegal move's text (default "a1a1")
//   --ignore-quit           stay alive after "quit" and after the end of input,
//                           until killed
//   --exit-after-start      exit at once after the start-up lines
//   --exit-at K             exit instead of its K-th move
//   --exit-code N           exit code of --exit-after-start and --exit-at
//   --crash-at K            abort() instead of its K-th move (no core file)
//   --close-stdout-at K     close its output (standard output and standard
//                           error) instead of its K-th move, but keep reading
//   --silent                never move
//   --think-only            when it should move, print thinking lines every
//                           100 ms instead, until "new"
//   --flood BYTES           print at least BYTES bytes of thinking lines
//                           before each move
//   --long-line BYTES       print one line of BYTES bytes ("x"s) before each
//                           move
//   --unterminated-at K     send its K-th move without a line end
//   --binary                print binary bytes (0x00, 0xff, lone CR, lone LF)
//                           before each move
//   --line-end lf|crlf|cr   the line end of everything it prints (default lf)
//   --split-writes          write each move line in two parts with a pause
//   --print-cwd             print "cwd <working directory>" at start
//   --print-args            print "arg <i> <argument>" for every argument at
//                           start, argument 0 included
//   --print-signals         print "sigpipe default|ignored" and
//                           "sigmask empty|blocked" as inherited, at start
//   --stderr-line TEXT      print TEXT on standard error at start
//   --helper-child          start a helper process that sleeps until killed
//                           and print "helper <pid>" (an engine adapter)
//   --help                  print this text
//   --                      ends the flags; what follows is only printed by
//                           --print-args

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/movegen.h"
#include "rules/position.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rate of the thinking lines of --think-only.
constexpr auto kThinkOnlyInterval = std::chrono::milliseconds(100);
// Pause between the two halves of a move line with --split-writes.
constexpr auto kSplitWritePause = std::chrono::milliseconds(50);

const char kUsage[] =
    "usage: fake-engine [flags]\n"
    "A scriptable xboard engine for tests. Flags (K counts its own moves in a game):\n"
    "  --log FILE  --timestamp-file FILE  --seed N  --delay MS  --moves \"e2e4 ...\"\n"
    "  --move-format move|dots  --think N  --think-nodes N\n"
    "  --resign-at K  --resign-text TEXT  --resign-when-waiting K\n"
    "  --illegal-at K  --illegal-text TEXT  --ignore-quit  --exit-after-start\n"
    "  --exit-at K  --exit-code N  --crash-at K  --close-stdout-at K  --silent\n"
    "  --think-only  --flood BYTES  --long-line BYTES  --unterminated-at K  --binary\n"
    "  --line-end lf|crlf|cr  --split-writes  --print-cwd  --print-args\n"
    "  --print-signals  --stderr-line TEXT  --helper-child  --help  -- ARGS...\n"
    "See the comment at the top of tests/fake_engine/fake_engine.cpp for details.\n";

struct Options {
  std::string logFile;
  std::string timestampFile;
  bool seeded = false;
  unsigned seed = 0;
  int delayMs = 0;
  std::vector<std::string> scriptedMoves;
  bool dotsFormat = false;
  int thinkLines = 0;
  long long thinkNodes = -1;
  int resignAt = 0;
  std::string resignText = "resign";
  int resignWhenWaiting = 0;
  int illegalAt = 0;
  std::string illegalText = "a1a1";
  bool ignoreQuit = false;
  bool exitAfterStart = false;
  int exitAt = 0;
  int exitCode = 0;
  int crashAt = 0;
  int closeStdoutAt = 0;
  bool silent = false;
  bool thinkOnly = false;
  long long floodBytes = 0;
  long long longLineBytes = 0;
  int unterminatedAt = 0;
  bool binary = false;
  std::string lineEnd = "\n";
  bool splitWrites = false;
  bool printCwd = false;
  bool printArgs = false;
  bool printSignals = false;
  std::string stderrLine;
  bool helperChild = false;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "fake-engine: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

long long NumberArgument(const char* flag, const char* text) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0)
    Fail(std::string("bad number for ") + flag + ": " + text);
  return value;
}

int IntArgument(const char* flag, const char* text) {
  long long value = NumberArgument(flag, text);
  if (value > INT_MAX) Fail(std::string("number too large for ") + flag);
  return static_cast<int>(value);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Fail("missing value for " + flag);
      return argv[++i];
    };
    if (flag == "--") break;  // the rest are arguments for --print-args only
    if (flag == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (flag == "--log") {
      options.logFile = value();
    } else if (flag == "--timestamp-file") {
      options.timestampFile = value();
    } else if (flag == "--seed") {
      options.seeded = true;
      options.seed = static_cast<unsigned>(NumberArgument("--seed", value()));
    } else if (flag == "--delay") {
      options.delayMs = IntArgument("--delay", value());
    } else if (flag == "--moves") {
      options.scriptedMoves = Words(value());
    } else if (flag == "--move-format") {
      std::string format = value();
      if (format != "move" && format != "dots") Fail("--move-format takes move or dots");
      options.dotsFormat = format == "dots";
    } else if (flag == "--think") {
      options.thinkLines = IntArgument("--think", value());
    } else if (flag == "--think-nodes") {
      options.thinkNodes = NumberArgument("--think-nodes", value());
    } else if (flag == "--resign-at") {
      options.resignAt = IntArgument("--resign-at", value());
    } else if (flag == "--resign-text") {
      options.resignText = value();
    } else if (flag == "--resign-when-waiting") {
      options.resignWhenWaiting = IntArgument("--resign-when-waiting", value());
    } else if (flag == "--illegal-at") {
      options.illegalAt = IntArgument("--illegal-at", value());
    } else if (flag == "--illegal-text") {
      options.illegalText = value();
    } else if (flag == "--ignore-quit") {
      options.ignoreQuit = true;
    } else if (flag == "--exit-after-start") {
      options.exitAfterStart = true;
    } else if (flag == "--exit-at") {
      options.exitAt = IntArgument("--exit-at", value());
    } else if (flag == "--exit-code") {
      options.exitCode = IntArgument("--exit-code", value());
    } else if (flag == "--crash-at") {
      options.crashAt = IntArgument("--crash-at", value());
    } else if (flag == "--close-stdout-at") {
      options.closeStdoutAt = IntArgument("--close-stdout-at", value());
    } else if (flag == "--silent") {
      options.silent = true;
    } else if (flag == "--think-only") {
      options.thinkOnly = true;
    } else if (flag == "--flood") {
      options.floodBytes = NumberArgument("--flood", value());
    } else if (flag == "--long-line") {
      options.longLineBytes = NumberArgument("--long-line", value());
    } else if (flag == "--unterminated-at") {
      options.unterminatedAt = IntArgument("--unterminated-at", value());
    } else if (flag == "--binary") {
      options.binary = true;
    } else if (flag == "--line-end") {
      std::string end = value();
      if (end == "lf")
        options.lineEnd = "\n";
      else if (end == "crlf")
        options.lineEnd = "\r\n";
      else if (end == "cr")
        options.lineEnd = "\r";
      else
        Fail("--line-end takes lf, crlf or cr");
    } else if (flag == "--split-writes") {
      options.splitWrites = true;
    } else if (flag == "--print-cwd") {
      options.printCwd = true;
    } else if (flag == "--print-args") {
      options.printArgs = true;
    } else if (flag == "--print-signals") {
      options.printSignals = true;
    } else if (flag == "--stderr-line") {
      options.stderrLine = value();
    } else if (flag == "--helper-child") {
      options.helperChild = true;
    } else {
      Fail("unknown flag " + flag);
    }
  }
  return options;
}

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool WriteAllBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A file that every entry is appended to whole, at once, so that a reader
// sees complete lines even while the engine runs.
class AppendFile {
 public:
  void Open(const std::string& path) {
    if (path.empty()) return;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot open " + path + ": " + std::strerror(errno));
  }
  void Line(const std::string& text) {
    if (fd_ < 0) return;
    std::string line = text + "\n";
    WriteAllBytes(fd_, line.data(), line.size());
  }

 private:
  int fd_ = -1;
};

class FakeEngine {
 public:
  explicit FakeEngine(const Options& options) : options_(options), random_(options.seed) {
    log_.Open(options.logFile);
    timestamps_.Open(options.timestampFile);
    NewGame();
  }

  // Runs until "quit" or the end of the input; never returns.
  [[noreturn]] void Run(int argc, char** argv);

 private:
  void StartUp(int argc, char** argv);
  void HandleLine(const std::string& line);
  void NewGame();
  void StartThinking();
  void PlayOwnMove();
  bool ApplyMoveText(std::string text);
  bool ChooseLegalMove(std::string& coordinates);
  void PrintThinking(int depth, long long nodes, const std::string& pv);
  void Print(const std::string& line);
  void PrintRaw(const std::string& bytes);
  void PrintMoveLine(const std::string& line, bool terminated);
  [[noreturn]] void StayUntilKilled();
  int TimeoutMs() const;

  Options options_;
  AppendFile log_;
  AppendFile timestamps_;
  std::mt19937 random_;

  Position position_{};
  GameHistory history_{};

  int engineSide_ = 1;  // 0 White, 1 Black, -1 neither (after "force")
  int movesMade_ = 0;   // own moves in this game
  int plies_ = 0;       // half-moves played in this game
  bool moveDue_ = false;
  Clock::time_point moveDueAt_{};
  bool thinkingOnly_ = false;
  Clock::time_point nextThinkAt_{};
  int thinkOnlyDepth_ = 0;
  bool outputClosed_ = false;
};

void FakeEngine::Print(const std::string& line) { PrintRaw(line + options_.lineEnd); }

void FakeEngine::PrintRaw(const std::string& bytes) {
  if (outputClosed_) return;
  WriteAllBytes(STDOUT_FILENO, bytes.data(), bytes.size());
}

void FakeEngine::PrintMoveLine(const std::string& line, bool terminated) {
  std::string bytes = terminated ? line + options_.lineEnd : line;
  if (options_.splitWrites && bytes.size() > 1) {
    size_t half = bytes.size() / 2;
    PrintRaw(bytes.substr(0, half));
    std::this_thread::sleep_for(kSplitWritePause);
    PrintRaw(bytes.substr(half));
  } else {
    PrintRaw(bytes);
  }
}

void FakeEngine::PrintThinking(int depth, long long nodes, const std::string& pv) {
  int score = depth * 7 - 20;
  Print(std::to_string(depth) + " " + std::to_string(score) + " " + std::to_string(depth * 3) + " " +
        std::to_string(nodes) + " " + pv);
}

void FakeEngine::NewGame() {
  // The game's end on our own board does not stop us: the program decides.
  history_ = GameHistory{};
  SetupPosition(position_, history_, InitialFen);
  engineSide_ = 1;
  movesMade_ = 0;
  plies_ = 0;
  moveDue_ = false;
  thinkingOnly_ = false;
}

// Plays a move given in any notation the rules core reads; false when it is
// not a legal move here.
bool FakeEngine::ApplyMoveText(std::string text) {
  char buffer[64] = {};
  if (text.size() >= sizeof buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  if (!PlayMoveText(position_, history_, buffer, sizeof buffer)) return false;
  ++plies_;
  return true;
}

bool FakeEngine::ChooseLegalMove(std::string& coordinates) {
  MoveList moves;
  Move* end = GenerateMoves(position_, moves.data(), moves.data() + moves.size());
  std::vector<Move> legal;
  for (Move* move = moves.data(); move != end; ++move) {
    Position trial = position_;
    if (MakeMove(trial, *move)) legal.push_back(*move);
  }
  if (legal.empty()) return false;
  Move chosen = legal.front();
  if (options_.seeded) chosen = legal[std::uniform_int_distribution<size_t>(0, legal.size() - 1)(random_)];
  char text[6] = {};
  MoveToCoordinates(chosen, text);
  coordinates = text;
  return true;
}

void FakeEngine::StartThinking() {
  if (options_.silent) return;
  if (options_.thinkOnly) {
    thinkingOnly_ = true;
    nextThinkAt_ = Clock::now();
    return;
  }
  moveDue_ = true;
  moveDueAt_ = Clock::now() + std::chrono::milliseconds(options_.delayMs);
}

void FakeEngine::PlayOwnMove() {
  moveDue_ = false;
  const int k = ++movesMade_;
  if (options_.exitAt == k) std::exit(options_.exitCode);
  if (options_.crashAt == k) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
  }
  if (options_.closeStdoutAt == k) {
    // The program joins standard output and standard error in one pipe;
    // both must go for the pipe to reach its end.
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    outputClosed_ = true;
    return;
  }
  if (options_.resignAt == k) {
    Print(options_.resignText);
    return;
  }

  const int moveNumber = plies_ / 2 + 1;
  std::string text;
  bool scripted = static_cast<size_t>(k) <= options_.scriptedMoves.size();
  if (options_.illegalAt == k) {
    text = options_.illegalText;
  } else if (scripted) {
    text = options_.scriptedMoves[static_cast<size_t>(k) - 1];
  } else if (!ChooseLegalMove(text)) {
    return;  // mated or stalemated on its own board: nothing to play
  }

  if (options_.binary) {
    static const char kBinary[] = {'b', 'i', 'n', '\0', '\xff', '\x01', '\r', 'x', '\x7f', '\n',
                                   '\x80', '\0', '\xfe', ' ', '\r', '\n'};
    PrintRaw(std::string(kBinary, sizeof kBinary));
  }
  if (options_.longLineBytes > 0) Print(std::string(static_cast<size_t>(options_.longLineBytes), 'x'));
  if (options_.floodBytes > 0) {
    long long printed = 0;
    for (int depth = 1; printed < options_.floodBytes; ++depth) {
      std::string line = std::to_string(depth) + " 12 " + std::to_string(depth) + " " +
                         std::to_string(depth * 1000LL) + " " + text + " e7e5 g1f3 b8c6" + options_.lineEnd;
      PrintRaw(line);
      printed += static_cast<long long>(line.size());
    }
  }
  for (int depth = 1; depth <= options_.thinkLines; ++depth) {
    long long nodes = depth == options_.thinkLines && options_.thinkNodes >= 0 ? options_.thinkNodes : depth * 1000LL;
    PrintThinking(depth, nodes, text);
  }

  // Our own board follows the move when it is one; an illegal or scripted
  // text that does not fit goes out all the same.
  if (options_.illegalAt != k) ApplyMoveText(text);

  std::string line = options_.dotsFormat ? std::to_string(moveNumber) + ". ... " + text : "move " + text;
  PrintMoveLine(line, options_.unterminatedAt != k);
  timestamps_.Line("sent " + std::to_string(MonotonicNs()) + " " + text);

  if (options_.resignWhenWaiting == k) Print(options_.resignText);
}

void FakeEngine::HandleLine(const std::string& line) {
  const long long readAtNs = MonotonicNs();
  log_.Line(line);
  const std::vector<std::string> words = Words(line);
  const std::string command = words.empty() ? std::string() : words[0];

  if (command == "quit") {
    if (!options_.ignoreQuit) std::exit(0);
  } else if (command == "new") {
    NewGame();
  } else if (command == "go") {
    engineSide_ = position_.sideToMove;
    StartThinking();
  } else if (command == "force") {
    engineSide_ = -1;
    moveDue_ = false;
  } else if (command == "?") {
    if (moveDue_) moveDueAt_ = Clock::now();
  } else if (command.empty() || command == "xboard" || command == "quorvel" || command == "protover" ||
             command == "level" || command == "easy" || command == "hard" || command == "post" ||
             command == "nopost" || command == "time" || command == "otim" || command == "computer" ||
             command == "random" || command == "accepted" || command == "rejected") {
    // Nothing to do beyond the log.
  } else if (ApplyMoveText(command)) {
    timestamps_.Line("received " + std::to_string(readAtNs) + " " + line);
    if (position_.sideToMove == engineSide_) StartThinking();
  } else {
    Print("Illegal move: " + line);
  }
}

int FakeEngine::TimeoutMs() const {
  Clock::time_point next = Clock::time_point::max();
  if (moveDue_) next = moveDueAt_;
  if (thinkingOnly_) next = std::min(next, nextThinkAt_);
  if (next == Clock::time_point::max()) return -1;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
}

void FakeEngine::StayUntilKilled() {
  while (true) pause();
}

void FakeEngine::StartUp(int argc, char** argv) {
  if (options_.printSignals) {
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    Print(current.sa_handler == SIG_IGN ? "sigpipe ignored" : "sigpipe default");
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    bool empty = true;
    for (int sig = 1; sig < NSIG; ++sig)
      if (sigismember(&mask, sig) == 1) empty = false;
    Print(empty ? "sigmask empty" : "sigmask blocked");
  }
  // Output to a program that has gone fails quietly; the end of the input
  // ends this engine.
  signal(SIGPIPE, SIG_IGN);

  if (options_.printCwd) {
    char cwd[4096];
    Print(std::string("cwd ") + (getcwd(cwd, sizeof cwd) ? cwd : "?"));
  }
  if (options_.printArgs)
    for (int i = 0; i < argc; ++i) Print("arg " + std::to_string(i) + " " + argv[i]);
  if (!options_.stderrLine.empty()) {
    std::string line = options_.stderrLine + options_.lineEnd;
    WriteAllBytes(STDERR_FILENO, line.data(), line.size());
  }
  if (options_.helperChild) {
    pid_t helper = fork();
    if (helper == 0) StayUntilKilled();
    Print("helper " + std::to_string(helper));
  }
  if (options_.exitAfterStart) std::exit(options_.exitCode);
}

void FakeEngine::Run(int argc, char** argv) {
  StartUp(argc, argv);
  std::string pending;
  char buffer[4096];
  while (true) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, TimeoutMs());
    if (ready < 0 && errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
    if (ready > 0) {
      ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno != EINTR && errno != EAGAIN) got = 0;
      if (got == 0) {
        if (!options_.ignoreQuit) std::exit(0);
        StayUntilKilled();
      }
      if (got > 0) pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        HandleLine(line);
        // A move due now goes out before the next line is read, as if the
        // lines had come one by one.
        if (moveDue_ && Clock::now() >= moveDueAt_) PlayOwnMove();
      }
    }
    const auto now = Clock::now();
    if (moveDue_ && now >= moveDueAt_) PlayOwnMove();
    if (thinkingOnly_ && now >= nextThinkAt_) {
      ++thinkOnlyDepth_;
      PrintThinking(thinkOnlyDepth_, thinkOnlyDepth_ * 1000LL, "e2e4");
      nextThinkAt_ += kThinkOnlyInterval;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  FakeEngine engine(options);
  engine.Run(argc, argv);
}
