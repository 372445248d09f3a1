#pragma once
// The runner's command line: the engines and the run, in the option syntax
// engine testers' scripts already use, cutechess-cli's and fastchess's
// ("-engine name=A cmd=./a tc=10+0.1", "-each proto=uci", "-games 2 -rounds
// 4 -concurrency 2 ...", "-pgnout file=F nodes=true", "-report
// penta=true"). Every option is registered once, in one table that also
// gives the --help text. Parsing only: a bad command line comes back with a
// one-line error naming the option.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "live/address.h"
#include "match/adjudication.h"
#include "match/engine_config.h"
#include "match/openings.h"
#include "match/results.h"
#include "rules/fen.h"
#include "tournament/schedule.h"

struct OpeningsOption {
  std::string file;
  OpeningFormat format = OpeningFormat::Epd;
  OpeningOrder order = OpeningOrder::Sequential;
  int plies = kAllPlies;
  std::size_t start = 1;
};

struct ShardOption {
  int index = 0;  // 1 .. count
  int count = 0;  // 0: not sharded
};

// The PGN file and what its move comments carry besides the score, the
// depth and the time.
struct PgnOutOption {
  std::string file;             // empty: no PGN file
  bool append = true;           // false: the file starts empty (a resume keeps it)
  bool minimal = false;         // no move comments at all
  bool finishedOnly = false;    // "fi": games without a result are never written anyway
  bool nodes = false;           // n=
  bool seldepth = false;        // sd=
  bool nps = false;             // nps=
  bool timeLeft = false;        // tl=
  bool latency = false;         // latency=
  bool pv = false;              // pv="..."
  std::vector<std::string> matchLines;  // ECMAScript patterns: the engine's last matching line, line="..."
};

struct EpdOutOption {
  std::string file;  // empty: none
  bool append = true;
};

// Where the run's log goes: the protocol lines (level trace, or engine=true)
// and the warnings, with the time and the engine's name.
struct LogOption {
  enum class Level { Trace, Info, Warn, Err, Fatal };
  std::string file;  // empty: no log file
  Level level = Level::Warn;
  bool append = true;
  bool engine = false;  // the protocol lines whatever the level
};

// The form of the run's standard output.
enum class OutputFormat { Fastchess, Cutechess };

struct RunConfig {
  std::vector<EngineConfig> engines;
  TournamentKind tournament = TournamentKind::RoundRobin;
  int seeds = 1;  // a gauntlet's seeds: the first engines, each meeting every other
  int rounds = 1;
  int games = 1;
  bool swapColours = true;  // false (-noswap): every game of an encounter with the same colours
  bool reverse = false;     // the colours of every game the other way round
  int concurrency = 1;
  bool forceConcurrency = false;  // accepted: the concurrency is never capped
  std::optional<std::uint64_t> seed;
  int waitMs = 0;
  Variant variant = Variant::Standard;
  AdjudicationRules adjudication;
  std::optional<OpeningsOption> openings;
  int repeat = 1;
  PgnOutOption pgn;
  EpdOutOption epd;
  std::string event = "?";
  std::string site = "?";
  bool crc32 = false;  // print the PGN file's CRC-32 at the end
  bool recover = false;
  // How long an engine may take, in milliseconds: its start-up ("uciok",
  // xboard's features), a game's "ucinewgame" and "isready", xboard's
  // "ping" at a game's start. Past that it has failed to start.
  int startupMs = 10000;
  int ucinewgameMs = 10000;
  int pingMs = 10000;
  bool debug = false;
  LogOption log;
  bool testEnv = false;       // a warning and its details on one line
  bool checkMatePvs = false;  // replay the PVs of mate scores
  bool showLatency = false;   // a line per move with the engine's latency
  bool useAffinity = false;   // bind each game's engines to processors of their own
  std::vector<int> affinityCpus;  // the processors to use; empty: those the runner may use
  OutputFormat output = OutputFormat::Fastchess;
  bool reportPenta = true;    // figures from game pairs when the games come in pairs
  int ratingInterval = 0;
  int scoreInterval = 1;
  int autosaveInterval = 0;   // accepted: a result file is written once a second at most, and at the end
  std::optional<SprtParameters> sprt;
  std::string resultFile;
  ShardOption shard;
  bool resume = false;
  std::optional<live::ListenAddress> live;  // -live: where the run's page is served
  // The arguments as given, for the run's identity.
  std::vector<std::string> arguments;
};

// What "quorvel-cli stats" is asked: the figures of outcome counts given
// as single games or as game pairs (one of the two), with a test.
struct StatsRequest {
  std::optional<Wld> games;
  std::optional<Pentanomial> pairs;
  std::optional<SprtParameters> sprt;
  bool json = false;  // format=json: one JSON object instead of the lines
};

// What the command line asks for.
struct CommandLine {
  enum class Action { Run, Merge, Stats, Help, Version };
  Action action = Action::Run;
  RunConfig run;
  // merge: the result files to join, and where the joined PGN goes.
  std::vector<std::string> mergeFiles;
  std::string mergePgnOut;
  StatsRequest stats;
  // Empty when the command line is good; else one line naming the option.
  std::string error;
};

// Reads the arguments after the program's name. "-engine conf=NAME" reads
// the engine NAME from the engines file (-engines FILE, ./engines.json when
// not given), in cutechess-cli's form; the engine's own words win over it.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Reads a -variant value: the one place that knows the variants the runner
// plays: "standard", and "fischerandom" (or "chess960") for Chess960;
// false for any other.
bool ParseVariant(const std::string& text, Variant& variant);

// The -variant value of a variant: "standard" or "fischerandom".
const char* VariantName(Variant variant);

// The --help text: every option and engine key of the table, one line each
// (a long one goes on below it).
std::string HelpText();

// The run's fingerprint: the same for the same engines, schedule, openings
// and everything else that decides the games, whatever the concurrency,
// the shard, the output files or a resume.
std::string RunFingerprint(const RunConfig& run);
