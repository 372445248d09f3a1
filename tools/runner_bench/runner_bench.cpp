// runner-bench: what the runner costs, how quickly it relays moves, and how
// its relay compares with the floor of the machine and with other runners.
//
// Two modes.
//
// The default mode: the runner's cost. It runs the runner in this process,
// as build/quorvel-cli would with
//
//   -engine name=A cmd=fake-engine arg=--seed arg=1 ... -engine name=B ...
//   -each tc=60+1 [proto=uci] -games N -concurrency C -maxmoves M
//   -openings file=<N distinct positions> format=epd -pgnout games.pgn
//
// between two copies of the fake engine that move at once (seeded random
// legal moves, no delay), once per protocol (xboard with protocol 2
// features, UCI) and concurrency (1, 2 and 4), and prints for each
//
//   games per second;
//   the runner's own CPU time per move: user and system time of this
//     process (all its threads; the engines are processes of their own)
//     while the run lasts, divided by the plies played. Engine starts,
//     handshakes, shut-downs and the records are in it too; the same time
//     per game is shown beside it, for what a game costs whatever its length;
//   move relay latency: from the moment an engine has written its move line
//     to the moment the other engine has read that move (UCI: the
//     "position" line that ends with it), median, 90th and 99th percentile
//     over every relayed move;
//
// and, after the rows of a protocol, the same games played again through a
// bare relay (tools/bench_common/bare_relay.h: one thread per engine that
// reads a move and writes it on, nothing else) between two more copies of
// the engine: the floor of the relay on this machine. Then whether each
// goal is met. The figures never make the run fail.
//
// The tail mode (--tail): the relay's spread over long games, side by side
// with the bare relay and with other runners. Two UCI fake engines that
// think --delay ms per move (seeded random moves) play --games games in
// pairs from --games / 2 openings (each opening with both colour
// assignments), with no move limit unless --maxmoves gives one. Every runner
// plays with engines of its own: build/quorvel-cli beside this program, the
// bare relay (in this process, right after quorvel-cli, replaying
// quorvel-cli's games move for move: the same engines, positions and
// lengths), the same games through a bare relay scripted the plain way in
// Python (bare-relay.py beside this program, one thread with blocking line
// reads, run with python3 as a process of its own; left out when there is
// no python3), and each --peer as a process of its own. A run goes in
// rounds of one opening with both colours: in each round every runner plays
// its two games in turn, a fresh start of its engines each time, and each
// round begins with another runner, so that a change in the machine's load
// during the run falls on all of them alike (a row's figures are those of
// all its rounds). --runs runs show how much the load moves the figures.
// For every runner of every run it prints the games, the plies, the
// relayed moves and the relay's median, 90th and 99th percentile and
// maximum, and whether quorvel-cli's median, 90th and 99th percentile are
// each at or below those of the bare relay and of every peer of the same
// run, and by how many microseconds (the Python relay's figures are shown
// and compared as well: the bare relay in the form an engine tester would
// first script it).
//
// Each engine process writes a timestamp file of its own, named after the
// engine and its process id, even when games run side by side and when an
// engine stays at its table for several games (its file then holds them
// one after the other, each begun by a "game" line). Every game of a mode
// starts from an opening of its own or with other colours, so the two
// engines' stamps of one game are found by their moves: what one engine
// sent, the other received. The engines stamp "sent" just before their
// write and "received" just after their read, so an engine that loses its
// processor next to either makes a relay look longer than it was, never
// shorter; the same holds for every runner alike.
//
// Run it from the build tree, where it finds build/fake-engine and
// build/quorvel-cli beside it:
//
//   build/runner-bench
//   build/runner-bench --tail --peer fastchess=/path/to/fastchess
//       --peer cutechess=/path/to/cutechess-cli          (one line)
//
// Options:
//   --games N        games per row (default 40; --tail: 8, an even number)
//   --maxmoves N     a draw after N moves of each side (default 60; --tail:
//                    none, 0 for none)
//   --concurrency L  the concurrencies, comma-separated (default 1,2,4)
//   --protocol P     xboard, uci or both (default both)
//   --tail           the tail mode
//   --delay MS       --tail: the engines' thinking time per move (default 2)
//   --runs N         --tail: how many times every runner plays (default 3)
//   --affinity CPU   --tail: every runner's engines bound to processor CPU,
//                    each runner as it can: quorvel-cli and fastchess with
//                    their -use-affinity, the bare relays' engines at their
//                    start, cutechess-cli (which has no such option) as a
//                    whole process, its engines inheriting the binding
//   --peer NAME=PATH --tail: another runner, fastchess or cutechess (its
//                    command line form follows NAME), or another build of
//                    quorvel-cli named quorvel-SOMETHING (say, the one before
//                    a change), run as PATH; repeatable
//   --cli PATH       --tail: quorvel-cli (default: quorvel-cli beside this program)
//   --engine PATH    the fake engine (default: fake-engine beside this program)
//   --keep           keep the working folder (games, timestamps, output)
//   --viewers N      the viewers of the live page's rows (default 20; 0: no
//                    such rows)
//
// The live page's rows play the same games at concurrency 1 three ways:
// without a page, with -live and no viewer, and with -live and N viewers
// reading its event stream from a process of their own; the three rows are
// played in turn three times and compared by their medians. Each row
// plays at least 1,500 games (more with --games), some ten seconds, so that
// what is measured is the cost of watching a run, not of the viewers'
// arrival at its start. N viewers may cost the runner at most 10 % of its
// CPU per move and of its relay median; the page's own cost against no
// page is shown too.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "cli/runner.h"
#include "live/json.h"
#include "match/openings.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "rules/fen.h"
#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/movegen.h"
#include "rules/position.h"
#include "tools/bench_common/bare_relay.h"
#include "tools/bench_common/stamps.h"

namespace {

// The goals of the default mode.
constexpr double kCpuPerMoveGoalUs = 30.0;
constexpr double kRelayMedianGoalMs = 0.25;

// The plies of each opening: enough for thousands of different positions.
constexpr int kOpeningPlies = 6;
// The features of the xboard engines: what a current engine asks for.
constexpr const char* kXboardFeatures = "ping=1 setboard=1 usermove=1";
// The time controls: far more than any game here needs.
constexpr const char* kThroughputControl = "60+1";
constexpr const char* kThroughputLevel = "0 1 1";
constexpr const char* kTailControl = "3600+1";
// A bare game whose engines stay silent this long has gone wrong.
constexpr int kBareStallMs = 10000;
// A runner's process that has not finished after this long has gone wrong.
constexpr auto kRunnerDeadline = std::chrono::hours(2);

struct Peer {
  std::string name;  // fastchess or cutechess
  std::string path;
};

struct Options {
  int games = 40;
  int maxMoves = 60;
  bool gamesGiven = false;
  bool maxMovesGiven = false;
  std::vector<int> concurrencies = {1, 2, 4};
  std::vector<bool> uci = {false, true};
  bool tail = false;
  int delayMs = 2;
  int runs = 3;
  int affinityCpu = -1;  // --tail: the processor every runner's engines are bound to; -1: none
  std::vector<Peer> peers;
  std::string cli;
  std::string engine;
  bool keep = false;
  int viewers = 20;
};

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "runner-bench: %s\n", text.c_str());
  std::exit(1);
}

int IntArgument(const std::string& flag, const std::string& text, int least) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || value < least || value > 100000) Fail("bad value for " + flag + ": " + text);
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + flag);
      return argv[++i];
    };
    if (flag == "--games") {
      options.games = IntArgument(flag, value(), 1);
      options.gamesGiven = true;
    } else if (flag == "--maxmoves") {
      options.maxMoves = IntArgument(flag, value(), 0);
      options.maxMovesGiven = true;
    } else if (flag == "--concurrency") {
      options.concurrencies.clear();
      std::istringstream list(value());
      for (std::string item; std::getline(list, item, ',');) options.concurrencies.push_back(IntArgument(flag, item, 1));
    } else if (flag == "--protocol") {
      const std::string protocol = value();
      if (protocol == "xboard") options.uci = {false};
      else if (protocol == "uci") options.uci = {true};
      else if (protocol == "both") options.uci = {false, true};
      else Fail("--protocol takes xboard, uci or both");
    } else if (flag == "--tail") {
      options.tail = true;
    } else if (flag == "--delay") {
      options.delayMs = IntArgument(flag, value(), 0);
    } else if (flag == "--runs") {
      options.runs = IntArgument(flag, value(), 1);
    } else if (flag == "--affinity") {
      options.affinityCpu = IntArgument(flag, value(), 0);
    } else if (flag == "--peer") {
      const std::string text = value();
      const std::size_t equals = text.find('=');
      if (equals == std::string::npos || equals + 1 == text.size()) Fail("--peer takes NAME=PATH");
      Peer peer{text.substr(0, equals), text.substr(equals + 1)};
      if (peer.name == "quorvel-cli" || (peer.name != "fastchess" && peer.name != "cutechess" &&
                                         peer.name.rfind("quorvel-", 0) != 0))
        Fail("--peer knows the command lines of fastchess, cutechess and other builds of quorvel-cli "
             "(quorvel-NAME), not " + peer.name);
      for (const Peer& other : options.peers)
        if (other.name == peer.name) Fail("--peer " + peer.name + " is given twice");
      options.peers.push_back(peer);
    } else if (flag == "--cli") {
      options.cli = value();
    } else if (flag == "--engine") {
      options.engine = value();
    } else if (flag == "--viewers") {
      options.viewers = IntArgument(flag, value(), 0);
    } else if (flag == "--keep") {
      options.keep = true;
    } else {
      Fail("unknown option " + flag + " (see the comment at the top of runner_bench.cpp)");
    }
  }
  if (options.tail) {
    if (!options.gamesGiven) options.games = 8;
    if (!options.maxMovesGiven) options.maxMoves = 0;
    if (options.games % 2 != 0) Fail("--tail plays its games in pairs: --games must be even");
  } else if (options.maxMoves == 0) {
    Fail("--maxmoves 0 is for --tail");
  }
  return options;
}

// count different positions, each kOpeningPlies random legal plies from
// the initial one with the game still going, as EPD lines.
std::string MakeOpenings(int count) {
  std::mt19937 random(12345);
  std::set<std::string> seen;
  std::string text;
  for (int attempt = 0; static_cast<int>(seen.size()) < count; ++attempt) {
    if (attempt > count * 100) Fail("cannot find enough different openings");
    Position position;
    GameHistory history;
    SetupPosition(position, history, InitialFen);
    bool going = true;
    for (int ply = 0; ply < kOpeningPlies && going; ++ply) {
      const std::vector<Move> legal = LegalMoves(position);
      if (legal.empty()) {
        going = false;
        break;
      }
      char buffer[16] = {};
      MoveToCoordinates(legal[std::uniform_int_distribution<std::size_t>(0, legal.size() - 1)(random)], buffer);
      const MoveVerdict verdict = PlayMoveText(position, history, buffer, sizeof buffer);
      going = verdict && !verdict.end;
    }
    if (!going) continue;
    const std::string epd = WriteEpd(position, HalfmoveClock(history), FullmoveNumber(history));
    if (seen.insert(epd).second) text += epd + "\n";
  }
  return text;
}

// Writes count openings to path and returns their FENs as a runner reads
// them from there.
std::vector<std::string> WriteOpenings(const std::string& path, int count) {
  std::ofstream(path) << MakeOpenings(count);
  const LoadedOpenings loaded = LoadOpenings(path, OpeningFormat::Epd);
  if (!loaded) Fail("the openings: " + OpeningsErrorText(loaded.error));
  std::vector<std::string> fens;
  for (std::size_t i = 0; i < loaded.openings.size(); ++i) fens.push_back(loaded.openings[i].fen);
  return fens;
}

// The index of the first of fens from which every move is legal; -1 for
// none.
int OpeningOf(const std::vector<std::string>& fens, const std::vector<std::string>& moves) {
  for (std::size_t i = 0; i < fens.size(); ++i) {
    Position position;
    GameHistory history;
    if (!ReadFen(fens[i], position, history, Variant::Standard)) continue;
    bool legal = true;
    for (const std::string& move : moves) {
      char buffer[16] = {};
      std::strncpy(buffer, move.c_str(), sizeof buffer - 1);
      if (!PlayMoveText(position, history, buffer, sizeof buffer)) {
        legal = false;
        break;
      }
    }
    if (legal) return static_cast<int>(i);
  }
  return -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of the two engines; their stamp files begin with them.
const char* const kEngineNames[2] = {"A", "B"};

// The fake engine's arguments for engine i (0 or 1), its program first,
// stamping into folder.
std::vector<std::string> EngineArguments(const std::string& engine, int i, bool uci, int delayMs,
                                         const std::string& folder) {
  std::vector<std::string> arguments = {engine, "--seed", std::to_string(i + 1), "--timestamp-file",
                                        folder + "/" + kEngineNames[i] + "-%p.stamps"};
  if (delayMs > 0) arguments.insert(arguments.end(), {"--delay", std::to_string(delayMs)});
  if (uci)
    arguments.insert(arguments.end(), {"--protocol", "uci"});
  else
    arguments.insert(arguments.end(), {"--features", kXboardFeatures});
  return arguments;
}

// What came of one runner's games.
struct Played {
  std::vector<PairedGame> games;
  int plies = 0;     // moves written by the engines
  int unpaired = 0;  // engines' games whose opponent was not found
  Figures relay;
};

// The games whose stamps are in folder.
Played ReadGames(const std::string& folder) {
  std::vector<EngineGame> engines;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::vector<std::vector<Stamp>> games;
    std::string error;
    if (!ReadStampGames(entry.path().string(), games, error)) Fail(error);
    for (std::vector<Stamp>& stamps : games) engines.push_back({entry.path().string(), std::move(stamps)});
  }
  Played played;
  std::string error;
  if (!PairGames(engines, played.games, played.unpaired, error)) Fail(error);
  for (const EngineGame& engine : engines)
    for (const Stamp& stamp : engine.stamps) played.plies += stamp.sent ? 1 : 0;
  played.relay = Summarize(RelaysOf(played.games));
  return played;
}

// The engine (0 or 1) whose stamps are in file.
int EngineOfFile(const std::string& file) {
  return std::filesystem::path(file).filename().string().rfind(std::string(kEngineNames[0]) + "-", 0) == 0 ? 0 : 1;
}

// The replay of a played game (its number counted from 1, for the
// message when no opening fits it): the same first mover, start and length.
BareRelay::Game ReplayOf(const PairedGame& game, int number, const std::vector<std::string>& fens) {
  const int opening = OpeningOf(fens, game.moves);
  if (opening < 0) Fail("bare relay: no opening fits the moves of game " + std::to_string(number));
  BareRelay::Game replay;
  replay.first = EngineOfFile(game.firstFile);
  replay.plies = static_cast<int>(game.moves.size());
  replay.startFen = fens[static_cast<std::size_t>(opening)];
  replay.xboardLevel = kThroughputLevel;
  return replay;
}

// Plays games again through a bare relay between two new copies of the
// engines, stamping into folder: the same first mover, start and length.
Played PlayBare(const std::vector<PairedGame>& games, const std::vector<std::string>& fens, const std::string& engine,
                bool uci, int delayMs, const std::string& folder, const std::vector<int>& cpus = {}) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> arguments[2];
  for (int i : {0, 1}) arguments[i] = EngineArguments(engine, i, uci, delayMs, folder);
  BareRelay bare;
  std::string error;
  if (!bare.Start(arguments, uci ? BareRelay::Dialect::Uci : BareRelay::Dialect::Xboard, kBareStallMs, error, cpus))
    Fail("bare relay: " + error);
  int number = 0;
  for (const PairedGame& game : games) {
    const BareRelay::Game replay = ReplayOf(game, ++number, fens);
    if (!bare.PlayGame(replay, kBareStallMs))
      Fail("bare relay: game " + std::to_string(number) + " stopped after " + std::to_string(bare.PliesRead()) +
           " of its " + std::to_string(replay.plies) + " plies");
  }
  bare.Finish();
  return ReadGames(folder);
}

// --- The default mode ---

struct Row {
  std::string protocol;
  int concurrency = 0;
  int games = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  Played played;
};

Row RunRow(const Options& options, const std::string& engine, bool uci, int concurrency, const std::string& folder,
           const std::string& openings, const std::vector<std::string>& extraArguments = {}) {
  const std::string stamps = folder + "/stamps";
  std::filesystem::create_directories(stamps);

  std::vector<std::string> arguments;
  for (int i : {0, 1}) {
    const std::vector<std::string> engineArguments = EngineArguments(engine, i, uci, 0, stamps);
    arguments.insert(arguments.end(), {"-engine", std::string("name=") + kEngineNames[i], "cmd=" + engine});
    for (std::size_t a = 1; a < engineArguments.size(); ++a) arguments.push_back("arg=" + engineArguments[a]);
  }
  arguments.insert(arguments.end(), {"-each", std::string("tc=") + kThroughputControl,
                                     uci ? "proto=uci" : "proto=xboard", "-games", std::to_string(options.games),
                                     "-concurrency", std::to_string(concurrency), "-maxmoves",
                                     std::to_string(options.maxMoves), "-openings", "file=" + openings,
                                     "format=epd", "-pgnout", folder + "/games.pgn"});
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  const CommandLine line = ParseCommandLine(arguments);
  if (!line.error.empty()) Fail("the runner's command line: " + line.error);

  const std::string outPath = folder + "/out.txt", errPath = folder + "/err.txt";
  std::FILE* out = std::fopen(outPath.c_str(), "w");
  std::FILE* err = std::fopen(errPath.c_str(), "w");
  if (!out || !err) Fail("cannot write in " + folder);
  Row row;
  row.protocol = uci ? "uci" : "xboard";
  row.concurrency = concurrency;
  int status = 0;
  {
    Runner runner(line.run, out, err);
    const double cpuBefore = CpuSeconds();
    const auto before = std::chrono::steady_clock::now();
    status = runner.Run();
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    row.cpuSeconds = CpuSeconds() - cpuBefore;
  }
  std::fclose(out);
  std::fclose(err);
  if (status != 0) Fail("the runner ended with status " + std::to_string(status) + ":\n" + ReadWhole(errPath));
  const std::string events = ReadWhole(outPath);
  for (std::size_t at = events.find("Finished game "); at != std::string::npos;
       at = events.find("Finished game ", at + 1))
    ++row.games;
  if (row.games != options.games)
    Fail(row.protocol + ": " + std::to_string(row.games) + " of " + std::to_string(options.games) +
         " games finished:\n" + events + ReadWhole(errPath));
  row.played = ReadGames(stamps);
  return row;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

// A loopback port that was free a moment ago.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    Fail("cannot find a free port");
  close(fd);
  return ntohs(address.sin_port);
}

// count viewers of the page at port, in a process of their own so that
// their reading is not the runner's CPU: each connects as soon as the page
// is served, reads its event stream until the run ends it, and the
// process's exit status is the number of streams that were served.
pid_t StartViewers(int port, int count) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) Fail("cannot start the viewers");
  if (pid > 0) return pid;
  std::vector<pollfd> streams;
  std::vector<std::string> heads(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    for (;;) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) _exit(0);
        streams.push_back({fd, POLLIN, 0});
        break;
      }
      close(fd);
      // Not served yet: the runner is still reading its openings.
      usleep(1000);
    }
  }
  int served = 0;
  std::size_t open = streams.size();
  char buffer[65536];
  while (open > 0 && poll(streams.data(), streams.size(), -1) > 0) {
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(streams[i].fd);
        streams[i].fd = -1;
        --open;
        continue;
      }
      if (heads[i].size() < 12) {
        heads[i].append(buffer, static_cast<std::size_t>(std::min<ssize_t>(got, 12)));
        if (heads[i].rfind("HTTP/1.1 200", 0) == 0) ++served;
      }
    }
  }
  _exit(served);
}

constexpr int kLiveGames = 1500;

// The live page's rows: the same games without a page, with the page and
// no viewer, and with the page and options.viewers viewers, at concurrency
// 1 for each protocol. The goal compares the viewers' row with the page's
// row without them; the page's own cost is shown beside it.
void LiveRows(Options options, const std::string& engine, const std::string& folder) {
  if (options.viewers == 0) return;
  options.games = std::max(options.games, kLiveGames);
  std::printf("live page: %d games without a page, with -live, and with -live and %d viewers, concurrency 1\n",
              options.games, options.viewers);
  std::printf("%-8s %-14s %7s %9s %12s %14s %12s\n", "protocol", "page", "plies", "games/s", "CPU/move us",
              "relay median", "relay p99");
  const auto print = [](const Row& row, const std::string& page) {
    std::printf("%-8s %-14s %7d %9.1f %12.1f %11.3f ms %9.3f ms\n", row.protocol.c_str(), page.c_str(),
                row.played.plies, row.games / row.seconds, row.cpuSeconds * 1e6 / std::max(row.played.plies, 1),
                row.played.relay.median, row.played.relay.p99);
    std::fflush(stdout);
  };
  const auto cpuPerMove = [](const Row& row) { return row.cpuSeconds / std::max(row.played.plies, 1); };
  for (bool uci : options.uci) {
    const std::string name = uci ? "uci" : "xboard";
    const std::string openings = folder + "/live-" + name + "-openings.epd";
    WriteOpenings(openings, options.games);
    // The three rows are played in turn three times, and each compared by
    // its median: on a small machine one row's figures move by a fifth from
    // one minute to the next, more than the goal's margin.
    constexpr int kRounds = 3;
    std::vector<double> noneCpu, pageCpu, watchedCpu, noneRelay, pageRelay, watchedRelay;
    int served = options.viewers;
    for (int round = 1; round <= kRounds; ++round) {
      const std::string suffix = "-" + name + "-" + std::to_string(round);
      const Row none = RunRow(options, engine, uci, 1, folder + "/live-none" + suffix, openings);
      print(none, "none");
      std::vector<std::string> live = {"-live", "127.0.0.1:0"};
      const Row page = RunRow(options, engine, uci, 1, folder + "/live-page" + suffix, openings, live);
      print(page, "no viewer");
      const int port = FreePort();
      const pid_t viewers = StartViewers(port, options.viewers);
      live.back() = "127.0.0.1:" + std::to_string(port);
      const Row watched = RunRow(options, engine, uci, 1, folder + "/live-viewers" + suffix, openings, live);
      int status = 0;
      waitpid(viewers, &status, 0);
      const int connected = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      served = std::min(served, connected);
      print(watched, std::to_string(connected) + " viewers");
      noneCpu.push_back(cpuPerMove(none));
      pageCpu.push_back(cpuPerMove(page));
      watchedCpu.push_back(cpuPerMove(watched));
      noneRelay.push_back(none.played.relay.median);
      pageRelay.push_back(page.played.relay.median);
      watchedRelay.push_back(watched.played.relay.median);
    }
    const auto median = [](std::vector<double> values) {
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    const double cpuRatio = median(watchedCpu) / median(pageCpu);
    const double relayRatio = median(watchedRelay) / median(pageRelay);
    std::printf("  %s: medians of %d rounds: CPU per move none %.1f us, no viewer %.1f us, %d viewers %.1f us\n",
                name.c_str(), kRounds, median(noneCpu) * 1e6, median(pageCpu) * 1e6, options.viewers,
                median(watchedCpu) * 1e6);
    std::printf("  %s: %d viewers against no viewer: CPU per move %+.1f %%, relay median %+.1f %% "
                "(goal: within 10 %%): %s\n",
                name.c_str(), options.viewers, (cpuRatio - 1) * 100, (relayRatio - 1) * 100,
                Verdict(cpuRatio <= 1.10 && relayRatio <= 1.10 && served == options.viewers));
    std::printf("  %s: the page itself against no page: CPU per move %+.1f %%, relay median %+.1f %%\n", name.c_str(),
                (median(pageCpu) / median(noneCpu) - 1) * 100, (median(pageRelay) / median(noneRelay) - 1) * 100);
  }
}

void PrintUnpaired(int unpaired) {
  if (unpaired > 0) std::printf("  (%d engines' games left out: no opponent found)", unpaired);
}

int RunThroughput(const Options& options, const std::string& engine, const std::string& folder) {
  std::printf("runner-bench: %d games per row between two fake engines that move at once, -maxmoves %d\n",
              options.games, options.maxMoves);
  std::printf("%-8s %4s %7s %9s %12s %12s %10s %10s %10s\n", "protocol", "conc", "plies", "games/s", "CPU/move us",
              "CPU/game ms", "relay p50", "p90", "p99");
  std::vector<Row> rows;
  for (bool uci : options.uci) {
    const std::string protocol = uci ? "uci" : "xboard";
    const std::string openings = folder + "/" + protocol + "-openings.epd";
    const std::vector<std::string> fens = WriteOpenings(openings, options.games);
    const Row* replayed = nullptr;
    std::vector<Row> protocolRows;
    for (int concurrency : options.concurrencies) {
      const std::string rowFolder = folder + "/" + protocol + "-" + std::to_string(concurrency);
      protocolRows.push_back(RunRow(options, engine, uci, concurrency, rowFolder, openings));
      const Row& row = protocolRows.back();
      std::printf("%-8s %4d %7d %9.1f %12.1f %12.2f %7.3f ms %7.3f ms %7.3f ms", row.protocol.c_str(),
                  row.concurrency, row.played.plies, row.games / row.seconds,
                  row.cpuSeconds * 1e6 / std::max(row.played.plies, 1), row.cpuSeconds * 1e3 / row.games,
                  row.played.relay.median, row.played.relay.p90, row.played.relay.p99);
      PrintUnpaired(row.played.unpaired);
      std::printf("\n");
      std::fflush(stdout);
    }
    // The floor: the games of one game at a time (or of the first row)
    // again through the bare relay.
    replayed = &protocolRows.front();
    for (const Row& row : protocolRows)
      if (row.concurrency == 1 && replayed->concurrency != 1) replayed = &row;
    const Played bare =
        PlayBare(replayed->played.games, fens, engine, uci, 0, folder + "/" + protocol + "-bare");
    std::printf("%-8s %4s %7d %9s %12s %12s %7.3f ms %7.3f ms %7.3f ms", "bare", "-", bare.plies, "-", "-", "-",
                bare.relay.median, bare.relay.p90, bare.relay.p99);
    PrintUnpaired(bare.unpaired);
    std::printf("  (the games of %s at concurrency %d)\n", protocol.c_str(), replayed->concurrency);
    std::fflush(stdout);
    rows.insert(rows.end(), protocolRows.begin(), protocolRows.end());
  }

  LiveRows(options, engine, folder);

  std::printf("goals:\n");
  for (const Row& row : rows) {
    const double cpu = row.cpuSeconds * 1e6 / std::max(row.played.plies, 1);
    std::printf("  %s, concurrency %d: runner's CPU per move <= %.0f us (%.1f us): %s\n", row.protocol.c_str(),
                row.concurrency, kCpuPerMoveGoalUs, cpu, Verdict(cpu <= kCpuPerMoveGoalUs));
    if (row.concurrency == 1)
      std::printf("  %s, concurrency 1: relay median <= %.2f ms (%.3f ms): %s\n", row.protocol.c_str(),
                  kRelayMedianGoalMs, row.played.relay.median, Verdict(row.played.relay.median <= kRelayMedianGoalMs));
  }
  std::printf("  the relay's tail against the bare relay and other runners: build/runner-bench --tail\n");
  return 0;
}

// --- The tail mode ---

// Whether program is found, executable, in a folder of PATH.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// One runner of the tail mode.
struct Contender {
  std::string name;  // quorvel-cli, bare, fastchess, cutechess
  std::string path;
};

// A runner's command line for the tail mode's games between the engines
// whose arguments are given, in the form of the runner named.
std::vector<std::string> TailCommand(const Contender& runner, const std::vector<std::string> engines[2],
                                     const Options& options, const std::string& openings, const std::string& pgn) {
  std::vector<std::string> line = {runner.path};
  const std::string control = kTailControl;
  const std::string games = std::to_string(options.games);
  for (int i : {0, 1}) {
    line.insert(line.end(), {"-engine", std::string("name=") + kEngineNames[i], "cmd=" + engines[i].front()});
    if (runner.name == "fastchess") {
      // One word with the arguments, split at blanks.
      std::string words;
      for (std::size_t a = 1; a < engines[i].size(); ++a) words += (a > 1 ? " " : "") + engines[i][a];
      line.push_back("args=" + words);
    } else {
      for (std::size_t a = 1; a < engines[i].size(); ++a) line.push_back("arg=" + engines[i][a]);
    }
  }
  line.insert(line.end(), {"-each", "proto=uci", "tc=" + control});
  if (runner.name == "fastchess") {
    // Rounds of two games, each round from an opening of its own.
    line.insert(line.end(), {"-rounds", std::to_string(options.games / 2), "-games", "2", "-openings",
                             "file=" + openings, "format=epd", "order=sequential", "-pgnout", "file=" + pgn});
  } else {
    line.insert(line.end(), {"-games", games, "-repeat", "-openings", "file=" + openings, "format=epd",
                             "order=sequential", "-pgnout", pgn});
  }
  if (options.maxMoves > 0) line.insert(line.end(), {"-maxmoves", std::to_string(options.maxMoves)});
  if (options.affinityCpu >= 0 && runner.name != "cutechess")
    line.insert(line.end(), {"-use-affinity", std::to_string(options.affinityCpu)});
  return line;
}

// Runs command in folder, its output and errors to files there, until it
// ends; fails when it does not end well.
void RunProcess(const std::vector<std::string>& command, const std::string& folder, const std::vector<int>& cpus = {}) {
  const std::string outPath = folder + "/out.txt", errPath = folder + "/err.txt";
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) Fail("cannot write in " + folder);
  SpawnRequest request;
  request.file = command.front();
  request.arguments = command;
  request.folder = folder;
  request.stdinFd = in;
  request.stdoutFd = out;
  request.stderrFd = err;
  request.cpus = cpus;
  ProcessInfo process;
  const bool started = SpawnProcess(request, process);
  const int startError = errno;
  close(in);
  close(out);
  close(err);
  if (!started) Fail(command.front() + ": " + std::strerror(startError));
  const auto deadline = std::chrono::steady_clock::now() + kRunnerDeadline;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(process.pid, &status, WNOHANG);
    if (done == process.pid) break;
    if (done < 0 && errno != EINTR) Fail("cannot wait for " + command.front());
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-process.pid, SIGKILL);
      waitpid(process.pid, &status, 0);
      Fail(command.front() + " did not finish in time; see " + folder);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(command.front() + " " + ExitStatusText(status) + ":\n" + ReadWhole(errPath) + ReadWhole(outPath));
}

// Plays games again through the plain bare relay (script, run with python3
// as a process of its own) between two new copies of the engines, stamping
// into folder: the same replays as PlayBare's.
Played PlayScriptRelay(const std::vector<PairedGame>& games, const std::vector<std::string>& fens,
                       const std::string& engine, int delayMs, const std::string& script, const std::string& folder,
                       const std::vector<int>& cpus) {
  const std::string stamps = folder + "/stamps";
  std::filesystem::create_directories(stamps);
  std::string plan;
  live::JsonWriter json(plan);
  json.BeginObject().Key("engines").BeginArray();
  for (int i : {0, 1}) {
    json.BeginArray();
    for (const std::string& argument : EngineArguments(engine, i, true, delayMs, stamps)) json.String(argument);
    json.EndArray();
  }
  json.EndArray().Key("cpus").BeginArray();
  for (int cpu : cpus) json.Int(cpu);
  json.EndArray().Key("games").BeginArray();
  int number = 0;
  for (const PairedGame& game : games) {
    const BareRelay::Game replay = ReplayOf(game, ++number, fens);
    json.BeginObject().Key("first").Int(replay.first).Key("plies").Int(replay.plies);
    json.Key("fen").String(replay.startFen).Key("go").String(replay.uciGo).EndObject();
  }
  json.EndArray().EndObject();
  const std::string planPath = folder + "/games.json";
  std::ofstream(planPath) << plan << '\n';
  RunProcess({"/usr/bin/env", "python3", script, planPath}, folder);
  return ReadGames(stamps);
}

struct TailRow {
  std::string runner;
  Played played;
};

void PrintTailRow(const TailRow& row) {
  std::size_t relays = row.played.relay.count;
  std::printf("  %-12s %5zu %7d %7zu %8.3f %8.3f %8.3f %8.3f", row.runner.c_str(), row.played.games.size(),
              row.played.plies, relays, row.played.relay.median, row.played.relay.p90, row.played.relay.p99,
              row.played.relay.max);
  PrintUnpaired(row.played.unpaired);
  std::printf("\n");
  std::fflush(stdout);
}

// Adds what was played in a round to a runner's games of the run.
void AddRound(Played& into, Played&& round) {
  for (PairedGame& game : round.games) into.games.push_back(std::move(game));
  into.plies += round.plies;
  into.unpaired += round.unpaired;
}

int RunTail(const Options& options, const std::string& engine, const std::string& cli, const std::string& relayScript,
            const std::string& folder) {
  const int rounds = options.games / 2;
  const std::vector<std::string> fens = WriteOpenings(folder + "/openings.epd", rounds);
  // A round plays one opening with both colours; each has a file of its own.
  std::vector<std::string> roundOpenings;
  {
    std::ifstream all(folder + "/openings.epd");
    std::string line;
    while (std::getline(all, line)) {
      roundOpenings.push_back(folder + "/opening-" + std::to_string(roundOpenings.size() + 1) + ".epd");
      std::ofstream(roundOpenings.back()) << line << '\n';
    }
  }
  if (static_cast<int>(roundOpenings.size()) != rounds) Fail("the openings: too few for " + std::to_string(rounds));
  Options roundOptions = options;
  roundOptions.games = 2;
  // The bare relays replay quorvel-cli's games right after it: the three
  // take one place in a round's order.
  std::vector<Contender> contenders = {{"quorvel-cli", cli}};
  for (const Peer& peer : options.peers) contenders.push_back({peer.name, peer.path});
  std::vector<int> cpus;
  if (options.affinityCpu >= 0) cpus = {options.affinityCpu};

  std::printf("runner-bench --tail: %d games per runner and run (%d openings, both colours), UCI fake engines "
              "thinking %d ms a move, %s, tc=%s, %d runs%s\n",
              options.games, rounds, options.delayMs,
              options.maxMoves > 0 ? ("-maxmoves " + std::to_string(options.maxMoves)).c_str() : "no move limit",
              kTailControl, options.runs,
              options.affinityCpu >= 0 ? (", every runner's engines on processor " + std::to_string(options.affinityCpu)).c_str()
                                       : "");
  std::printf("relay: engine wrote its move -> the other engine has read it, in ms\n");

  std::vector<std::vector<TailRow>> runs;
  for (int run = 0; run < options.runs; ++run) {
    std::printf("run %d of %d (machine load before it: %s)\n", run + 1, options.runs,
                ReadWhole("/proc/loadavg").substr(0, 14).c_str());
    std::printf("  %-12s %5s %7s %7s %8s %8s %8s %8s\n", "runner", "games", "plies", "relays", "p50", "p90", "p99",
                "max");
    std::vector<TailRow> rows = {{"quorvel-cli", {}}, {"bare relay", {}}};
    if (!relayScript.empty()) rows.push_back({"python relay", {}});
    for (const Contender& peer : contenders)
      if (peer.name != "quorvel-cli") rows.push_back({peer.name, {}});
    const auto rowOf = [&rows](const std::string& name) -> Played& {
      for (TailRow& row : rows)
        if (row.runner == name) return row.played;
      Fail("no row for " + name);
    };
    for (int round = 0; round < rounds; ++round) {
      const std::string prefix = folder + "/run" + std::to_string(run + 1) + "-round" + std::to_string(round + 1);
      const std::vector<std::string> fen = {fens[static_cast<std::size_t>(round)]};
      // Each round starts with another runner, so that none always comes first.
      for (std::size_t k = 0; k < contenders.size(); ++k) {
        const Contender& runner = contenders[(k + static_cast<std::size_t>(run + round)) % contenders.size()];
        const std::string runFolder = prefix + "-" + runner.name;
        const std::string stamps = runFolder + "/stamps";
        std::filesystem::create_directories(stamps);
        std::vector<std::string> engines[2];
        for (int i : {0, 1}) engines[i] = EngineArguments(engine, i, true, options.delayMs, stamps);
        // A runner without an option to bind its engines is bound itself.
        std::vector<int> wholeProcess;
        if (options.affinityCpu >= 0 && runner.name == "cutechess") wholeProcess = {options.affinityCpu};
        RunProcess(TailCommand(runner, engines, roundOptions, roundOpenings[static_cast<std::size_t>(round)],
                               runFolder + "/games.pgn"),
                   runFolder, wholeProcess);
        Played played = ReadGames(stamps);
        if (runner.name == "quorvel-cli") {
          // The floor, at once: the same games through the bare relays.
          const std::vector<PairedGame> games = played.games;
          AddRound(rowOf("quorvel-cli"), std::move(played));
          AddRound(rowOf("bare relay"), PlayBare(games, fen, engine, true, options.delayMs, prefix + "-bare", cpus));
          if (!relayScript.empty())
            AddRound(rowOf("python relay"), PlayScriptRelay(games, fen, engine, options.delayMs, relayScript,
                                                            prefix + "-python", cpus));
        } else {
          AddRound(rowOf(runner.name), std::move(played));
        }
      }
    }
    for (TailRow& row : rows) {
      row.played.relay = Summarize(RelaysOf(row.played.games));
      PrintTailRow(row);
    }
    runs.push_back(rows);
  }

  std::printf("goals: quorvel-cli's p50, p90 and p99 each at or below the bare relay's and every peer's of the "
              "same run\n");
  int met = 0;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const TailRow* own = nullptr;
    for (const TailRow& row : runs[run])
      if (row.runner == "quorvel-cli") own = &row;
    bool all = true;
    for (const TailRow& row : runs[run]) {
      if (&row == own) continue;
      const Figures& a = own->played.relay;
      const Figures& b = row.played.relay;
      const bool p50 = a.median <= b.median, p90 = a.p90 <= b.p90, p99 = a.p99 <= b.p99;
      // The distance beside the verdict: a miss by a few microseconds is
      // not one by a millisecond.
      std::printf("  run %zu, against %-13s p50 %s (%+.0f us), p90 %s (%+.0f us), p99 %s (%+.0f us)\n", run + 1,
                  (row.runner + ":").c_str(), Verdict(p50), (a.median - b.median) * 1000, Verdict(p90),
                  (a.p90 - b.p90) * 1000, Verdict(p99), (a.p99 - b.p99) * 1000);
      all = all && p50 && p90 && p99;
    }
    met += all ? 1 : 0;
  }
  std::printf("  all met in %d of %zu runs\n", met, runs.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  IgnoreSigpipe();

  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string here = std::filesystem::path(self).parent_path().string();
  const std::string engine = options.engine.empty() ? here + "/fake-engine" : options.engine;
  if (access(engine.c_str(), X_OK) != 0) Fail("no fake engine at " + engine + " (build the fake-engine target)");
  const std::string cli = options.cli.empty() ? here + "/quorvel-cli" : options.cli;
  if (options.tail && access(cli.c_str(), X_OK) != 0) Fail("no quorvel-cli at " + cli + " (build the quorvel-cli target)");
  for (const Peer& peer : options.peers)
    if (access(peer.path.c_str(), X_OK) != 0) Fail("no " + peer.name + " at " + peer.path);

  char pattern[] = "/tmp/runner-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) Fail("cannot make a working folder");
  const std::string folder = made;

  std::string relayScript;
  if (options.tail) {
    relayScript = here + "/bare-relay.py";
    if (!OnPath("python3") || access(relayScript.c_str(), R_OK) != 0) {
      std::printf("no python3 or no %s: the Python relay is left out\n", relayScript.c_str());
      relayScript.clear();
    }
  }
  const int status =
      options.tail ? RunTail(options, engine, cli, relayScript, folder) : RunThroughput(options, engine, folder);

  if (options.keep)
    std::printf("files kept in %s\n", folder.c_str());
  else
    std::filesystem::remove_all(folder);
  return status;
}
