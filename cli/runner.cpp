#include "cli/runner.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/stderr_log.h"
#include "match/openings.h"
#include "match/pgn_writer.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "rules/fen.h"
#include "tournament/schedule.h"

namespace {

const char* ResultToken(int code) {
  return code == kResultWhiteWins ? kTokenWhiteWins : code == kResultBlackWins ? kTokenBlackWins : kTokenDraw;
}

std::optional<EngineScore> ScoreOf(const PlyRecord& ply) {
  if (!ply.hasThinking) return std::nullopt;
  return ply.thinking.mate ? EngineScore::MateIn(static_cast<int>(ply.thinking.score))
                           : EngineScore::Centipawns(static_cast<int>(ply.thinking.score));
}

std::string PgnControl(const TimeControl& control) {
  if (control.FixedPerMove()) return PgnTimePerMove(control.fixedMoveMs);
  return PgnTimeControl(control.movesPerSession, control.baseMs, control.incrementMs);
}

// The PGN records of a file, each with the game number of its Round tag
// (0 when it has none that reads as a number).
std::vector<std::pair<int, std::string>> SplitRecords(const std::string& text) {
  std::vector<std::pair<int, std::string>> records;
  std::size_t start = text.find("[Event ");
  while (start != std::string::npos) {
    std::size_t next = text.find("\n[Event ", start + 1);
    const std::size_t end = next == std::string::npos ? text.size() : next + 1;
    std::string record = text.substr(start, end - start);
    int number = 0;
    const std::size_t round = record.find("[Round \"");
    if (round != std::string::npos) {
      std::size_t at = round + 8;
      while (at < record.size() && record[at] >= '0' && record[at] <= '9') number = number * 10 + (record[at++] - '0');
      if (at >= record.size() || record[at] != '"') number = 0;
    }
    records.emplace_back(number, std::move(record));
    start = next == std::string::npos ? next : next + 1;
  }
  return records;
}

std::string ReadWholeFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The end-of-run lines for results of engines: the figures of the first
// engine against the field, and the standings.
std::vector<std::string> SummaryLines(const ResultSet& results, const std::vector<std::string>& engines,
                                      const std::optional<SprtParameters>& sprt) {
  std::vector<std::string> lines = FormatSummary(results, engines, sprt);
  if (engines.size() == 2) {
    const std::string table = FormatStandings(ComputeStandings(results, engines));
    std::size_t start = 0;
    while (start < table.size()) {
      const std::size_t end = table.find('\n', start);
      lines.push_back(table.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return lines;
}

// The value after option among a command line's arguments.
std::string OptionValue(const std::vector<std::string>& arguments, const std::string& option) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
    if (arguments[i] == option) return arguments[i + 1];
  return {};
}

}  // namespace

struct Runner::Job {
  ScheduledGame game;
  std::string startFen;
  int opening = -1;
};

Runner::Runner(RunConfig config, std::FILE* out, std::FILE* err)
    : config_(std::move(config)), out_(out), err_(err) {
  if (config_.debug)
    log_ = std::make_unique<StderrProtocolLog>(err_);
  else
    log_ = std::make_unique<SilentProtocolLog>();
  for (const EngineConfig& engine : config_.engines) engineNames_.push_back(engine.name);
  fingerprint_ = RunFingerprint(config_);
}

Runner::~Runner() { StopTables(); }

void Runner::Print(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Runner::PrintError(const std::string& line) {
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
  // A record appended just before the program was killed, without its game
  // reaching the result file, is played again: its record goes, so that no
  // game is in the PGN file twice.
  auto prune = [&](const std::string& path, bool epd) {
    if (path.empty()) return true;
    bool ok = false;
    const std::string text = ReadWholeFile(path, ok);
    if (!ok) return true;
    std::string kept;
    bool dropped = false;
    if (!epd) {
      for (const auto& [number, record] : SplitRecords(text)) {
        if (results_.results.Contains(number))
          kept += record;
        else
          dropped = true;
      }
    } else {
      std::size_t start = 0;
      while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        const std::size_t mark = line.find("c0 \"game ");
        int number = 0;
        if (mark != std::string::npos) number = std::atoi(line.c_str() + mark + 9);
        if (results_.results.Contains(number) && line.back() == '\n')
          kept += line;
        else
          dropped = true;
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    if (dropped && !ReplaceFile(path, kept)) {
      PrintError("-resume: cannot rewrite " + path);
      return false;
    }
    return true;
  };
  return prune(config_.pgnOut, false) && prune(config_.epdOut, true);
}

bool Runner::WriteResults() {
  if (config_.resultFile.empty()) return true;
  const ResultCheck written = WriteResultFile(config_.resultFile, results_);
  if (!written.ok()) PrintError(written.reason);
  return written.ok();
}

std::vector<std::string> Runner::Summary() { return SummaryLines(results_.results, engineNames_, config_.sprt); }

int Runner::Run() {
  // The openings are read before any engine starts: a bad file stops the
  // run here, with its line and why.
  LoadedOpenings openings;
  if (config_.openings) {
    openings = LoadOpenings(config_.openings->file, config_.openings->format, config_.openings->plies);
    if (!openings) {
      PrintError("-openings: " + OpeningsErrorText(openings.error));
      return 2;
    }
  }

  ScheduleSpec spec;
  spec.engineCount = static_cast<int>(config_.engines.size());
  spec.kind = config_.tournament;
  spec.rounds = config_.rounds;
  spec.gamesPerEncounter = config_.games;
  const std::vector<ScheduledGame> schedule = MakeSchedule(spec);
  totalGames_ = static_cast<int>(schedule.size());

  results_.run.fingerprint = fingerprint_;
  results_.run.commandLine = config_.arguments;
  results_.run.totalGames = totalGames_;
  if (config_.shard.count > 0)
    results_.run.shard = std::to_string(config_.shard.index) + "/" + std::to_string(config_.shard.count);
  results_.engines = engineNames_;
  results_.sprt = config_.sprt;
  if (config_.resume && !PrepareResume()) return 2;

  // Random choices follow -srand, or else the command line itself, so every
  // shard and every resume of one run makes the same ones.
  const uint64_t seed = config_.seed ? *config_.seed : std::stoull(fingerprint_, nullptr, 16);
  OpeningPlan plan;
  if (config_.openings)
    plan = MakeOpeningPlan(openings.openings.size(), config_.openings->order, seed, config_.openings->start,
                           config_.games, config_.repeat);

  for (const ScheduledGame& game : schedule) {
    if (config_.shard.count > 0 && (game.number - 1) % config_.shard.count != config_.shard.index - 1) continue;
    if (results_.results.Contains(game.number)) continue;
    Job job;
    job.game = game;
    if (config_.openings) {
      job.opening = static_cast<int>(OpeningIndexFor(plan, game.encounter, game.gameInEncounter));
      job.startFen = openings.openings[static_cast<std::size_t>(job.opening)].fen;
    }
    jobs_.push_back(job);
  }
  {
    // A run that is already over (by its test) plays nothing more.
    const EngineFigures figures = ComputeFigures(results_.results, engineNames_[0]);
    if (config_.sprt && SprtStopsRun(ComputeSprt(figures, *config_.sprt))) jobs_.clear();
  }

  const int workers = std::max(1, std::min<int>(config_.concurrency, static_cast<int>(jobs_.size())));
  std::vector<std::thread> threads;
  for (int i = 0; i < workers && !jobs_.empty(); ++i) threads.emplace_back([this] { Work(); });
  for (std::thread& thread : threads) thread.join();

  // Engines that outlived their shut-down are gone before the program is.
  for (int attempt = 0; reaper_.Waiting() > 0 && attempt < 500; ++attempt) {
    reaper_.ReapFinished();
    SleepMilliseconds(10);
  }
  int status = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    status = status_;
  }
  if (status == 0 || status == 3) {
    // 3: stopped by its test, which is a finished run.
    for (const std::string& line : Summary()) Print(line);
    Print("Finished match");
    return 0;
  }
  return status;
}

void Runner::Work() {
  TableSettings settings;
  settings.log = log_.get();
  settings.reaper = &reaper_;
  settings.roster = &roster_;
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
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_) break;
      Print("Started game " + std::to_string(job.game.number) + " of " + std::to_string(totalGames_) + " (" +
            PrintableName(white.name) + " vs " + PrintableName(black.name) + ")");
    }
    TableGame game;
    game.number = job.game.number;
    game.white = &white;
    game.black = &black;
    game.startFen = job.startFen;
    const TableOutcome outcome = table.Play(game);
    if (outcome.status == TableOutcome::Status::Stopped) break;
    if (!Finish(job, outcome)) {
      StopTables();
      break;
    }
  }
  std::lock_guard<std::mutex> hold(mutex_);
  std::erase(tables_, &table);
}

bool Runner::Finish(const Job& job, const TableOutcome& outcome) {
  std::lock_guard<std::mutex> hold(mutex_);
  const EngineConfig& white = config_.engines[static_cast<std::size_t>(job.game.white)];
  const EngineConfig& black = config_.engines[static_cast<std::size_t>(job.game.black)];
  const std::string players = "(" + PrintableName(white.name) + " vs " + PrintableName(black.name) + ")";
  if (outcome.status == TableOutcome::Status::StartFailed) {
    PrintError("engine " + PrintableName(outcome.failedEngine) + " cannot start: " + outcome.error);
    if (!config_.recover) {
      if (status_ == 0) status_ = 1;
      return false;
    }
    // With -recover the game is lost and the run goes on.
    Print("Game " + std::to_string(job.game.number) + " " + players + " not played: " +
          PrintableName(outcome.failedEngine) + " cannot start");
    return true;
  }

  const char* token = ResultToken(outcome.result.code);
  const std::string reason = outcome.result.text;

  // The record, appended with one write: whole or not at all.
  PgnRecord record;
  record.form = config_.pgnMinimal ? PgnForm::Minimal : PgnForm::Full;
  record.event = config_.event;
  record.site = "?";
  record.date = PgnDateToday();
  record.round = std::to_string(job.game.number);
  record.white = white.name;
  record.black = black.name;
  record.result = token;
  record.reason = reason;
  record.startFen = job.startFen;
  record.timeControl = PgnControl(white.control);
  if (black.control.baseMs != white.control.baseMs || black.control.incrementMs != white.control.incrementMs ||
      black.control.movesPerSession != white.control.movesPerSession ||
      black.control.fixedMoveMs != white.control.fixedMoveMs) {
    record.extraTags.emplace_back("WhiteTimeControl", PgnControl(white.control));
    record.extraTags.emplace_back("BlackTimeControl", PgnControl(black.control));
  }
  record.termination = outcome.termination;
  for (int ply = 0; ply < outcome.history.plyCount; ++ply) {
    record.sanMoves.emplace_back(outcome.history.sanMoves[static_cast<std::size_t>(ply)]);
    const PlyRecord& info = outcome.plies[static_cast<std::size_t>(ply)];
    record.moveComments.push_back(
        FormatMoveComment(ScoreOf(info), static_cast<int>(info.thinking.depth), info.elapsedMs));
  }
  if (!config_.pgnOut.empty() && !AppendToFile(config_.pgnOut, FormatPgnRecord(record))) {
    PrintError("cannot write to " + config_.pgnOut);
    if (status_ == 0) status_ = 1;
    return false;
  }
  if (!config_.epdOut.empty()) {
    const std::string line = WriteEpd(outcome.finalPosition, HalfmoveClock(outcome.history),
                                      FullmoveNumber(outcome.history)) +
                             " c0 \"game " + std::to_string(job.game.number) + "\";\n";
    if (!AppendToFile(config_.epdOut, line)) {
      PrintError("cannot write to " + config_.epdOut);
      if (status_ == 0) status_ = 1;
      return false;
    }
  }

  GameResult result;
  result.number = job.game.number;
  result.white = white.name;
  result.black = black.name;
  result.result = token;
  result.reason = reason;
  result.pair = job.game.pair;
  result.opening = job.opening;
  const ResultCheck added = results_.results.Add(result);
  if (!added.ok()) PrintError(added.reason);
  ++finished_;
  if (!WriteResults()) {
    if (status_ == 0) status_ = 1;
    return false;
  }

  Print("Finished game " + std::to_string(job.game.number) + " " + players + ": " + token + " {" +
        PrintableName(reason) + "}");
  if (engineNames_.size() == 2) Print(FormatScoreLine(results_.results, engineNames_[0], engineNames_[1]));
  const EngineFigures figures = ComputeFigures(results_.results, engineNames_[0]);
  if (config_.ratingInterval > 0 && finished_ % config_.ratingInterval == 0) {
    if (engineNames_.size() == 2) {
      Print(FormatEloLine(figures));
      if (figures.paired) Print(FormatPentanomialLine(figures));
    } else {
      const std::string table = FormatStandings(ComputeStandings(results_.results, engineNames_));
      if (!table.empty()) Print(table.back() == '\n' ? table.substr(0, table.size() - 1) : table);
    }
    if (config_.sprt) Print(FormatSprtLine(ComputeSprt(figures, *config_.sprt)));
  }
  if (outcome.termination == "abandoned" && !config_.recover) {
    PrintError("an engine disconnected in game " + std::to_string(job.game.number) +
               "; -recover goes on after a crash");
    if (status_ == 0) status_ = 1;
    return false;
  }
  if (config_.sprt && SprtStopsRun(ComputeSprt(figures, *config_.sprt))) {
    // The test has decided: the games still running are discarded, so the
    // figures are those of the games recorded.
    if (status_ == 0) status_ = 3;
    return false;
  }
  return true;
}

int RunMerge(const std::vector<std::string>& files, const std::string& pgnOut, std::FILE* out, std::FILE* err) {
  auto fail = [&](const std::string& text) {
    std::fprintf(err, "quorvel-cli: merge: %s\n", text.c_str());
    return 1;
  };
  std::vector<RunResults> parts;
  for (const std::string& file : files) {
    RunResults part;
    const ResultCheck read = ReadResultFile(file, part);
    if (!read.ok()) {
      std::fprintf(err, "quorvel-cli: merge: %s\n", read.reason.c_str());
      return 2;
    }
    parts.push_back(std::move(part));
  }
  RunResults merged;
  const ResultCheck joined = MergeRunResults(parts, merged);
  if (!joined.ok()) {
    std::fprintf(err, "quorvel-cli: merge: %s\n", joined.reason.c_str());
    return 2;
  }
  if (!pgnOut.empty()) {
    // Every shard's records, in schedule order.
    std::map<int, std::string> records;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string path = OptionValue(parts[i].run.commandLine, "-pgnout");
      if (path.empty()) continue;
      if (path.front() != '/') {
        const std::size_t slash = files[i].rfind('/');
        const std::string beside = (slash == std::string::npos ? std::string() : files[i].substr(0, slash + 1)) + path;
        std::ifstream probe(beside);
        if (probe) path = beside;
      }
      bool ok = false;
      const std::string text = ReadWholeFile(path, ok);
      if (!ok) return fail("cannot read " + path);
      for (auto& [number, record] : SplitRecords(text))
        if (parts[i].results.Contains(number)) records[number] = std::move(record);
    }
    std::string all;
    for (const auto& [number, record] : records) all += record;
    if (!ReplaceFile(pgnOut, all)) return fail("cannot write " + pgnOut);
  }
  std::vector<std::string> lines = SummaryLines(merged.results, merged.engines, merged.sprt);
  lines.push_back("Finished match");
  for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
  return 0;
}
