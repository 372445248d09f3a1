// relay-bench: how quickly the program passes a move from one engine to the
// other, and how exactly it charges the engines' clocks.
//
// It runs the real program in this process (main window, controller, reader
// threads) and plays a match between two copies of the fake engine that
// choose seeded random legal moves after a short delay and write timestamp
// files (CLOCK_MONOTONIC). Games follow each other at once, without the
// pause between the games of a match. Afterwards it prints
//
//   move relay latency: from the moment an engine has written its move line
//     to the moment the other engine has read that move, median and 99th
//     percentile over every relayed move;
//   clock charge error: the time taken off the mover's clock for a move
//     (read from the match state after each move) minus the time the engine
//     really thought (from reading the opponent's move to writing its own),
//     median and 99th percentile. The first move of each game, which
//     answers "go" rather than a move, is left out.
//
// The engines stamp "sent" just after their write returns and "received"
// just after their read, so an engine that loses its processor between the
// two can make a relay look shorter than it was, even below zero, and an
// error look larger either way; the medians are not affected by the odd
// case. The program's own clock counts whole milliseconds, so single
// charges are off by up to a millisecond either way.
//
// Run it from the build tree, where it finds build/fake-engine beside it:
//
//   build/relay-bench                 offscreen, no display needed
//   xvfb-run -a build/relay-bench     on a virtual X server (the xcb platform)
//
// Without QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY it picks the offscreen
// platform; otherwise it uses whatever Qt chooses from those.
//
// Options:
//   --plies N      play at least N plies in all (default 1000)
//   --games N      and at least N games (default 3)
//   --delay MS     each engine's thinking time per move (default 5)
//   --engine PATH  the fake engine (default: fake-engine beside this program)
//   --keep         keep the working folder (settings, log, games, timestamps)

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/main_form.h"
#include "app/program.h"
#include "connection/debug_log.h"
#include "engines/registry.h"
#include "match/controller.h"
#include "platform/message_box.h"

namespace {

constexpr int kTimeControlMs = 300000;  // per side: far more than any game here needs
constexpr auto kDeadline = std::chrono::minutes(10);

struct Options {
  int plies = 1000;
  int games = 3;
  int delayMs = 5;
  std::string engine;
  bool keep = false;
};

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "relay-bench: %s\n", text.c_str());
  std::exit(1);
}

int IntArgument(const char* flag, const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 0 || value > 1000000) Fail(std::string("bad value for ") + flag + ": " + text);
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Fail("missing value after " + flag);
      return argv[++i];
    };
    if (flag == "--plies") options.plies = IntArgument("--plies", value());
    else if (flag == "--games") options.games = IntArgument("--games", value());
    else if (flag == "--delay") options.delayMs = IntArgument("--delay", value());
    else if (flag == "--engine") options.engine = value();
    else if (flag == "--keep") options.keep = true;
    else Fail("unknown option " + flag + " (see the comment at the top of relay_bench.cpp)");
  }
  return options;
}

// Message boxes of the run go to the terminal instead: a modal box would
// stop the benchmark, and any box at all means something went wrong.
class PrintedMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(const std::string& text, const std::string& caption, MessageButtons buttons) override {
    std::fprintf(stderr, "relay-bench: message box \"%s\" under \"%s\"\n", text.c_str(), caption.c_str());
    ++shown;
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
  }
  int shown = 0;
};

// One line of an engine's timestamp file.
struct Stamp {
  bool sent;         // "sent": the engine wrote its move; otherwise it read the opponent's
  long long ns;
  std::string move;
};

std::vector<Stamp> ReadStamps(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::vector<Stamp> stamps;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, move;
    long long ns = 0;
    if (!(words >> kind >> ns >> move) || (kind != "sent" && kind != "received"))
      Fail("unexpected line in " + path + ": " + line);
    stamps.push_back({kind == "sent", ns, move});
  }
  return stamps;
}

// The clocks and the ply count, read together under the lock that the
// readers hold while they charge a clock and play the move.
struct ClockSample {
  int plies;
  int whiteClock;
  int blackClock;
};

ClockSample TakeSample(Game& game) {
  std::lock_guard<ReentrantLock> lock(game.clockLock);
  return {game.History().plyCount, game.ClockMs(Side::White), game.ClockMs(Side::Black)};
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double percent) {
  const std::size_t rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

void PrintFigures(const char* title, const char* unit, std::vector<double> values, int decimals) {
  std::sort(values.begin(), values.end());
  std::printf("%s, %zu moves:\n", title, values.size());
  if (values.empty()) return;
  std::printf("  median %.*f %s, 99th percentile %.*f %s (min %.*f, max %.*f)\n", decimals, Percentile(values, 50),
              unit, decimals, Percentile(values, 99), unit, decimals, values.front(), decimals, values.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const Options options = ParseOptions(argc, argv);
  QApplication app(argc, argv);

  const std::string engine =
      options.engine.empty() ? QCoreApplication::applicationDirPath().toStdString() + "/fake-engine" : options.engine;
  if (access(engine.c_str(), X_OK) != 0) Fail("no fake engine at " + engine + " (build the fake-engine target)");

  // Settings, log, games and timestamps go to a folder of the run's own.
  char pattern[] = "/tmp/relay-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made || chdir(made) != 0) Fail("cannot make a working folder");
  const std::string folder = made;

  PrintedMessageBoxes boxes;
  SetMessageBoxes(&boxes);

  const std::string stampFiles[2] = {folder + "/alpha.stamps", folder + "/beta.stamps"};
  {
    EngineRegistry registry;
    const char* names[2] = {"Alpha", "Beta"};
    for (int i = 0; i < 2; ++i) {
      const std::string commandLine = "--seed " + std::to_string(i + 1) + " --delay " +
                                      std::to_string(options.delayMs) + " --timestamp-file " + stampFiles[i];
      AddEngine(registry, {names[i], engine, commandLine});
    }
    SaveSettings(registry);
  }

  std::vector<int> gamePlies;       // plies of each finished game
  std::vector<std::string> reasons; // why each game ended
  std::map<std::pair<int, int>, int> charged;  // (game, ply) -> ms taken off the mover's clock
  int unattributed = 0;             // plies whose charge could not be told apart from another's
  {
    Program program;
    program.Show();  // the window is painted as in a real run
    TMainForm& form = *program.MainForm;
    form.Timer1->stop();
    if (!form.controller->StartEngineMatch("Alpha", "Beta", kTimeControlMs)) Fail("the match did not start");

    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    int game = 1;
    ClockSample last{0, kTimeControlMs, kTimeControlMs};
    int totalPlies = 0;
    for (;;) {
      if (std::chrono::steady_clock::now() > deadline) Fail("the match took too long");
      // Every step of a move passes through this thread, so waiting for
      // events wakes up at each of them.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

      // The phase first: a game seen over has its last ply in the sample.
      const MatchPhase phase = form.controller->game.phase.load();
      const ClockSample now = TakeSample(form.controller->game);
      if (now.plies > last.plies) {
        // Plies last.plies + 1 .. now.plies were played; a side's clock drop
        // belongs to a single move when that side made exactly one of them.
        for (int white = 0; white < 2; ++white) {
          std::vector<int> own;
          for (int ply = last.plies + 1; ply <= now.plies; ++ply)
            if ((ply % 2 == 1) == (white == 1)) own.push_back(ply);
          if (own.size() == 1)
            charged[{game, own[0]}] = white ? last.whiteClock - now.whiteClock : last.blackClock - now.blackClock;
          else
            unattributed += static_cast<int>(own.size());
        }
        last = now;
      }

      if (phase == MatchPhase::Playing || phase == MatchPhase::Reporting) continue;
      if (phase == MatchPhase::Idle) Fail("the match stopped by itself");
      // The game is over (and maybe recorded already by the timer).
      if (static_cast<int>(gamePlies.size()) < game) {
        gamePlies.push_back(now.plies);
        reasons.emplace_back(form.controller->game.Result().text);
        totalPlies += now.plies;
      }
      if (phase == MatchPhase::GameOver) form.Timer1Timer();  // records the game
      if (totalPlies >= options.plies && game >= options.games) break;
      form.Timer1Timer();  // the next game at once
      ++game;
      last = {0, kTimeControlMs, kTimeControlMs};
      if (form.controller->match.gameNumber.load() != game) Fail("the next game did not start");
    }
    form.StopMenuItemClick();
  }
  if (boxes.shown > 0) Fail("message boxes were shown; see above");

  // Walk through the games ply by ply, taking each engine's timestamps in
  // order: the mover's "sent", then (unless the move ended the game and was
  // not passed on) the other engine's "received" of the same move.
  const std::vector<Stamp> stamps[2] = {ReadStamps(stampFiles[0]), ReadStamps(stampFiles[1])};
  std::size_t next[2] = {0, 0};
  std::optional<long long> lastReceived[2];
  std::vector<double> relayMs, chargeErrorMs;
  int gamesChecked = 0;
  for (std::size_t g = 0; g < gamePlies.size(); ++g) {
    const int game = static_cast<int>(g) + 1;
    const int whiteEngine = game % 2 == 1 ? 0 : 1;  // Alpha, in the first slot, is White in odd games
    lastReceived[0].reset();
    lastReceived[1].reset();
    for (int ply = 1; ply <= gamePlies[g]; ++ply) {
      const int mover = ply % 2 == 1 ? whiteEngine : 1 - whiteEngine;
      const int other = 1 - mover;
      const std::string where = "game " + std::to_string(game) + " ply " + std::to_string(ply);
      if (next[mover] >= stamps[mover].size() || !stamps[mover][next[mover]].sent)
        Fail(where + ": the mover's timestamps do not show its move");
      const Stamp& sent = stamps[mover][next[mover]++];
      if (lastReceived[mover]) {
        const auto found = charged.find({game, ply});
        if (found != charged.end()) {
          const double thoughtMs = static_cast<double>(sent.ns - *lastReceived[mover]) / 1e6;
          chargeErrorMs.push_back(found->second - thoughtMs);
        }
      }
      if (ply == gamePlies[g]) break;  // the last move is not passed on
      if (next[other] >= stamps[other].size() || stamps[other][next[other]].sent)
        Fail(where + ": the other engine's timestamps do not show the move arriving");
      const Stamp& received = stamps[other][next[other]++];
      if (received.move != sent.move)
        Fail(where + ": \"" + sent.move + "\" was sent but \"" + received.move + "\" arrived");
      relayMs.push_back(static_cast<double>(received.ns - sent.ns) / 1e6);
      lastReceived[other] = received.ns;
    }
    ++gamesChecked;
  }
  if (next[0] != stamps[0].size() || next[1] != stamps[1].size())
    Fail("the timestamp files hold more moves than the games");

  int plies = 0;
  for (int n : gamePlies) plies += n;
  std::printf("relay-bench: %d games, %d plies, engine delay %d ms, Qt platform %s\n", gamesChecked, plies,
              options.delayMs, qPrintable(QGuiApplication::platformName()));
  std::map<std::string, int> reasonCounts;
  for (const std::string& reason : reasons) ++reasonCounts[reason];
  std::printf("games ended by:");
  for (const auto& [reason, count] : reasonCounts) std::printf(" %s (%d)", reason.c_str(), count);
  std::printf("\n");
  PrintFigures("move relay latency (engine wrote its move -> other engine has read it)", "ms", relayMs, 3);
  PrintFigures("clock charge error (time charged to the mover - engine's own thinking time)", "ms", chargeErrorMs,
               3);
  if (unattributed > 0)
    std::printf("  (%d plies left out: their clock drops could not be told apart)\n", unattributed);

  if (options.keep)
    std::printf("files kept in %s\n", folder.c_str());
  else
    std::filesystem::remove_all(folder);
  return 0;
}
