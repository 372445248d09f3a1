#include "match/results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <unordered_map>

#include "match/engine_config.h"

namespace {

// The two-sided 95 % quantile of the normal distribution.
constexpr double kNormalQuantile95 = 1.959964;

// Normalized Elo per unit of t-value: 800 / ln 10.
const double kNormalizedEloPerT = 800.0 / std::log(10.0);

// The score of each pentanomial class, as the mean of the pair's two games.
constexpr std::array<double, 5> kPairScores = {0.0, 0.25, 0.5, 0.75, 1.0};
// The score of a loss, a draw and a win.
constexpr std::array<double, 3> kGameScores = {0.0, 0.5, 1.0};

struct MeanVariance {
  double mean = 0.5;
  double variance = 0;
};

// Mean and variance of samples given as counts per score.
template <std::size_t N>
MeanVariance FromCounts(const std::array<double, N>& counts, const std::array<double, N>& scores) {
  double total = 0;
  double sum = 0;
  for (std::size_t i = 0; i < N; ++i) {
    total += counts[i];
    sum += counts[i] * scores[i];
  }
  MeanVariance result;
  if (total <= 0) return result;
  result.mean = sum / total;
  double squares = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const double deviation = scores[i] - result.mean;
    squares += counts[i] * deviation * deviation;
  }
  result.variance = squares / total;
  return result;
}

// The counts of losses, draws and wins, and of the pentanomial classes, the
// order in which FromCounts takes them.
std::array<double, 3> GameCounts(const Wld& games) {
  return {static_cast<double>(games.losses), static_cast<double>(games.draws), static_cast<double>(games.wins)};
}
std::array<double, 5> PairCounts(const Pentanomial& pentanomial) {
  std::array<double, 5> counts{};
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = pentanomial[i];
  return counts;
}

std::string EloText(double elo) {
  if (std::isinf(elo)) return elo > 0 ? "+inf" : "-inf";
  return FormatFixed(elo, 2);
}

std::string IntervalText(double interval) {
  if (std::isinf(interval)) return "inf";
  return FormatFixed(interval, 2);
}

// Characters on the screen, counting a UTF-8 sequence as one.
std::size_t DisplayLength(std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++length;
  }
  return length;
}

std::string PadLeft(std::string text, std::size_t width) {
  const std::size_t length = DisplayLength(text);
  if (length < width) text.insert(0, width - length, ' ');
  return text;
}

std::string PadRight(std::string text, std::size_t width) {
  const std::size_t length = DisplayLength(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

// A game in words, for the reason of a refusal.
std::string Describe(const GameResult& game) {
  std::string text = PrintableName(game.white) + " - " + PrintableName(game.black) + " " +
                     PrintableName(game.result);
  if (!game.reason.empty()) text += " {" + PrintableName(game.reason) + "}";
  text += ", pair " + std::to_string(game.pair) + ", opening " + std::to_string(game.opening);
  return text;
}

// The normalized Elo of score for samples of variance v (pairs: sqrt(2 v)).
double NormalizedElo(double score, double variance, bool pairs) {
  const double deviation = std::sqrt(pairs ? 2 * variance : variance);
  if (deviation > 0) return (score - 0.5) / deviation * kNormalizedEloPerT;
  if (score == 0.5) return 0;
  return score > 0.5 ? kInfinity : -kInfinity;
}

// Fills in what figures' counts give: the samples (pairs or games), their
// moments and the estimates drawn from those.
void ComputeSampleFigures(EngineFigures& figures) {
  MeanVariance moments;
  if (figures.paired) {
    figures.samples = 0;
    for (const int count : figures.pentanomial) figures.samples += count;
    moments = FromCounts(PairCounts(figures.pentanomial), kPairScores);
  } else {
    figures.samples = figures.games.Games();
    moments = FromCounts(GameCounts(figures.games), kGameScores);
  }
  figures.mean = moments.mean;
  figures.variance = moments.variance;
  figures.elo = EstimateElo(figures.mean, figures.variance, figures.samples);
  figures.nelo = EstimateNormalizedElo(figures.mean, figures.variance, figures.samples, figures.paired);
  figures.los = LikelihoodOfSuperiority(figures.mean, figures.variance, figures.samples);
}

// A ratio as fastchess prints it: two decimals, inf without a divisor and
// nan when there is nothing to divide either.
std::string RatioText(double dividend, double divisor) {
  if (divisor == 0) return dividend == 0 ? "nan" : "inf";
  return FormatFixed(dividend / divisor, 2);
}

// A figure in fastchess's form: two decimals, inf and -inf as such.
std::string FigureText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return FormatFixed(value, 2);
}

// Seconds as fastchess writes a clock's time: the shortest decimal that
// reads back as the value ("10", "0.601").
std::string ShortestSeconds(int milliseconds) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, milliseconds / 1000.0);
  return error == std::errc() ? std::string(buffer, end) : "?";
}

// Seconds to two significant digits, as "%.2g" writes them ("0.1", "0.12").
std::string TwoDigitSeconds(int milliseconds) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, milliseconds / 1000.0, std::chars_format::general, 2);
  return error == std::errc() ? std::string(buffer, end) : "?";
}

std::string TimeControlText(const TimeControl& control) {
  if (control.baseMs + control.incrementMs > 0) {
    std::string text = control.movesPerSession > 0 ? std::to_string(control.movesPerSession) + "/" : "";
    text += ShortestSeconds(control.baseMs);
    if (control.incrementMs > 0) text += "+" + TwoDigitSeconds(control.incrementMs);
    return text;
  }
  if (control.fixedMoveMs > 0) return ShortestSeconds(control.fixedMoveMs) + "/move";
  if (control.depth > 0) return std::to_string(control.depth) + " plies";
  if (control.nodes > 0) return std::to_string(control.nodes) + " nodes";
  return "";
}

// The value of engine's option name with suffix, or "NULL" without it.
std::string OptionText(const EngineConfig& engine, std::string_view name, std::string_view suffix) {
  for (const auto& [option, value] : engine.options) {
    if (option == name) return value + std::string(suffix);
  }
  return "NULL";
}

// "X" when both are the same, else "X - Y".
std::string BothOrEach(const std::string& first, const std::string& second) {
  return first == second ? first : first + " - " + second;
}

}  // namespace

bool IsPlayedResult(std::string_view result) {
  return result == "1-0" || result == "0-1" || result == "1/2-1/2";
}

std::optional<double> PointsOf(const GameResult& game, std::string_view engine) {
  double whitePoints = 0;
  if (game.result == "1-0") {
    whitePoints = 1;
  } else if (game.result == "0-1") {
    whitePoints = 0;
  } else if (game.result == "1/2-1/2") {
    whitePoints = 0.5;
  } else {
    return std::nullopt;
  }
  if (game.white == engine) return whitePoints;
  if (game.black == engine) return 1 - whitePoints;
  return std::nullopt;
}

ResultCheck ResultSet::Add(GameResult game) {
  const std::string name = "game " + std::to_string(game.number);
  if (game.number < 1) return ResultCheck::Failure(name + ": a game number starts at 1");
  if (game.white.empty() || game.black.empty()) return ResultCheck::Failure(name + ": an engine name is empty");
  if (game.white == game.black) {
    return ResultCheck::Failure(name + ": " + PrintableName(game.white) + " cannot play itself");
  }
  if (game.pair < 0) return ResultCheck::Failure(name + ": the pair id " + std::to_string(game.pair) + " is negative");
  if (game.opening < -1) {
    return ResultCheck::Failure(name + ": the opening index " + std::to_string(game.opening) + " is negative");
  }

  const auto held = games_.find(game.number);
  if (held != games_.end()) {
    if (held->second == game) return ResultCheck::Success();
    if (IsPlayedResult(held->second.result)) {
      return ResultCheck::Failure(name + " is recorded twice with different content: " + Describe(held->second) +
                                  "; " + Describe(game));
    }
  }

  if (game.pair > 0) {
    std::vector<int> others;
    if (const auto members = pairs_.find(game.pair); members != pairs_.end()) {
      for (const int number : members->second) {
        if (number != game.number) others.push_back(number);
      }
    }
    const std::string pairName = "pair " + std::to_string(game.pair);
    if (others.size() >= 2) {
      return ResultCheck::Failure(name + ": " + pairName + " already holds games " + std::to_string(others[0]) +
                                  " and " + std::to_string(others[1]));
    }
    if (others.size() == 1) {
      const GameResult& partner = games_.at(others[0]);
      const std::string both = name + " and game " + std::to_string(partner.number) + " form " + pairName;
      if (partner.white != game.black || partner.black != game.white) {
        return ResultCheck::Failure(both + " but are not the same engines with colours swapped");
      }
      if (partner.opening != game.opening) {
        return ResultCheck::Failure(both + " but start from different openings");
      }
    }
  }

  if (held != games_.end() && held->second.pair > 0) {
    auto& members = pairs_[held->second.pair];
    std::erase(members, game.number);
    if (members.empty()) pairs_.erase(held->second.pair);
  }
  if (game.pair > 0) {
    auto& members = pairs_[game.pair];
    members.insert(std::upper_bound(members.begin(), members.end(), game.number), game.number);
  }
  // Only an unplayed game is ever replaced, so a played one is new here.
  if (IsPlayedResult(game.result)) Count(game);
  const int number = game.number;
  games_[number] = std::move(game);
  return ResultCheck::Success();
}

void ResultSet::Count(const GameResult& game) {
  for (const std::string* engine : {&game.white, &game.black}) {
    const double points = *PointsOf(game, *engine);
    EngineTally& tally = tallies_[*engine];
    const auto count = [](Wld& score, double scored) {
      if (scored == 1) {
        ++score.wins;
      } else if (scored == 0) {
        ++score.losses;
      } else {
        ++score.draws;
      }
    };
    count(tally.games, points);
    if (game.pair <= 0) {
      tally.anyAlone = true;
      continue;
    }
    tally.anyPaired = true;
    // Add keeps a pair to two games, so a partner counted is the partner.
    const auto first = tally.firstOfPair.find(game.pair);
    if (first == tally.firstOfPair.end()) {
      tally.firstOfPair.emplace(game.pair, points);
      continue;
    }
    const double firstPoints = first->second;
    tally.firstOfPair.erase(first);
    ++tally.pentanomial[static_cast<std::size_t>(std::lround((firstPoints + points) * 2))];
    if (firstPoints + points == 1 && points != 0.5) ++tally.wonLostPairs;
    count(tally.pairGames, firstPoints);
    count(tally.pairGames, points);
  }
}

const EngineTally* ResultSet::TallyOf(std::string_view engine) const {
  const auto tally = tallies_.find(engine);
  return tally == tallies_.end() ? nullptr : &tally->second;
}

ResultCheck ResultSet::Merge(const ResultSet& other) {
  ResultSet merged = *this;
  for (const auto& [number, game] : other.games_) {
    ResultCheck check = merged.Add(game);
    if (!check.ok()) return check;
  }
  *this = std::move(merged);
  return ResultCheck::Success();
}

bool ResultSet::Contains(int number) const {
  const GameResult* game = Find(number);
  return game && IsPlayedResult(game->result);
}

const GameResult* ResultSet::Find(int number) const {
  const auto found = games_.find(number);
  return found == games_.end() ? nullptr : &found->second;
}

std::vector<int> ResultSet::PairGames(int pair) const {
  const auto found = pairs_.find(pair);
  return found == pairs_.end() ? std::vector<int>() : found->second;
}

double EloFromScore(double score) {
  if (score <= 0) return -kInfinity;
  if (score >= 1) return kInfinity;
  // + 0.0 turns the -0 of an even score into 0.
  return -400.0 * std::log10(1.0 / score - 1.0) + 0.0;
}

EloEstimate EstimateElo(double mean, double variance, int samples) {
  EloEstimate estimate;
  if (samples <= 0) return estimate;
  estimate.elo = EloFromScore(mean);
  if (std::isinf(estimate.elo)) return estimate;
  const double margin = kNormalQuantile95 * std::sqrt(variance / samples);
  const double low = EloFromScore(mean - margin);
  const double high = EloFromScore(mean + margin);
  if (std::isinf(low) || std::isinf(high)) return estimate;
  estimate.interval = (high - low) / 2;
  return estimate;
}

EloEstimate EstimateNormalizedElo(double mean, double variance, int samples, bool pairs) {
  EloEstimate estimate;
  if (samples <= 0) return estimate;
  estimate.elo = NormalizedElo(mean, variance, pairs);
  if (std::isinf(estimate.elo)) return estimate;
  const double margin = kNormalQuantile95 * std::sqrt(variance / samples);
  estimate.interval =
      (NormalizedElo(mean + margin, variance, pairs) - NormalizedElo(mean - margin, variance, pairs)) / 2;
  return estimate;
}

double LikelihoodOfSuperiority(double mean, double variance, int samples) {
  if (samples <= 0 || mean == 0.5) return 50;
  if (!(variance > 0)) return mean > 0.5 ? 100 : 0;
  const double z = (mean - 0.5) / std::sqrt(variance / samples);
  return 50.0 * (1.0 + std::erf(z / std::sqrt(2.0)));
}

EngineFigures ComputeFigures(const ResultSet& results, std::string_view engine, PairCounting counting) {
  EngineFigures figures;
  figures.engine = std::string(engine);
  if (const EngineTally* tally = results.TallyOf(engine)) {
    figures.games = tally->games;
    figures.pentanomial = tally->pentanomial;
    figures.wonLostPairs = tally->wonLostPairs;
    figures.pairGames = tally->pairGames;
    figures.paired = tally->anyPaired && !tally->anyAlone && counting == PairCounting::WhenPaired;
  }
  ComputeSampleFigures(figures);
  if (figures.games.Games() > 0) figures.drawRatio = 100.0 * figures.games.draws / figures.games.Games();
  return figures;
}

EngineFigures FiguresOfGames(const Wld& games) {
  EngineFigures figures;
  figures.games = games;
  ComputeSampleFigures(figures);
  if (games.Games() > 0) figures.drawRatio = 100.0 * games.draws / games.Games();
  return figures;
}

EngineFigures FiguresOfPairs(const Pentanomial& pentanomial) {
  EngineFigures figures;
  figures.gamesKnown = false;
  figures.paired = true;
  figures.pentanomial = pentanomial;
  ComputeSampleFigures(figures);
  if (figures.samples > 0) figures.drawRatio = 100.0 * pentanomial[2] / figures.samples;
  return figures;
}

Wld ScoreBetween(const ResultSet& results, std::string_view first, std::string_view second) {
  Wld score;
  for (const auto& [number, game] : results.Games()) {
    const bool between = (game.white == first && game.black == second) || (game.white == second && game.black == first);
    if (!between) continue;
    const std::optional<double> points = PointsOf(game, first);
    if (!points) continue;
    if (*points == 1) {
      ++score.wins;
    } else if (*points == 0) {
      ++score.losses;
    } else {
      ++score.draws;
    }
  }
  return score;
}

std::string FormatFixed(double value, int decimals) {
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "?";
  std::string text(buffer, end);
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string FormatEloLine(const EngineFigures& figures) {
  return "Elo difference: " + EloText(figures.elo.elo) + " +/- " + IntervalText(figures.elo.interval) +
         ", LOS: " + FormatFixed(figures.los, 1) + " %, DrawRatio: " + FormatFixed(figures.drawRatio, 1) + " %";
}

std::string FormatPentanomialLine(const EngineFigures& figures) {
  std::string text = "Ptnml(0-2): [";
  for (std::size_t i = 0; i < figures.pentanomial.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(figures.pentanomial[i]);
  }
  return text + "]";
}

std::string FormatScoreLine(const ResultSet& results, std::string_view first, std::string_view second) {
  const Wld score = ScoreBetween(results, first, second);
  const int games = score.Games();
  const double fraction = games > 0 ? (score.wins + score.draws / 2.0) / games : 0.5;
  return "Score of " + PrintableName(first) + " vs " + PrintableName(second) + ": " + std::to_string(score.wins) +
         " - " + std::to_string(score.losses) + " - " + std::to_string(score.draws) + "  [" +
         FormatFixed(fraction, 3) + "] " + std::to_string(games);
}

ResultCheck CheckSprtParameters(const SprtParameters& parameters) {
  const auto inside = [](double p) { return p > 0 && p < 1; };
  if (!inside(parameters.alpha)) return ResultCheck::Failure("SPRT alpha must lie between 0 and 1");
  if (!inside(parameters.beta)) return ResultCheck::Failure("SPRT beta must lie between 0 and 1");
  if (parameters.alpha + parameters.beta >= 1) return ResultCheck::Failure("SPRT alpha + beta must be below 1");
  if (!std::isfinite(parameters.elo0) || !std::isfinite(parameters.elo1)) {
    return ResultCheck::Failure("SPRT elo0 and elo1 must be numbers");
  }
  const double largest = parameters.model == SprtModel::Normalized ? kMaxNormalizedSprtElo : kMaxSprtElo;
  if (std::abs(parameters.elo0) > largest || std::abs(parameters.elo1) > largest) {
    return ResultCheck::Failure("SPRT elo0 and elo1 must lie between -" + FormatFixed(largest, 0) + " and " +
                                FormatFixed(largest, 0) + " in the " + SprtModelName(parameters.model) + " model");
  }
  if (parameters.elo0 == parameters.elo1) return ResultCheck::Failure("SPRT elo0 and elo1 must differ");
  return ResultCheck::Success();
}

SprtResult ComputeSprt(const EngineFigures& figures, const SprtParameters& parameters) {
  SprtResult sprt;
  sprt.lowerBound = std::log(parameters.beta / (1 - parameters.alpha));
  sprt.upperBound = std::log((1 - parameters.beta) / parameters.alpha);
  if (figures.paired && parameters.model != SprtModel::Bayesian) {
    sprt.llr = LogLikelihoodRatio(PairCounts(figures.pentanomial), parameters.model, parameters.elo0, parameters.elo1);
  } else if (figures.gamesKnown) {
    sprt.llr = LogLikelihoodRatio(GameCounts(figures.games), parameters.model, parameters.elo0, parameters.elo1);
  }
  // NaN (no estimate for these bounds) decides nothing.
  if (sprt.llr >= sprt.upperBound) {
    sprt.decision = SprtDecision::AcceptH1;
  } else if (sprt.llr <= sprt.lowerBound) {
    sprt.decision = SprtDecision::AcceptH0;
  }
  return sprt;
}

bool SprtStopsRun(const SprtResult& sprt) { return sprt.decision != SprtDecision::Continue; }

double SprtProgress(const SprtResult& sprt) {
  return sprt.llr >= 0 ? 100 * sprt.llr / sprt.upperBound : 100 * sprt.llr / -sprt.lowerBound;
}

std::string FormatSprtLine(const SprtResult& sprt) {
  std::string text = "SPRT: llr " + FormatFixed(sprt.llr, 2) + " (" + FormatFixed(SprtProgress(sprt), 1) +
                     "%), lbound " + FormatFixed(sprt.lowerBound, 2) + ", ubound " + FormatFixed(sprt.upperBound, 2);
  if (sprt.decision == SprtDecision::AcceptH1) text += " - H1 was accepted";
  if (sprt.decision == SprtDecision::AcceptH0) text += " - H0 was accepted";
  return text;
}

std::vector<std::string> FormatFigureLines(const EngineFigures& figures, const std::optional<SprtParameters>& sprt) {
  std::vector<std::string> lines = {FormatEloLine(figures)};
  if (figures.paired) lines.push_back(FormatPentanomialLine(figures));
  if (sprt) lines.push_back(FormatSprtLine(ComputeSprt(figures, *sprt)));
  return lines;
}

MatchHeader MatchHeaderOf(const EngineConfig& first, const EngineConfig& second, const std::string& book) {
  MatchHeader header;
  header.first = first.name;
  header.second = second.name;
  header.timeControl = BothOrEach(TimeControlText(first.control), TimeControlText(second.control));
  header.threads = BothOrEach(OptionText(first, "Threads", "t"), OptionText(second, "Threads", "t"));
  header.hash = BothOrEach(OptionText(first, "Hash", "MB"), OptionText(second, "Hash", "MB"));
  const std::size_t slash = book.find_last_of('/');
  header.book = slash == std::string::npos ? book : book.substr(slash + 1);
  return header;
}

std::vector<std::string> FormatFastchessBlock(const EngineFigures& figures, const MatchHeader& header,
                                              const std::optional<SprtParameters>& sprt) {
  const std::string rule(50, '-');
  std::vector<std::string> lines = {rule};
  lines.push_back("Results of " + PrintableName(header.first) + " vs " + PrintableName(header.second) + " (" +
                  PrintableName(header.timeControl) + ", " + PrintableName(header.threads) + ", " +
                  PrintableName(header.hash) + (header.book.empty() ? "" : ", " + PrintableName(header.book)) + "):");
  lines.push_back("Elo: " + FigureText(figures.elo.elo) + " +/- " + FigureText(figures.elo.interval) +
                  ", nElo: " + FigureText(figures.nelo.elo) + " +/- " + FigureText(figures.nelo.interval));

  const Pentanomial& p = figures.pentanomial;
  std::string los = "LOS: " + FormatFixed(figures.los, 2) + " %, DrawRatio: ";
  if (figures.paired) {
    los += RatioText(100.0 * p[2], figures.samples) + " %, PairsRatio: " + RatioText(p[3] + p[4], p[0] + p[1]);
  } else {
    los += RatioText(100.0 * figures.games.draws, figures.games.Games()) + " %";
  }
  lines.push_back(los);

  const Wld& games = figures.paired ? figures.pairGames : figures.games;
  const double points = games.wins + games.draws / 2.0;
  lines.push_back("Games: " + std::to_string(games.Games()) + ", Wins: " + std::to_string(games.wins) +
                  ", Losses: " + std::to_string(games.losses) + ", Draws: " + std::to_string(games.draws) +
                  ", Points: " + FormatFixed(points, 1) + " (" + RatioText(100.0 * points, games.Games()) + " %)");
  if (figures.paired) {
    lines.push_back(FormatPentanomialLine(figures) + ", WL/DD Ratio: " +
                    RatioText(figures.wonLostPairs, p[2] - figures.wonLostPairs));
  }
  if (sprt) {
    const SprtResult state = ComputeSprt(figures, *sprt);
    lines.push_back("LLR: " + FigureText(state.llr) + " (" + FormatFixed(SprtProgress(state), 1) + "%) (" +
                    FormatFixed(state.lowerBound, 2) + ", " + FormatFixed(state.upperBound, 2) + ") [" +
                    FormatFixed(sprt->elo0, 2) + ", " + FormatFixed(sprt->elo1, 2) + "]");
  }
  lines.push_back(rule);
  return lines;
}

std::vector<StandingsRow> ComputeStandings(const ResultSet& results, const std::vector<std::string>& engines) {
  std::vector<StandingsRow> rows;
  rows.reserve(engines.size());
  for (const std::string& engine : engines) {
    rows.push_back({0, ComputeFigures(results, engine, PairCounting::Never)});
  }
  std::sort(rows.begin(), rows.end(), [](const StandingsRow& a, const StandingsRow& b) {
    const bool aPlayed = a.figures.samples > 0;
    const bool bPlayed = b.figures.samples > 0;
    if (aPlayed != bPlayed) return aPlayed;
    if (aPlayed && a.figures.mean != b.figures.mean) return a.figures.mean > b.figures.mean;
    return a.figures.engine < b.figures.engine;
  });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].rank = static_cast<int>(i) + 1;
  return rows;
}

std::string FormatStandings(const std::vector<StandingsRow>& rows) {
  std::size_t nameWidth = 25;
  for (const StandingsRow& row : rows) nameWidth = std::max(nameWidth, DisplayLength(PrintableName(row.figures.engine)));
  // Every figure column is seven wide after a blank, so that even a figure
  // too wide for its column stays apart from its neighbour.
  const auto column = [](std::string text) { return " " + PadLeft(std::move(text), 7); };

  std::string table = "Rank " + PadRight("Name", nameWidth) + column("Elo") + column("+/-") + column("Games") +
                      column("Score") + column("Draw") + "\n";
  for (const StandingsRow& row : rows) {
    const EngineFigures& f = row.figures;
    const int games = f.games.Games();
    table += PadLeft(std::to_string(row.rank), 4) + " " + PadRight(PrintableName(f.engine), nameWidth);
    if (games > 0) {
      table += column(EloText(f.elo.elo)) + column(IntervalText(f.elo.interval)) + column(std::to_string(games)) +
               column(FormatFixed(100 * f.mean, 1) + "%") + column(FormatFixed(f.drawRatio, 1) + "%");
    } else {
      table += column("-") + column("-") + column("0") + column("-") + column("-");
    }
    table += "\n";
  }
  return table;
}

std::vector<Encounter> ComputeEncounters(const ResultSet& results, const std::vector<std::string>& engines) {
  std::vector<Encounter> encounters;
  for (std::size_t i = 0; i < engines.size(); ++i) {
    for (std::size_t j = i + 1; j < engines.size(); ++j) {
      encounters.push_back({engines[i], engines[j], ScoreBetween(results, engines[i], engines[j])});
    }
  }
  return encounters;
}

std::vector<std::string> FormatSummary(const ResultSet& results, const std::vector<std::string>& engines,
                                       const std::optional<SprtParameters>& sprt) {
  std::vector<std::string> lines;
  if (engines.empty()) return lines;
  const EngineFigures first = ComputeFigures(results, engines[0]);
  if (engines.size() == 2) {
    lines.push_back(FormatScoreLine(results, engines[0], engines[1]));
    for (std::string& line : FormatFigureLines(first, std::nullopt)) lines.push_back(std::move(line));
  } else {
    const std::string table = FormatStandings(ComputeStandings(results, engines));
    std::size_t start = 0;
    while (start < table.size()) {
      const std::size_t end = table.find('\n', start);
      lines.push_back(table.substr(start, end - start));
      start = end + 1;
    }
  }
  if (sprt) lines.push_back(FormatSprtLine(ComputeSprt(first, *sprt)));
  return lines;
}

std::string PrintableName(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}
