#include "match/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <set>
#include <system_error>

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A figure as JSON: a number, or "+inf", "-inf" or "inf" (for an interval)
// where it is infinite.
QJsonValue Figure(double value, bool signedInfinity = true) {
  if (std::isinf(value)) {
    if (!signedInfinity) return QStringLiteral("inf");
    return value > 0 ? QStringLiteral("+inf") : QStringLiteral("-inf");
  }
  return value;
}

QJsonArray StringArray(const std::vector<std::string>& strings) {
  QJsonArray array;
  for (const std::string& text : strings) array.append(Text(text));
  return array;
}

QJsonObject WldObject(const Wld& score) {
  QJsonObject object;
  object["wins"] = score.wins;
  object["losses"] = score.losses;
  object["draws"] = score.draws;
  return object;
}

QJsonObject GameObject(const GameResult& game) {
  QJsonObject object;
  object["number"] = game.number;
  object["white"] = Text(game.white);
  object["black"] = Text(game.black);
  object["result"] = Text(game.result);
  object["reason"] = Text(game.reason);
  object["pair"] = game.pair;
  object["opening"] = game.opening;
  return object;
}

const char* DecisionText(SprtDecision decision) {
  switch (decision) {
    case SprtDecision::AcceptH0: return "H0";
    case SprtDecision::AcceptH1: return "H1";
    case SprtDecision::Continue: break;
  }
  return "none";
}

// Reads the members of one JSON object. The first failure is kept in error
// and every later read returns an empty value, so that a caller reads all
// members and looks at error once.
class MemberReader {
 public:
  MemberReader(const QJsonObject& object, std::string where) : object_(object), where_(std::move(where)) {}

  std::string String(const char* key) {
    const QJsonValue value = object_.value(QLatin1String(key));
    if (!value.isString()) {
      Fail(key, "a string");
      return {};
    }
    return value.toString().toStdString();
  }

  int Integer(const char* key) {
    const QJsonValue value = object_.value(QLatin1String(key));
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::floor(number) || number < INT_MIN || number > INT_MAX) {
      Fail(key, "a whole number");
      return 0;
    }
    return static_cast<int>(number);
  }

  double Number(const char* key) {
    const QJsonValue value = object_.value(QLatin1String(key));
    if (!value.isDouble()) {
      Fail(key, "a number");
      return 0;
    }
    return value.toDouble();
  }

  std::vector<std::string> Strings(const char* key) {
    const QJsonValue value = object_.value(QLatin1String(key));
    const QJsonArray array = value.toArray();
    std::vector<std::string> strings;
    for (const QJsonValue& item : array) strings.push_back(item.toString().toStdString());
    const bool allStrings = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); });
    if (!value.isArray() || !allStrings) {
      Fail(key, "an array of strings");
      return {};
    }
    return strings;
  }

  QJsonObject Object(const char* key) {
    const QJsonValue value = object_.value(QLatin1String(key));
    if (!value.isObject()) Fail(key, "an object");
    return value.toObject();
  }

  QJsonArray Array(const char* key) {
    const QJsonValue value = object_.value(QLatin1String(key));
    if (!value.isArray()) Fail(key, "an array");
    return value.toArray();
  }

  bool Has(const char* key) const { return object_.contains(QLatin1String(key)); }
  const std::string& error() const { return error_; }

 private:
  void Fail(const char* key, const char* what) {
    if (error_.empty()) error_ = where_ + ": \"" + key + "\" must be " + what;
  }

  const QJsonObject& object_;
  std::string where_;
  std::string error_;
};

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Writes text to a new file beside path, flushes it to the disk and renames
// it over path, then flushes the folder so that the rename survives a
// crash. On failure the new file is removed and path is left alone.
ResultCheck ReplaceWholeFile(const std::string& path, const std::string& text) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);

  std::string pattern = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return ResultCheck::Failure("cannot create a file beside " + path + ": " + ErrnoText(errno));
  }
  // mkostemp makes the file private; a result file is for everyone to read,
  // and a replaced one keeps its permissions.
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);

  const auto fail = [&](const std::string& what, int error) {
    ::unlink(pattern.c_str());
    return ResultCheck::Failure(what + " " + path + ": " + ErrnoText(error));
  };
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      ::close(fd);
      return fail("cannot write", error);
    }
    done += static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot flush", error);
  }
  if (::close(fd) != 0) return fail("cannot write", errno);
  if (::rename(pattern.c_str(), path.c_str()) != 0) return fail("cannot replace", errno);

  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return ResultCheck::Success();
}

}  // namespace

ResultCheck CheckRunResults(const RunResults& run) {
  if (run.engines.size() < 2) return ResultCheck::Failure("a run has at least two engines");
  std::set<std::string> names;
  for (const std::string& engine : run.engines) {
    if (engine.empty()) return ResultCheck::Failure("an engine name is empty");
    if (!names.insert(engine).second) {
      return ResultCheck::Failure("the engine " + PrintableName(engine) + " is listed twice");
    }
  }
  if (run.run.totalGames < 0) return ResultCheck::Failure("the number of games in the schedule is negative");
  for (const auto& [number, game] : run.results.Games()) {
    for (const std::string* engine : {&game.white, &game.black}) {
      if (!names.contains(*engine)) {
        return ResultCheck::Failure("game " + std::to_string(number) + ": the engine " + PrintableName(*engine) +
                                    " is not one of the run's engines");
      }
    }
    if (run.run.totalGames > 0 && number > run.run.totalGames) {
      return ResultCheck::Failure("game " + std::to_string(number) + " lies beyond the schedule of " +
                                  std::to_string(run.run.totalGames) + " games");
    }
  }
  if (run.sprt) return CheckSprtParameters(*run.sprt);
  return ResultCheck::Success();
}

std::string FormatResultJson(const RunResults& run) {
  QJsonObject root;
  root["format"] = QLatin1String(kResultFileFormat);
  root["version"] = kResultFileVersion;

  QJsonObject identity;
  identity["fingerprint"] = Text(run.run.fingerprint);
  identity["commandLine"] = StringArray(run.run.commandLine);
  identity["shard"] = Text(run.run.shard);
  identity["totalGames"] = run.run.totalGames;
  root["run"] = identity;
  root["engines"] = StringArray(run.engines);

  QJsonArray games;
  for (const auto& [number, game] : run.results.Games()) games.append(GameObject(game));
  root["games"] = games;

  QJsonArray encounters;
  for (const Encounter& encounter : ComputeEncounters(run.results, run.engines)) {
    QJsonObject object = WldObject(encounter.score);
    object["first"] = Text(encounter.first);
    object["second"] = Text(encounter.second);
    encounters.append(object);
  }
  root["encounters"] = encounters;

  QJsonArray standings;
  for (const StandingsRow& row : ComputeStandings(run.results, run.engines)) {
    QJsonObject object = WldObject(row.figures.games);
    object["rank"] = row.rank;
    object["name"] = Text(row.figures.engine);
    object["games"] = row.figures.games.Games();
    object["score"] = row.figures.mean;
    object["elo"] = Figure(row.figures.elo.elo);
    object["interval"] = Figure(row.figures.elo.interval, false);
    object["drawRatio"] = row.figures.drawRatio;
    standings.append(object);
  }
  root["standings"] = standings;

  if (!run.engines.empty()) {
    const EngineFigures first = ComputeFigures(run.results, run.engines[0]);
    QJsonObject figures = WldObject(first.games);
    figures["engine"] = Text(first.engine);
    figures["games"] = first.games.Games();
    figures["paired"] = first.paired;
    figures["samples"] = first.samples;
    QJsonArray pentanomial;
    for (const int count : first.pentanomial) pentanomial.append(count);
    figures["pentanomial"] = pentanomial;
    figures["score"] = first.mean;
    figures["elo"] = Figure(first.elo.elo);
    figures["interval"] = Figure(first.elo.interval, false);
    figures["los"] = first.los;
    figures["drawRatio"] = first.drawRatio;
    root["figures"] = figures;

    if (run.sprt) {
      const SprtResult state = ComputeSprt(first, *run.sprt);
      QJsonObject sprt;
      sprt["elo0"] = run.sprt->elo0;
      sprt["elo1"] = run.sprt->elo1;
      sprt["alpha"] = run.sprt->alpha;
      sprt["beta"] = run.sprt->beta;
      sprt["llr"] = state.llr;
      sprt["lbound"] = state.lowerBound;
      sprt["ubound"] = state.upperBound;
      sprt["decision"] = QLatin1String(DecisionText(state.decision));
      root["sprt"] = sprt;
    }
  }
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

ResultCheck ParseResultJson(std::string_view text, RunResults& run) {
  QJsonParseError parseError{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return ResultCheck::Failure("not JSON: " + parseError.errorString().toStdString() + " at offset " +
                                std::to_string(parseError.offset));
  }
  const QJsonObject root = document.object();
  if (!document.isObject() || root.value("format") != QJsonValue(QLatin1String(kResultFileFormat))) {
    return ResultCheck::Failure("not a Quorvel result file");
  }
  MemberReader top(root, "the file");
  const int version = top.Integer("version");
  if (!top.error().empty()) return ResultCheck::Failure(top.error());
  if (version != kResultFileVersion) {
    return ResultCheck::Failure("format version " + std::to_string(version) +
                                " is not known; this program reads version " + std::to_string(kResultFileVersion));
  }

  RunResults parsed;
  const QJsonObject identity = top.Object("run");
  parsed.engines = top.Strings("engines");
  const QJsonArray games = top.Array("games");
  if (!top.error().empty()) return ResultCheck::Failure(top.error());

  MemberReader runReader(identity, "run");
  parsed.run.fingerprint = runReader.String("fingerprint");
  parsed.run.commandLine = runReader.Strings("commandLine");
  parsed.run.shard = runReader.String("shard");
  parsed.run.totalGames = runReader.Integer("totalGames");
  if (!runReader.error().empty()) return ResultCheck::Failure(runReader.error());

  if (top.Has("sprt")) {
    const QJsonObject sprtObject = top.Object("sprt");
    if (!top.error().empty()) return ResultCheck::Failure(top.error());
    MemberReader sprtReader(sprtObject, "sprt");
    SprtParameters sprt;
    sprt.elo0 = sprtReader.Number("elo0");
    sprt.elo1 = sprtReader.Number("elo1");
    sprt.alpha = sprtReader.Number("alpha");
    sprt.beta = sprtReader.Number("beta");
    if (!sprtReader.error().empty()) return ResultCheck::Failure(sprtReader.error());
    parsed.sprt = sprt;
  }

  for (qsizetype i = 0; i < games.size(); ++i) {
    const std::string where = "game entry " + std::to_string(i + 1);
    if (!games[i].isObject()) return ResultCheck::Failure(where + " is not an object");
    const QJsonObject object = games[i].toObject();
    MemberReader gameReader(object, where);
    GameResult game;
    game.number = gameReader.Integer("number");
    game.white = gameReader.String("white");
    game.black = gameReader.String("black");
    game.result = gameReader.String("result");
    game.reason = gameReader.String("reason");
    game.pair = gameReader.Integer("pair");
    game.opening = gameReader.Integer("opening");
    if (!gameReader.error().empty()) return ResultCheck::Failure(gameReader.error());
    ResultCheck added = parsed.results.Add(std::move(game));
    if (!added.ok()) return added;
  }

  ResultCheck check = CheckRunResults(parsed);
  if (!check.ok()) return check;
  run = std::move(parsed);
  return ResultCheck::Success();
}

ResultCheck WriteResultFile(const std::string& path, const RunResults& run) {
  ResultCheck check = CheckRunResults(run);
  if (!check.ok()) return ResultCheck::Failure("not writing " + path + ": " + check.reason);
  return ReplaceWholeFile(path, FormatResultJson(run));
}

ResultCheck ReadResultFile(const std::string& path, RunResults& run) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ResultCheck::Failure("cannot read " + path + ": " + ErrnoText(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return ResultCheck::Failure("cannot read " + path + ": " + ErrnoText(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  ResultCheck check = ParseResultJson(text, run);
  if (!check.ok()) return ResultCheck::Failure(path + ": " + check.reason);
  return check;
}

ResultCheck MergeRunResults(const std::vector<RunResults>& parts, RunResults& merged) {
  if (parts.empty()) return ResultCheck::Failure("there is no result file to merge");
  RunResults joined = parts[0];
  joined.run.shard.clear();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const RunResults& part = parts[i];
    const std::string which = "result file " + std::to_string(i + 1);
    if (part.run.fingerprint != joined.run.fingerprint) {
      return ResultCheck::Failure(which + " belongs to another run than the first: its fingerprint differs");
    }
    if (part.engines != joined.engines) {
      return ResultCheck::Failure(which + " lists other engines than the first");
    }
    if (part.run.totalGames != joined.run.totalGames) {
      return ResultCheck::Failure(which + " has another number of games in the schedule than the first");
    }
    if (part.sprt != joined.sprt) {
      return ResultCheck::Failure(which + " has other SPRT parameters than the first");
    }
    ResultCheck check = joined.results.Merge(part.results);
    if (!check.ok()) return ResultCheck::Failure(which + ": " + check.reason);
  }
  merged = std::move(joined);
  return ResultCheck::Success();
}
