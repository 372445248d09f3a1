#pragma once
// The finished games of a run between named engines and the figures drawn
// from them: the score, the Elo difference and the normalized Elo with
// their 95 % intervals, the likelihood of superiority, the counts of game
// pairs, the sequential probability ratio test and the standings. No Qt and no windows: the
// runner, the merge of several shard files and a resumed run all work on a
// ResultSet, and every figure is a function of the set alone, so a merged
// set prints exactly what one run of the same games prints.

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "match/llr.h"

struct EngineConfig;

// Success, or the reason of a failure in words for the user.
struct [[nodiscard]] ResultCheck {
  std::string reason;  // empty on success

  bool ok() const { return reason.empty(); }
  static ResultCheck Success() { return {}; }
  static ResultCheck Failure(std::string why) { return {std::move(why)}; }
};

// One finished game of the schedule.
struct GameResult {
  int number = 0;        // the game's number in the schedule, from 1
  std::string white;     // engine names
  std::string black;
  std::string result;    // "1-0", "0-1", "1/2-1/2"; anything else is not played
  std::string reason;    // why the game ended, e.g. "White mates"
  int pair = 0;          // games with the same pair id > 0 are one opening
                         // played with colours swapped; 0 = not paired
  int opening = -1;      // index of the opening used, -1 for none

  bool operator==(const GameResult&) const = default;
};

// True for "1-0", "0-1" and "1/2-1/2", the results that count in figures.
bool IsPlayedResult(std::string_view result);

// The points engine scored in game: 1, 0.5 or 0. Empty when the game was
// not played or engine did not play in it.
std::optional<double> PointsOf(const GameResult& game, std::string_view engine);

// Wins, losses and draws from one engine's side.
struct Wld {
  int wins = 0;
  int losses = 0;
  int draws = 0;

  int Games() const { return wins + losses + draws; }
  bool operator==(const Wld&) const = default;
};

// The numbers of complete pairs that scored 0, 1/2, 1, 3/2 and 2 points.
using Pentanomial = std::array<int, 5>;

// One engine's counts over the played games of a set, kept up to date as
// games are added, so that the figures after each game of a long run cost
// the same at its end as at its start.
struct EngineTally {
  Wld games;                  // every played game
  Wld pairGames;              // the games of the complete pairs
  Pentanomial pentanomial{};  // complete pairs by the points scored
  int wonLostPairs = 0;       // pairs of 1 point won once and lost once
  bool anyPaired = false;     // a played game belongs to a pair
  bool anyAlone = false;      // a played game belongs to none
  std::unordered_map<int, double> firstOfPair;  // a pair's first played game's points, until its partner is played
};

// The games of a run, by number. A game number is held once; a game that
// was not played (result "*" and the like) is kept, so that its reason is
// not lost, but counts in no figure and is replaced by the game played
// under its number later, e.g. by a resumed run.
class ResultSet {
 public:
  // Adds game. Adding a game that is already held, field for field, changes
  // nothing. Fails, leaving the set as it was, when the number is below 1,
  // an engine name is empty, an engine plays itself, pair or opening is
  // negative (opening -1 excepted), a played game with this number and
  // other content is held, or the game does not fit its pair: a pair holds
  // two games with the same opening and the same engines, colours swapped.
  ResultCheck Add(GameResult game);

  // Adds every game of other as Add does: the union of the two sets. Fails
  // on the first game that Add refuses, leaving this set as it was.
  ResultCheck Merge(const ResultSet& other);

  // Every game held, played or not, by number.
  const std::map<int, GameResult>& Games() const { return games_; }

  // True when a played game has this number: a resumed run plays every
  // game of the schedule for which this is false.
  bool Contains(int number) const;

  // The game held under number, played or not; nullptr when there is none.
  const GameResult* Find(int number) const;

  // The numbers of the games held with pair id pair (at most two), in
  // ascending order.
  std::vector<int> PairGames(int pair) const;

  // The counts of engine's played games; nullptr when it played none.
  const EngineTally* TallyOf(std::string_view engine) const;

 private:
  // Counts a game that is played and not yet counted, for both its engines.
  void Count(const GameResult& game);

  std::map<int, GameResult> games_;
  std::map<int, std::vector<int>> pairs_;
  std::map<std::string, EngineTally, std::less<>> tallies_;
};

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An Elo difference and the half width of its 95 % interval. The
// difference is +-kInfinity for a score of 1 or 0; the interval is
// kInfinity when either end of it is infinite.
struct EloEstimate {
  double elo = 0;
  double interval = kInfinity;
};

// -400 log10(1/score - 1): kInfinity for a score of 1 or more, -kInfinity
// for 0 or less.
double EloFromScore(double score);

// The estimate from the mean score m and the variance v = (1/N) sum (x - m)^2
// of N samples (games or pairs): the interval maps m +- 1.959964 sqrt(v/N)
// through EloFromScore. Without samples nothing is known: 0 +- infinity.
EloEstimate EstimateElo(double mean, double variance, int samples);

// The normalized Elo (m - 1/2) / sqrt(v) * 800 / ln 10 of N samples of
// single games, with sqrt(2 v) in place of sqrt(v) for pairs; its interval
// maps m +- 1.959964 sqrt(v/N) the same way. Without variance the
// difference is 0 for m = 1/2 and +-kInfinity otherwise.
EloEstimate EstimateNormalizedElo(double mean, double variance, int samples, bool pairs);

// The likelihood of superiority in %: Phi((m - 1/2) / sqrt(v/N)); 50
// without samples, and 100 or 0 when there is no variance and m is above
// or below 1/2.
double LikelihoodOfSuperiority(double mean, double variance, int samples);

// Whether the figures of an engine that plays game pairs come from the pairs.
enum class PairCounting {
  WhenPaired,  // from complete pairs when every played game of the engine belongs to a pair
  Never,       // always from single games
};

// The figures of one engine over all its played games. The samples are
// games, or complete pairs when every game of the engine is paired (a
// game of a pair whose partner has not been played yet counts in games
// only). mean, variance, elo, nelo and los come from the samples.
struct EngineFigures {
  std::string engine;
  Wld games;                  // every played game of the engine
  bool gamesKnown = true;     // false for figures made from pair counts alone
  bool paired = false;        // samples are complete pairs, not games
  Pentanomial pentanomial{};  // complete pairs (both games played)
  int wonLostPairs = 0;       // the pairs of class 2 won once and lost once (the others drew twice)
  Wld pairGames;              // the games of the complete pairs
  int samples = 0;            // N: games, or complete pairs when paired
  double mean = 0.5;          // m over the samples (0.5 without samples)
  double variance = 0;        // v over the samples
  EloEstimate elo;            // from mean, variance and samples
  EloEstimate nelo;           // normalized Elo, the same way
  double los = 50;            // likelihood of superiority in %
  double drawRatio = 0;       // draws in % of games; without games known,
                              // the pairs of class 2 in % of pairs
};

// Computes the figures of engine. Paired figures use only complete pairs
// that involve the engine: a lone game of a pair counts in games and
// drawRatio but not in the samples. Any played game outside a pair makes
// every game a sample.
EngineFigures ComputeFigures(const ResultSet& results, std::string_view engine,
                             PairCounting counting = PairCounting::WhenPaired);

// The figures of single games with these counts, as ComputeFigures gives
// them for a run of such games.
EngineFigures FiguresOfGames(const Wld& games);

// The figures of complete pairs with these counts. Which of the pairs of
// class 2 drew twice is not known, so neither are the games' counts.
EngineFigures FiguresOfPairs(const Pentanomial& pentanomial);

// The games of first against second, from first's side.
Wld ScoreBetween(const ResultSet& results, std::string_view first, std::string_view second);

// value in fixed notation with the given number of decimals, the same
// whatever the C locale; a value that rounds to zero never shows a minus.
std::string FormatFixed(double value, int decimals);

// "Elo difference: 31.43 +/- 20.91, LOS: 99.9 %, DrawRatio: 40.0 %";
// an infinite difference shows as +inf or -inf and an infinite interval as
// inf.
std::string FormatEloLine(const EngineFigures& figures);

// "Ptnml(0-2): [a, b, c, d, e]".
std::string FormatPentanomialLine(const EngineFigures& figures);

// "Score of A vs B: W - L - D  [0.500] N" over the games of first against
// second; the score fraction is 0.500 before the first game.
std::string FormatScoreLine(const ResultSet& results, std::string_view first, std::string_view second);

// The sequential probability ratio test of the first engine.
struct SprtParameters {
  double elo0 = 0;
  double elo1 = 0;
  double alpha = 0.05;
  double beta = 0.05;
  SprtModel model = SprtModel::Normalized;

  bool operator==(const SprtParameters&) const = default;
};

// The largest Elo bound each model takes: beyond it the normalized
// model's estimate may not exist, and a logistic score comes too close
// to 0 or 1 to tell bounds apart.
inline constexpr double kMaxNormalizedSprtElo = 200;
inline constexpr double kMaxSprtElo = 1000;

// Fails when alpha or beta is not strictly between 0 and 1, alpha + beta is
// 1 or more, an Elo bound is not finite or beyond the model's largest, or
// the two bounds are equal.
ResultCheck CheckSprtParameters(const SprtParameters& parameters);

enum class SprtDecision { Continue, AcceptH0, AcceptH1 };

struct SprtResult {
  double llr = 0;
  double lowerBound = 0;  // ln(beta / (1 - alpha))
  double upperBound = 0;  // ln((1 - beta) / alpha)
  SprtDecision decision = SprtDecision::Continue;
};

// The generalised log-likelihood ratio test of the figures' samples: the
// five pair counts (LL, LD, WL + DD, WD, WW) when paired, else the games'
// losses, draws and wins; the Bayesian model always takes the games. The
// decision is H1 once LLR >= upper bound and H0 once LLR <= lower bound;
// it is taken from the figures as they are now, so a game that ends after
// the run was stopped can move the LLR back between the bounds.
SprtResult ComputeSprt(const EngineFigures& figures, const SprtParameters& parameters);

// True when the test has decided and the run must stop.
bool SprtStopsRun(const SprtResult& sprt);

// The LLR as a share of the bound it heads for, in %: llr / upper bound
// when it is 0 or more, llr / -lower bound (negative) below 0.
double SprtProgress(const SprtResult& sprt);

// "SPRT: llr 1.50 (51.0%), lbound -2.94, ubound 2.94", followed by
// " - H1 was accepted" or " - H0 was accepted" once decided.
std::string FormatSprtLine(const SprtResult& sprt);

// The lines of figures a run prints after its score line: the Elo line,
// the Ptnml line when the figures are paired, the SPRT line when sprt is
// given.
std::vector<std::string> FormatFigureLines(const EngineFigures& figures, const std::optional<SprtParameters>& sprt);

// What the first line of the block of figures in fastchess's form names:
// the engines, their time control, threads and hash ("10+0.1", "1t",
// "16MB", each "X - Y" when the engines differ) and the opening book's file
// name (empty: none).
struct MatchHeader {
  std::string first;
  std::string second;
  std::string timeControl;
  std::string threads;
  std::string hash;
  std::string book;
};

// The header of first against second as fastchess writes it: "40/60+0.6"
// (seconds, the increment to two significant digits), "0.5/move", "12
// plies" or "1000 nodes"; "Nt" and "NMB" from the engines' Threads and Hash
// options, "NULL" without; the book's path without its folders.
MatchHeader MatchHeaderOf(const EngineConfig& first, const EngineConfig& second, const std::string& book);

// The block of figures in fastchess's form, framed by lines of dashes,
// which fishtest's worker reads:
//   Results of A vs B (10+0.1, 1t, 16MB, book.epd):
//   Elo: 1.81 +/- 1.72, nElo: 3.35 +/- 3.17
//   LOS: 98.06 %, DrawRatio: 52.13 %, PairsRatio: 1.04
//   Games: 46040, Wins: 8040, Losses: 7800, Draws: 30200, Points: 23140.0 (50.26 %)
//   Ptnml(0-2): [400, 5000, 12000, 5200, 420], WL/DD Ratio: 0.20
//   LLR: -4.49 (-152.3%) (-2.94, 2.94) [0.00, 5.00]
// With paired figures Games, Wins, Losses and Draws count the games of
// complete pairs only (Games = 2 x the pairs), DrawRatio is the pairs of
// class 2 in % of pairs, PairsRatio is (WD + WW) / (LL + LD) and WL/DD
// Ratio the pairs won once and lost once over those drawn twice. Without
// pairs there is no PairsRatio and no Ptnml line, and DrawRatio is the
// draws in % of games. The LLR line comes with sprt, its percentage as
// SprtProgress gives it. A ratio without a divisor shows as inf, or nan
// when the dividend is 0 too, as fastchess prints them.
std::vector<std::string> FormatFastchessBlock(const EngineFigures& figures, const MatchHeader& header,
                                              const std::optional<SprtParameters>& sprt);

// One row of the standings: an engine's figures against the field.
struct StandingsRow {
  int rank = 0;
  EngineFigures figures;  // from single games
};

// Every engine of engines ranked by score fraction, best first; equal
// scores by name. Engines without a played game come last, by name.
std::vector<StandingsRow> ComputeStandings(const ResultSet& results, const std::vector<std::string>& engines);

// The standings table, one line per engine after a header, each line ending
// in '\n'. The name column is as wide as the longest name (25 at least);
// an engine without games shows "-" for its figures.
std::string FormatStandings(const std::vector<StandingsRow>& rows);

// The games of first against second, from first's side.
struct Encounter {
  std::string first;
  std::string second;
  Wld score;
};

// Every pair of engines in command-line order (the first with each later
// one, then the second with each later one, ...), with or without games.
std::vector<Encounter> ComputeEncounters(const ResultSet& results, const std::vector<std::string>& engines);

// The lines printed at the end of a run (and by a merge), without line
// ends. Two engines: the score line, the Elo line, the Ptnml line when the
// games come in pairs, the SPRT line when sprt is given. More engines: the
// standings lines, then the SPRT line of the first engine when sprt is
// given.
std::vector<std::string> FormatSummary(const ResultSet& results, const std::vector<std::string>& engines,
                                       const std::optional<SprtParameters>& sprt);

// name with every control character (line ends included) shown as '?', so
// that a name can never split a line of the output.
std::string PrintableName(std::string_view name);
