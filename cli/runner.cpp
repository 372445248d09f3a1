#include "cli/runner.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sched.h>
#include <thread>

#include "cli/crc32.h"
#include "cli/live_feed.h"
#include "cli/records.h"
#include "live/figures.h"
#include "match/openings.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "rules/chess960.h"
#include "tournament/schedule.h"

namespace {

// A new run's id: random, so that two runs of one command line differ.
std::string NewRunId() {
  std::random_device device;
  const uint64_t id = (static_cast<uint64_t>(device()) << 32) ^ device();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
  return hex;
}

}  // namespace

struct Runner::Job {
  ScheduledGame game;
  std::string startFen;
  std::vector<std::string> bookMoves;
  int opening = -1;
};

// What a table's game tells the runner while it runs: its warnings, with
// -show-latency each move's latency, and with -live the game as it goes.
class Runner::TableEvents : public GameEvents {
 public:
  TableEvents(Runner& runner, GameEvents* live) : runner_(runner), live_(live) {}

  void Started(const GameStartedEvent& event) override {
    names_[0] = event.white;
    names_[1] = event.black;
    if (live_ != nullptr) live_->Started(event);
  }
  void Thinking(const ThinkingEvent& event) override {
    if (live_ != nullptr) live_->Thinking(event);
  }
  // A game's events come on its threads, under its locks: the lines wait
  // in the runner's queue.
  void Warned(const WarningEvent& event) override { runner_.QueueWarning(event.text, event.details); }
  void Moved(const MoveEvent& event) override {
    if (live_ != nullptr) live_->Moved(event);
    if (!runner_.config_.showLatency || event.record.book) return;
    const PlyRecord& ply = event.record;
    const long long reported = ply.hasThinking && ply.thinking.timeMs >= 0 ? ply.thinking.timeMs : 0;
    const long long elapsed = ply.elapsedMs;
    runner_.QueueLines({"Engine " + PrintableName(names_[event.mover == Side::White ? 0 : 1]) +
                        " latency: " + std::to_string(elapsed - reported) + "ms (elapsed: " +
                        std::to_string(elapsed) + ", reported: " + std::to_string(reported) + ")"});
  }
  bool WantsMoves() const override { return live_ != nullptr || runner_.config_.showLatency; }
  bool WantsThinking() const override { return live_ != nullptr; }

 private:
  Runner& runner_;
  GameEvents* live_;
  std::string names_[2];
};

Runner::Runner(RunConfig config, std::FILE* out, std::FILE* err)
    : config_(std::move(config)), out_(out), err_(err) {
  log_ = std::make_unique<SilentProtocolLog>();
  for (const EngineConfig& engine : config_.engines) engineNames_.push_back(engine.name);
  fingerprint_ = RunFingerprint(config_);
  RunDescription description;
  description.engines = engineNames_;
  description.sprt = config_.sprt;
  description.ratingInterval = config_.ratingInterval;
  description.scoreInterval = config_.scoreInterval;
  description.penta = config_.reportPenta;
  if (config_.engines.size() == 2)
    description.header = MatchHeaderOf(config_.engines[0], config_.engines[1],
                                       config_.openings ? config_.openings->file : std::string());
  output_ = config_.output == OutputFormat::Cutechess ? MakeCutechessOutput(std::move(description))
                                                      : MakeFastchessOutput(std::move(description));
}

bool Runner::OpenLogs() {
  std::vector<ProtocolLog*> logs;
  if (config_.debug) {
    debugLog_ = std::make_unique<StampedLog>(err_, false, true, false, false);
    logs.push_back(debugLog_.get());
  }
  if (!config_.log.file.empty()) {
    std::FILE* file = std::fopen(config_.log.file.c_str(), config_.log.append ? "a" : "w");
    if (file == nullptr) {
      PrintError("-log: cannot write to " + config_.log.file + ": " + std::strerror(errno));
      return false;
    }
    const LogOption::Level level = config_.log.level;
    fileLog_ = std::make_unique<StampedLog>(file, true, level == LogOption::Level::Trace || config_.log.engine,
                                            level <= LogOption::Level::Warn, level <= LogOption::Level::Err);
    logs.push_back(fileLog_.get());
  }
  if (!logs.empty()) log_ = std::make_unique<TeeLog>(logs);
  return true;
}

bool Runner::PrepareOutputs() {
  // Each file is opened as the run will write it (created when missing), so
  // that one it cannot write ends the run before any engine starts.
  const auto writable = [&](const std::string& option, const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      PrintError(option + ": cannot write to " + path + ": " + std::strerror(errno));
      return false;
    }
    ::close(fd);
    return true;
  };
  for (const auto& [option, path, append] : {std::tuple{"-pgnout", config_.pgn.file, config_.pgn.append},
                                             std::tuple{"-epdout", config_.epd.file, config_.epd.append}}) {
    if (path.empty()) continue;
    // Asked to start empty: a resume keeps what its result file holds.
    if (!append && !config_.resume) {
      if (!ReplaceFile(path, "")) {
        PrintError(std::string(option) + ": cannot write to " + path);
        return false;
      }
    } else if (!writable(option, path)) {
      return false;
    }
  }
  for (const EngineConfig& engine : config_.engines)
    if (!engine.stderrFile.empty() && !writable("-engine " + PrintableName(engine.name) + " stderr=", engine.stderrFile))
      return false;
  // The result file is written now, with the games it holds: it names the
  // run from its start.
  if (!config_.resultFile.empty()) {
    const ResultCheck written = WriteResultFile(config_.resultFile, results_);
    if (!written.ok()) {
      PrintError("-resultfile: " + written.reason);
      return false;
    }
    resultFileWritten_ = std::chrono::steady_clock::now();
  }
  return true;
}

ResultCheck Runner::WriteResults() {
  ResultCheck written = WriteResultFile(config_.resultFile, results_);
  if (written.ok()) {
    resultFileWritten_ = std::chrono::steady_clock::now();
  } else {
    DropUnrecorded(unwritten_);
  }
  unwritten_.clear();
  return written;
}

void Runner::DropUnrecorded(const std::vector<int>& numbers) {
  writeFailed_ = true;
  ResultSet held;
  for (const auto& [number, game] : results_.results.Games())
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) static_cast<void>(held.Add(game));
  results_.results = std::move(held);
}

std::vector<std::vector<int>> Runner::SlotProcessors() {
  std::vector<int> cpus = config_.affinityCpus;
  if (cpus.empty()) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  // Each slot's two engines take turns on the same processors, as many as
  // the most threads an engine is given.
  int threads = 1;
  for (const EngineConfig& engine : config_.engines)
    for (const auto& [name, value] : engine.options)
      if (name == "Threads") threads = std::max(threads, std::atoi(value.c_str()));
  const int slots = std::max(1, config_.concurrency);
  if (static_cast<long long>(slots) * threads > static_cast<long long>(cpus.size())) {
    PrintError("-use-affinity: " + std::to_string(cpus.size()) + " processors for " + std::to_string(slots) +
               " games of " + std::to_string(threads) + " threads at once; the engines are not bound");
    return {};
  }
  std::vector<std::vector<int>> processors(static_cast<std::size_t>(slots));
  for (int slot = 0; slot < slots; ++slot)
    for (int t = 0; t < threads; ++t)
      processors[static_cast<std::size_t>(slot)].push_back(cpus[static_cast<std::size_t>(slot * threads + t)]);
  return processors;
}

void Runner::QueueWarning(const std::string& text, const std::vector<std::string>& details) {
  std::vector<std::string> lines = {text};
  for (const std::string& detail : details) {
    if (config_.testEnv)
      lines.front() += " :: " + detail;
    else
      lines.push_back(detail);
  }
  // Engine text is data: no line of it can split a warning.
  for (std::string& line : lines) line = PrintableName(line);
  if (fileLog_)
    for (const std::string& line : lines) fileLog_->Warning(line);
  QueueLines(std::move(lines));
}

void Runner::QueueLines(std::vector<std::string> lines) {
  std::lock_guard<std::mutex> hold(pendingMutex_);
  pending_.insert(pending_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

Runner::~Runner() { StopTables(); }

void Runner::Print(const std::vector<std::string>& lines, bool startLines) {
  // What the games' events brought goes first: it happened before.
  std::vector<std::string> pending;
  {
    std::lock_guard<std::mutex> hold(pendingMutex_);
    pending.swap(pending_);
  }
  if (lines.empty() && pending.empty()) return;
  // Event lines take the progress line's place, which is drawn again below
  // them.
  std::string text = progressShown_ ? "\r\033[K" : "";
  for (const std::string& line : pending) text += line + "\n";
  for (const std::string& line : lines) text += line + "\n";
  sinceGame_.insert(sinceGame_.end(), pending.begin(), pending.end());
  if (!startLines) sinceGame_.insert(sinceGame_.end(), lines.begin(), lines.end());
  std::fwrite(text.data(), 1, text.size(), out_);
  progressShown_ = false;
  std::fflush(out_);
  DrawProgress();
}

std::string Runner::ProgressText() {
  const auto seconds = [](long long total) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return std::string(text);
  };
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  int total = 0, running = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    total = static_cast<int>(jobs_.size());
    running = running_;
  }
  std::string text = std::to_string(finished_) + "/" + std::to_string(total) + " games, " +
                     std::to_string(running) + " running, " + seconds(elapsed) + " elapsed";
  if (finished_ > 0 && finished_ < total)
    text += ", about " + seconds(elapsed * (total - finished_) / finished_) + " left";
  const EngineFigures figures = ComputeFigures(results_.results, engineNames_[0],
                                               config_.reportPenta ? PairCounting::WhenPaired : PairCounting::Never);
  if (config_.sprt) {
    const SprtResult sprt = ComputeSprt(figures, *config_.sprt);
    text += ", LLR " + FormatFixed(sprt.llr, 2) + " [" + FormatFixed(sprt.lowerBound, 2) + ", " +
            FormatFixed(sprt.upperBound, 2) + "]";
  } else if (figures.games.Games() > 0) {
    const Wld& games = figures.games;
    const double score = (games.wins + games.draws / 2.0) / games.Games();
    text += ", " + PrintableName(engineNames_[0]) + " " + std::to_string(games.wins) + "-" +
            std::to_string(games.losses) + "-" + std::to_string(games.draws) + " (" + FormatFixed(score, 3) + ")";
  }
  return text;
}

void Runner::DrawProgress() {
  if (!progress_) return;
  const std::string text = "\r\033[K" + ProgressText();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  progressShown_ = true;
}

void Runner::PrintError(const std::string& line) {
  if (fileLog_) fileLog_->Error(line);
  const std::string text = "quorvel-cli: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

void Runner::StopTables() {
  // Notified under the lock: once a caller on another thread has let go
  // of it, the runner may be destroyed.
  std::lock_guard<std::mutex> hold(mutex_);
  stopping_ = true;
  for (GameTable* table : tables_) table->Stop();
  stopped_.notify_all();
}

void Runner::Stop(int status) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (status_ == 0) status_ = status;
  }
  StopTables();
}

void Runner::KillEngines() { roster_.KillAll(); }

bool Runner::PrepareResume() {
  RunResults earlier;
  const ResultCheck read = ReadResultFile(config_.resultFile, earlier);
  if (!read.ok()) {
    // Nothing recorded yet: the run starts from its beginning.
    std::ifstream probe(config_.resultFile);
    if (!probe) return true;
    PrintError("-resume: " + read.reason);
    return false;
  }
  const std::string shard =
      config_.shard.count > 0 ? std::to_string(config_.shard.index) + "/" + std::to_string(config_.shard.count) : "";
  if (earlier.run.fingerprint != fingerprint_ || earlier.run.shard != shard) {
    PrintError("-resume: " + config_.resultFile + " belongs to another run (its command line differs)");
    return false;
  }
  results_.results = earlier.results;
  results_.run.id = earlier.run.id;
  // A record appended just before the program was killed, without its game
  // reaching the result file, is played again: its record goes, so that no
  // game is in the PGN file twice. Only a record marked with this run's id
  // goes: the file may hold other runs' games under the same numbers.
  auto prune = [&](const std::string& path, bool positions) {
    if (path.empty()) return true;
    bool ok = false;
    const std::string text = ReadWholeFile(path, ok);
    if (!ok) return true;
    int dropped = 0;
    const std::string kept = positions ? KeepPositionLinesOf(text, results_.results, results_.run.id, dropped)
                                       : KeepRecordsOf(text, results_.results, results_.run.id, dropped);
    if (dropped > 0 && !ReplaceFile(path, kept)) {
      PrintError("-resume: cannot rewrite " + path);
      return false;
    }
    return true;
  };
  return prune(config_.pgn.file, false) && prune(config_.epd.file, true);
}

std::vector<std::string> Runner::Summary() { return output_->End(results_.results); }

live::RunFigures Runner::LiveFigures(const ResultSet& results) const {
  const EngineFigures figures = ComputeFigures(results, engineNames_[0],
                                               config_.reportPenta ? PairCounting::WhenPaired : PairCounting::Never);
  const std::string second = engineNames_.size() == 2 ? engineNames_[1] : std::string();
  if (!config_.sprt) return live::MakeRunFigures(figures, second);
  const SprtResult sprt = ComputeSprt(figures, *config_.sprt);
  return live::MakeRunFigures(figures, second, &sprt, &*config_.sprt);
}

bool Runner::StartLive() {
  if (!config_.live) return true;
  live_ = std::make_unique<live::LiveRun>();
  liveServer_ = std::make_unique<live::LiveServer>(*live_);
  const live::StartResult started = liveServer_->Start(*config_.live);
  if (!started.ok) {
    PrintError("-live: " + started.error);
    liveServer_.reset();
    live_.reset();
    return false;
  }
  // A resumed run's page lists the games recorded before, with their
  // records, and draws the chart over them (at most some 200 points of it,
  // so that a long run resumes at once), before anyone is told where it is.
  const std::map<int, GameResult>& recorded = results_.results.Games();
  std::map<int, std::string> records;
  if (!recorded.empty() && !config_.pgn.file.empty()) {
    bool read = false;
    const std::string text = ReadWholeFile(config_.pgn.file, read);
    if (read)
      for (auto& [number, record] : SplitPgnRecords(text)) records[number] = std::move(record);
  }
  const std::size_t step = std::max<std::size_t>(1, recorded.size() / 200);
  ResultSet counted;
  std::size_t fed = 0;
  for (const auto& [number, game] : recorded) {
    (void)counted.Add(game);
    const auto record = records.find(number);
    live_->GameEnded({number, game.result, game.reason, record == records.end() ? std::string() : record->second,
                      game.white, game.black});
    if (++fed % step == 0 || fed == recorded.size()) live_->Figures(LiveFigures(counted));
  }
  std::lock_guard<std::mutex> output(outputMutex_);
  Print({"Live page at http://" + started.address + "/"});
  return true;
}

void Runner::EndLive() {
  if (!live_) return;
  live_->Close();
  liveServer_->Stop();
}

// How often at most the result file is rewritten while games finish.
constexpr auto kResultFileInterval = std::chrono::seconds(1);

int Runner::Run() {
  if (!OpenLogs()) return 2;
  // The openings are read before any engine starts: a bad file stops the
  // run here, with its line and why.
  LoadedOpenings openings;
  if (config_.openings) {
    openings = LoadOpenings(config_.openings->file, config_.openings->format, config_.openings->plies,
                            config_.variant);
    if (!openings) {
      PrintError("-openings: " + OpeningsErrorText(openings.error));
      return 2;
    }
  }

  ScheduleShape shape;
  shape.engineCount = static_cast<int>(config_.engines.size());
  shape.kind = config_.tournament;
  shape.rounds = config_.rounds;
  shape.gamesPerEncounter = config_.games;
  shape.seeds = config_.seeds;
  shape.swapColours = config_.swapColours;
  shape.reverse = config_.reverse;
  const std::vector<ScheduledGame> schedule = MakeSchedule(shape);
  totalGames_ = static_cast<int>(schedule.size());

  results_.run.fingerprint = fingerprint_;
  results_.run.commandLine = config_.arguments;
  results_.run.totalGames = totalGames_;
  results_.run.variant = config_.variant;
  if (config_.shard.count > 0)
    results_.run.shard = std::to_string(config_.shard.index) + "/" + std::to_string(config_.shard.count);
  results_.engines = engineNames_;
  results_.sprt = config_.sprt;
  if (config_.resume && !PrepareResume()) return 2;
  // A run with a result file marks its records, and its resumes keep the
  // mark (one written before marks existed gets one now).
  if (!config_.resultFile.empty() && results_.run.id.empty()) results_.run.id = NewRunId();
  if (!PrepareOutputs()) return 2;
  if (config_.useAffinity) slotCpus_ = SlotProcessors();

  // Random choices follow -srand, or else the command line itself, so every
  // shard and every resume of one run makes the same ones.
  const uint64_t seed = config_.seed ? *config_.seed : std::stoull(fingerprint_, nullptr, 16);
  OpeningPlan plan;
  if (config_.openings)
    plan = MakeOpeningPlan(openings.openings.size(), config_.openings->order, seed, config_.openings->start,
                           config_.games, config_.repeat);
  // Chess960 without openings: the 960 start positions are the openings,
  // in an order drawn from the seed, shared by a pair as openings are.
  const bool drawStarts = config_.variant == Variant::Chess960 && !config_.openings;
  if (drawStarts)
    plan = MakeOpeningPlan(kChess960Positions, OpeningOrder::Random, seed, 1, config_.games, config_.repeat);

  for (const ScheduledGame& game : schedule) {
    if (config_.shard.count > 0 && (game.number - 1) % config_.shard.count != config_.shard.index - 1) continue;
    if (results_.results.Contains(game.number)) continue;
    Job job;
    job.game = game;
    if (config_.openings) {
      job.opening = static_cast<int>(OpeningIndexFor(plan, game.encounter, game.gameInEncounter));
      const Opening opening = openings.openings[static_cast<std::size_t>(job.opening)];
      if (config_.openings->format == OpeningFormat::Pgn) {
        // A PGN book's moves are moves of the game, from the book game's start.
        job.startFen = opening.gameStartFen;
        std::size_t at = 0;
        while (at < opening.moves.size()) {
          const std::size_t blank = opening.moves.find(' ', at);
          const std::size_t end = blank == std::string::npos ? opening.moves.size() : blank;
          if (end > at) job.bookMoves.push_back(opening.moves.substr(at, end - at));
          at = end + 1;
        }
      } else {
        job.startFen = opening.fen;
      }
    } else if (drawStarts) {
      job.opening = static_cast<int>(OpeningIndexFor(plan, game.encounter, game.gameInEncounter));
      job.startFen = Chess960StartFen(job.opening);
    }
    // Two games from different openings are no pair: each counts alone.
    if ((config_.openings || drawStarts) && job.game.pair > 0 &&
        !PairSharesOpening(plan, game.encounter, game.gameInEncounter))
      job.game.pair = 0;
    // A Chess960 game always names its start, the standard one included:
    // the engines and the record's readers take it as a Chess960 position.
    if (config_.variant == Variant::Chess960 && job.startFen.empty())
      job.startFen = Chess960StartFen(kStandardChess960Number);
    jobs_.push_back(job);
  }
  {
    // A run that is already over (by its test) plays nothing more.
    const EngineFigures figures =
        ComputeFigures(results_.results, engineNames_[0],
                       config_.reportPenta ? PairCounting::WhenPaired : PairCounting::Never);
    if (config_.sprt && SprtStopsRun(ComputeSprt(figures, *config_.sprt))) jobs_.clear();
  }

  if (!StartLive()) return 1;

  // On a terminal a progress line below the event lines counts the seconds;
  // in a pipe or a file there are only the event lines.
  progress_ = isatty(fileno(out_)) == 1;
  started_ = std::chrono::steady_clock::now();
  std::thread progress;
  bool over = false;
  if (progress_)
    progress = std::thread([&] {
      std::unique_lock<std::mutex> hold(outputMutex_);
      while (!done_.wait_for(hold, std::chrono::seconds(1), [&] { return over; })) DrawProgress();
    });

  const int workers = std::max(1, std::min<int>(config_.concurrency, static_cast<int>(jobs_.size())));
  std::vector<std::thread> threads;
  for (int i = 0; i < workers && !jobs_.empty(); ++i) threads.emplace_back([this, i] { Work(i); });
  for (std::thread& thread : threads) thread.join();
  {
    std::lock_guard<std::mutex> output(outputMutex_);
    if (!unwritten_.empty()) {
      const ResultCheck written = WriteResults();
      std::lock_guard<std::mutex> hold(mutex_);
      if (!written.ok() && status_ == 0) {
        status_ = 1;
        PrintError(written.reason);
      }
    }
  }
  EndLive();
  if (progress.joinable()) {
    {
      std::lock_guard<std::mutex> hold(outputMutex_);
      over = true;
      progress_ = false;  // the end block stands alone
      if (progressShown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        progressShown_ = false;
      }
    }
    done_.notify_all();
    progress.join();
  }

  // Engines that outlived their shut-down are gone before the run is done.
  // What they left behind is main's to end: the runner does not know the
  // program's other children.
  for (int attempt = 0; reaper_.Waiting() > 0 && attempt < 500; ++attempt) {
    reaper_.ReapFinished();
    SleepMilliseconds(10);
  }
  int status = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    status = status_;
  }
  // 3: stopped by its test, which is a finished run; 128 + a signal: the
  // figures of the games finished so far, as for a run that ended. A file
  // that could not be written stops the run with the figures of the games
  // it recorded, and no "Finished match".
  const bool signalled = status > 128;
  std::lock_guard<std::mutex> output(outputMutex_);
  if (status == 0 || status == 3 || signalled || writeFailed_) {
    // The end block goes on from the lines the last game printed rather
    // than repeat them.
    std::vector<std::string> lines = Summary();
    std::size_t same = 0;
    while (same < lines.size() && same < sinceGame_.size() && lines[same] == sinceGame_[same]) ++same;
    if (same == sinceGame_.size()) lines.erase(lines.begin(), lines.begin() + static_cast<long>(same));
    if (config_.crc32 && !writeFailed_) {
      // The whole file as it stands, whatever earlier runs left in it.
      bool read = false;
      const std::string text = ReadWholeFile(config_.pgn.file, read);
      lines.push_back("File " + config_.pgn.file + " has CRC32: " + Crc32Text(Crc32(text)));
    }
    if (writeFailed_) {
      Print(lines);
      return status;
    }
    lines.push_back("Finished match");
    Print(lines);
    return signalled ? status : 0;
  }
  return status;
}

void Runner::Work(int slot) {
  std::optional<LiveTableFeed> live;
  if (live_) live.emplace(*live_);
  TableEvents events(*this, live ? &*live : nullptr);
  TableSettings settings;
  settings.log = log_.get();
  settings.reaper = &reaper_;
  settings.roster = &roster_;
  settings.events = &events;
  settings.policy.game.checkPvs = config_.checkMatePvs;
  settings.policy.game.variant = config_.variant;
  settings.policy.game.matchLines = config_.pgn.matchLines;
  settings.policy.seats.handshakeTimeoutMs = config_.startupMs;
  settings.policy.seats.syncTimeoutMs = config_.ucinewgameMs;
  settings.policy.seats.pingTimeoutMs = config_.pingMs;
  if (static_cast<std::size_t>(slot) < slotCpus_.size()) settings.cpus = slotCpus_[static_cast<std::size_t>(slot)];
  if (config_.adjudication.draw || config_.adjudication.resign || config_.adjudication.maxMoves > 0)
    settings.adjudication = config_.adjudication;
  GameTable table(settings);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    tables_.push_back(&table);
    if (stopping_) table.Stop();
  }
  bool first = true;
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_ || nextJob_ >= jobs_.size()) break;
      job = jobs_[nextJob_++];
    }
    if (!first && config_.waitMs > 0) {
      // The pause between games ends early when the run stops.
      std::unique_lock<std::mutex> hold(mutex_);
      if (stopped_.wait_for(hold, std::chrono::milliseconds(config_.waitMs), [this] { return stopping_.load(); }))
        break;
    }
    first = false;
    const EngineConfig& white = config_.engines[static_cast<std::size_t>(job.game.white)];
    const EngineConfig& black = config_.engines[static_cast<std::size_t>(job.game.black)];
    {
      std::lock_guard<std::mutex> output(outputMutex_);
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_) break;
        ++running_;
      }
      Print(output_->Started(job.game.number, totalGames_, white.name, black.name), true);
    }
    TableGame game;
    game.number = job.game.number;
    game.white = &white;
    game.black = &black;
    game.startFen = job.startFen;
    game.bookMoves = job.bookMoves;
    if (live) live->SetGame(job.game.number);
    const TableOutcome outcome = table.Play(game);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      --running_;
    }
    if (outcome.status == TableOutcome::Status::Stopped) break;
    if (!outcome.restarted.empty()) {
      std::lock_guard<std::mutex> output(outputMutex_);
      for (const std::string& name : outcome.restarted) Print(output_->Restarted(job.game.number, name));
    }
    if (!Finish(job, outcome)) {
      StopTables();
      break;
    }
  }
  std::lock_guard<std::mutex> hold(mutex_);
  std::erase(tables_, &table);
}

bool Runner::Finish(const Job& job, const TableOutcome& outcome) {
  const EngineConfig& white = config_.engines[static_cast<std::size_t>(job.game.white)];
  const EngineConfig& black = config_.engines[static_cast<std::size_t>(job.game.black)];
  // The first failure decides the run's exit status.
  const auto fail = [&](int status) {
    std::lock_guard<std::mutex> hold(mutex_);
    const bool first = status_ == 0;
    if (first) status_ = status;
    return first;
  };
  if (outcome.status == TableOutcome::Status::StartFailed) {
    std::lock_guard<std::mutex> output(outputMutex_);
    PrintError("engine " + PrintableName(outcome.failedEngine) + " cannot start: " + outcome.error);
    // An engine that can never play these games ends the run, -recover or not.
    if (!config_.recover || outcome.fatal) {
      fail(1);
      return false;
    }
    // With -recover the game is lost and the run goes on.
    Print(output_->NotPlayed(job.game.number, white.name, black.name, outcome.failedEngine));
    return true;
  }

  GameResult result;
  result.number = job.game.number;
  result.white = white.name;
  result.black = black.name;
  result.result = ResultToken(outcome.result.code);
  result.reason = outcome.result.text;
  result.pair = job.game.pair;
  result.opening = job.opening;

  // The texts are made before any lock is taken.
  RecordContext context;
  context.number = job.game.number;
  context.event = config_.event;
  context.site = config_.site;
  context.white = &white;
  context.black = &black;
  context.startFen = job.startFen;
  context.variant = config_.variant;
  context.pgn = &config_.pgn;
  context.runId = results_.run.id;
  // The live page links every game's record, -pgnout or not.
  const std::string record =
      config_.pgn.file.empty() && !live_ ? std::string() : FormatPgnRecord(RecordOf(context, outcome));
  const std::string position =
      config_.epd.file.empty() ? std::string() : FinalPositionLine(job.game.number, outcome, results_.run.id);
  // The warnings of how the game ended, in the words testers' frameworks
  // look for. A disconnection only goes to the log: the frameworks count
  // every line that says "disconnect" as a crash, and the game's own line
  // says it already.
  const std::string& loser = outcome.outcome.side == Side::White ? white.name : black.name;
  std::vector<std::string> warnings;
  if (outcome.outcome.cause == EndCause::IllegalMove)
    warnings.push_back("Warning; Illegal move " + PrintableName(outcome.outcome.detail) + " played by " +
                       PrintableName(loser));
  if (outcome.outcome.cause == EndCause::Stall)
    warnings.push_back("Warning; Engine " + PrintableName(loser) + " is not responsive");
  if (outcome.outcome.cause == EndCause::Disconnect && fileLog_)
    fileLog_->Warning("Warning; Engine " + PrintableName(loser) + " disconnects");
  for (const std::string& warning : warnings)
    if (fileLog_) fileLog_->Warning(warning);

  // Files and lines in the order games finish, without the run's lock.
  std::lock_guard<std::mutex> output(outputMutex_);
  // A game the figures cannot take ends the run before anything of it is
  // written: the figures never leave out a game that was played.
  const ResultCheck added = results_.results.Add(result);
  if (!added.ok()) {
    if (fail(1)) PrintError("game " + std::to_string(job.game.number) + " cannot be counted: " + added.reason);
    return false;
  }
  // The record, appended with one write: whole or not at all. A file that
  // cannot be written ends the run; the games that end while the others
  // stop say so no more.
  // The figures printed then are those of the games recorded before: this
  // one leaves them, and a record of it already written is not in the
  // result file, so that a resume replaces it.
  const auto writeFailed = [&](const std::string& why) {
    if (fail(1)) PrintError(why);
    DropUnrecorded({result.number});
    return false;
  };
  if (!config_.pgn.file.empty() && !AppendToFile(config_.pgn.file, record))
    return writeFailed("cannot write to " + config_.pgn.file + ": " + std::strerror(errno));
  if (!position.empty() && !AppendToFile(config_.epd.file, position))
    return writeFailed("cannot write to " + config_.epd.file + ": " + std::strerror(errno));
  if (!config_.resultFile.empty()) {
    unwritten_.push_back(result.number);
    if (std::chrono::steady_clock::now() - resultFileWritten_ >= kResultFileInterval) {
      const ResultCheck written = WriteResults();
      if (!written.ok()) {
        if (fail(1)) PrintError(written.reason);
        return false;
      }
    }
  }
  ++finished_;

  // The lines since this game's "Finished game" line are what the end
  // block need not repeat.
  Print(warnings);
  const std::vector<std::string> lines = output_->Finished(result, results_.results, finished_);
  Print(lines);
  sinceGame_.assign(lines.begin() + 1, lines.end());
  if (live_) {
    // In the order the games are recorded, so the chart's points follow
    // one another.
    live_->GameEnded({job.game.number, result.result, result.reason, record, white.name, black.name});
    live_->Figures(LiveFigures(results_.results));
  }

  if (TerminationOf(outcome.outcome.cause) == Termination::Abandoned && !config_.recover) {
    if (fail(1))
      PrintError(outcome.outcome.cause == EndCause::Stall
                     ? "an engine stopped answering in game " + std::to_string(job.game.number) +
                           "; -recover goes on after a stall"
                     : "an engine disconnected in game " + std::to_string(job.game.number) +
                           "; -recover goes on after a crash");
    return false;
  }
  const PairCounting counting = config_.reportPenta ? PairCounting::WhenPaired : PairCounting::Never;
  if (config_.sprt &&
      SprtStopsRun(ComputeSprt(ComputeFigures(results_.results, engineNames_[0], counting), *config_.sprt))) {
    // The test has decided: the games still running are discarded, so the
    // figures are those of the games recorded.
    fail(3);
    return false;
  }
  return true;
}
