// The game-result set and the figures drawn from it. Every expected figure
// below was computed independently from the formulas (one sample per game
// or per pair), not by this code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "match/engine_config.h"
#include "match/results.h"

namespace {

const std::string kA = "Alpha";
const std::string kB = "Beta";

// The result token of a game in which the engine playing White scored as
// given by outcome ('W', 'D' or 'L' from White's side).
std::string Token(char outcome) {
  return outcome == 'W' ? "1-0" : outcome == 'L' ? "0-1" : "1/2-1/2";
}

// Adds a game of Alpha and Beta in which Alpha's outcome is outcome
// ('W', 'D', 'L'); Alpha plays White when alphaWhite.
void AddGame(ResultSet& set, int number, char outcome, bool alphaWhite, int pair = 0) {
  GameResult game;
  game.number = number;
  game.white = alphaWhite ? kA : kB;
  game.black = alphaWhite ? kB : kA;
  const char whiteOutcome = alphaWhite ? outcome : outcome == 'W' ? 'L' : outcome == 'L' ? 'W' : 'D';
  game.result = Token(whiteOutcome);
  game.reason = "adjudication";
  game.pair = pair;
  game.opening = pair > 0 ? pair - 1 : -1;
  ASSERT_TRUE(set.Add(game).ok());
}

// Alpha's wins, losses and draws as single games, colours alternating.
ResultSet SingleGames(int wins, int losses, int draws) {
  ResultSet set;
  int number = 0;
  for (const auto& [count, outcome] : {std::pair{wins, 'W'}, std::pair{losses, 'L'}, std::pair{draws, 'D'}}) {
    for (int i = 0; i < count; ++i, ++number) AddGame(set, number + 1, outcome, number % 2 == 0);
  }
  return set;
}

// Alpha's game pairs by kind: LL, LD, DD, WL, WD, WW, Alpha's outcome in
// the first game (played as White) first.
ResultSet Pairs(const std::array<int, 6>& kinds) {
  static const char* const kKinds[] = {"LL", "LD", "DD", "WL", "WD", "WW"};
  ResultSet set;
  int pair = 0;
  for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
    for (int i = 0; i < kinds[kind]; ++i) {
      ++pair;
      AddGame(set, 2 * pair - 1, kKinds[kind][0], true, pair);
      AddGame(set, 2 * pair, kKinds[kind][1], false, pair);
    }
  }
  return set;
}

struct FigureCase {
  const char* what;
  ResultSet set;
  double elo;       // +-inf where the score is 1 or 0
  double interval;  // inf where an end of the interval is infinite
  double nelo;
  double neloInterval;
  double los;
  const char* eloLine;
  const char* ptnmlLine;  // "" for single games
};

void ExpectFigure(double actual, double expected, const char* what) {
  if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected) << what;
  } else {
    EXPECT_NEAR(actual, expected, 1e-9) << what;
  }
}

TEST(Figures, SingleGamesAndPairsAgainstHandComputedValues) {
  const double inf = kInfinity;
  const FigureCase cases[] = {
      {"games 50-30-20", SingleGames(50, 30, 20), 70.43650362227247, 62.58773045470607, 79.70718982541592,
       68.096123994322, 98.91092686044402, "Elo difference: 70.44 +/- 62.59, LOS: 98.9 %, DrawRatio: 20.0 %", ""},
      {"games behind", SingleGames(31, 37, 32), -20.871204666028625, 56.71078513474525, -25.346835670861644,
       68.096123994322, 23.2835528830813, "Elo difference: -20.87 +/- 56.71, LOS: 23.3 %, DrawRatio: 32.0 %", ""},
      {"no draws", SingleGames(7, 3, 0), 147.19071411783776, 387.39040889178074, 151.63332093129756,
       215.3388516513005, 91.62268612556913, "Elo difference: 147.19 +/- 387.39, LOS: 91.6 %, DrawRatio: 0.0 %", ""},
      {"all draws", SingleGames(0, 0, 10), 0, 0, 0, 0, 50,
       "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 100.0 %", ""},
      {"m = 0", SingleGames(0, 5, 0), -inf, inf, -inf, inf, 0,
       "Elo difference: -inf +/- inf, LOS: 0.0 %, DrawRatio: 0.0 %", ""},
      {"m = 1", SingleGames(3, 0, 0), inf, inf, inf, inf, 100,
       "Elo difference: +inf +/- inf, LOS: 100.0 %, DrawRatio: 0.0 %", ""},
      {"one game won", SingleGames(1, 0, 0), inf, inf, inf, inf, 100,
       "Elo difference: +inf +/- inf, LOS: 100.0 %, DrawRatio: 0.0 %", ""},
      {"one game drawn", SingleGames(0, 0, 1), 0, 0, 0, 0, 50,
       "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 100.0 %", ""},
      {"upper end infinite", SingleGames(1, 0, 1), 190.848501887865, inf, 347.43558552260146, 481.5123104890506,
       92.13503964748574, "Elo difference: 190.85 +/- inf, LOS: 92.1 %, DrawRatio: 50.0 %", ""},
      {"pairs mixed", Pairs({10, 22, 30, 18, 25, 15}), 18.837865593078092, 34.44991132072634, 24.16260592452128,
       43.95585902854741, 85.93481578324382, "Elo difference: 18.84 +/- 34.45, LOS: 85.9 %, DrawRatio: 44.6 %",
       "Ptnml(0-2): [10, 22, 48, 25, 15]"},
      {"pairs even", Pairs({2, 5, 4, 6, 7, 1}), 0, 67.55911338828196, 0, 96.30246209781009, 50,
       "Elo difference: 0.00 +/- 67.56, LOS: 50.0 %, DrawRatio: 40.0 %", "Ptnml(0-2): [2, 5, 10, 7, 1]"},
      {"pairs all won", Pairs({0, 0, 0, 0, 0, 4}), inf, inf, inf, inf, 100,
       "Elo difference: +inf +/- inf, LOS: 100.0 %, DrawRatio: 0.0 %", "Ptnml(0-2): [0, 0, 0, 0, 4]"},
      {"pairs all lost", Pairs({4, 0, 0, 0, 0, 0}), -inf, inf, -inf, inf, 0,
       "Elo difference: -inf +/- inf, LOS: 0.0 %, DrawRatio: 0.0 %", "Ptnml(0-2): [4, 0, 0, 0, 0]"},
      {"pairs all drawn", Pairs({0, 0, 5, 0, 0, 0}), 0, 0, 0, 0, 50,
       "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 100.0 %", "Ptnml(0-2): [0, 0, 5, 0, 0]"},
      {"pairs won and lost, no draws", Pairs({0, 0, 0, 5, 0, 0}), 0, 0, 0, 0, 50,
       "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 0.0 %", "Ptnml(0-2): [0, 0, 5, 0, 0]"},
      {"one pair", Pairs({0, 1, 0, 0, 0, 0}), -190.84850188786498, 0, -inf, inf, 0,
       "Elo difference: -190.85 +/- 0.00, LOS: 0.0 %, DrawRatio: 50.0 %", "Ptnml(0-2): [0, 1, 0, 0, 0]"},
  };
  for (const FigureCase& c : cases) {
    const EngineFigures figures = ComputeFigures(c.set, kA);
    ExpectFigure(figures.elo.elo, c.elo, c.what);
    ExpectFigure(figures.elo.interval, c.interval, c.what);
    ExpectFigure(figures.nelo.elo, c.nelo, c.what);
    ExpectFigure(figures.nelo.interval, c.neloInterval, c.what);
    EXPECT_NEAR(figures.los, c.los, 1e-9) << c.what;
    EXPECT_EQ(FormatEloLine(figures), c.eloLine) << c.what;
    EXPECT_EQ(figures.paired, *c.ptnmlLine != '\0') << c.what;
    if (figures.paired) {
      EXPECT_EQ(FormatPentanomialLine(figures), c.ptnmlLine) << c.what;
    }
    // The calculator's figures of the same counts are the run's.
    const EngineFigures counted = figures.paired ? FiguresOfPairs(figures.pentanomial) : FiguresOfGames(figures.games);
    ExpectFigure(counted.elo.elo, c.elo, c.what);
    ExpectFigure(counted.nelo.interval, c.neloInterval, c.what);
    EXPECT_NEAR(counted.los, c.los, 1e-9) << c.what;
  }
}

TEST(Figures, TheOpponentSeesTheMirror) {
  for (const ResultSet& set : {SingleGames(50, 30, 20), Pairs({10, 22, 30, 18, 25, 15})}) {
    const EngineFigures alpha = ComputeFigures(set, kA);
    const EngineFigures beta = ComputeFigures(set, kB);
    EXPECT_EQ(beta.games, (Wld{alpha.games.losses, alpha.games.wins, alpha.games.draws}));
    EXPECT_NEAR(beta.elo.elo, -alpha.elo.elo, 1e-9);
    EXPECT_NEAR(beta.elo.interval, alpha.elo.interval, 1e-9);
    EXPECT_NEAR(beta.nelo.elo, -alpha.nelo.elo, 1e-9);
    EXPECT_NEAR(beta.los, 100 - alpha.los, 1e-9);
  }
}

TEST(Figures, PairFiguresLeaveOutALoneGameButItStillCounts) {
  ResultSet set = Pairs({1, 0, 0, 1, 0, 1});  // pairs 1 (LL), 2 (WL) and 3 (WW)
  AddGame(set, 7, 'W', true, 4);               // pair 4 waits for its second game
  AddGame(set, 9, 'D', true, 5);
  GameResult unplayed{10, kB, kA, "*", "stopped", 5, 4};
  ASSERT_TRUE(set.Add(unplayed).ok());  // a pair whose second game was not played stays incomplete

  const EngineFigures figures = ComputeFigures(set, kA);
  EXPECT_TRUE(figures.paired);
  EXPECT_EQ(figures.games, (Wld{4, 3, 1}));
  EXPECT_EQ(figures.pairGames, (Wld{3, 3, 0}));
  EXPECT_EQ(figures.samples, 3);
  EXPECT_EQ(figures.wonLostPairs, 1);
  EXPECT_EQ(FormatPentanomialLine(figures), "Ptnml(0-2): [1, 0, 1, 0, 1]");
  // m = 0.5 from the three complete pairs; the draw ratio from all eight games.
  EXPECT_EQ(FormatEloLine(figures), "Elo difference: 0.00 +/- 561.20, LOS: 50.0 %, DrawRatio: 12.5 %");

  const EngineFigures perGame = ComputeFigures(set, kA, PairCounting::Never);
  EXPECT_FALSE(perGame.paired);
  EXPECT_EQ(perGame.samples, 8);
}

// A game outside any pair (its partner started from another opening, or
// the encounter has an odd number of games) is never left out: then every
// game of the engine is a sample of its own.
TEST(Figures, AGameOutsideAPairMakesEveryGameASample) {
  ResultSet set = Pairs({1, 0, 0, 0, 1, 0});  // pairs 1 (LL) and 2 (WD)
  AddGame(set, 5, 'W', true);
  AddGame(set, 6, 'W', false);
  const EngineFigures figures = ComputeFigures(set, kA);
  EXPECT_FALSE(figures.paired);
  EXPECT_EQ(figures.samples, 6);
  EXPECT_EQ(figures.games, (Wld{3, 2, 1}));
  EXPECT_EQ(figures.pentanomial, (Pentanomial{1, 0, 0, 1, 0}));  // still counted, not used
  // W 3, D 1, L 2 as single games.
  EXPECT_NEAR(figures.nelo.elo, 64.51716854836152, 1e-9);
  EXPECT_NEAR(figures.nelo.interval, 278.001262078972, 1e-9);
  EXPECT_NEAR(figures.los, 67.53945969951924, 1e-9);
  EXPECT_EQ(FormatSummary(set, {kA, kB}, std::nullopt).size(), 2u);  // no Ptnml line
}

TEST(Figures, NothingIsKnownBeforeTheFirstGame) {
  const ResultSet empty;
  const EngineFigures figures = ComputeFigures(empty, kA);
  EXPECT_EQ(FormatEloLine(figures), "Elo difference: 0.00 +/- inf, LOS: 50.0 %, DrawRatio: 0.0 %");
  EXPECT_EQ(figures.nelo.interval, kInfinity);
  EXPECT_EQ(FormatScoreLine(empty, kA, kB), "Score of Alpha vs Beta: 0 - 0 - 0  [0.500] 0");
}

TEST(ScoreLine, CountsTheFirstEnginesGamesAgainstTheSecond) {
  ResultSet set = SingleGames(5, 3, 2);
  ASSERT_TRUE(set.Add({11, kA, kB, "*", "aborted", 0, -1}).ok());
  ASSERT_TRUE(set.Add({12, kA, "Gamma", "1-0", "", 0, -1}).ok());
  EXPECT_EQ(FormatScoreLine(set, kA, kB), "Score of Alpha vs Beta: 5 - 3 - 2  [0.600] 10");
  EXPECT_EQ(FormatScoreLine(set, kB, kA), "Score of Beta vs Alpha: 3 - 5 - 2  [0.400] 10");
  EXPECT_EQ(FormatScoreLine(SingleGames(1, 2, 0), kA, kB), "Score of Alpha vs Beta: 1 - 2 - 0  [0.333] 3");
}

TEST(FormatFixed, IsLocaleFreeAndNeverShowsMinusZero) {
  EXPECT_EQ(FormatFixed(31.4321, 2), "31.43");
  EXPECT_EQ(FormatFixed(-0.004, 2), "0.00");
  EXPECT_EQ(FormatFixed(-0.0, 1), "0.0");
  EXPECT_EQ(FormatFixed(-0.06, 1), "-0.1");
  EXPECT_EQ(FormatFixed(31.25, 1), "31.2");  // exactly half way: to even, as printf does
  EXPECT_EQ(FormatFixed(1234567.0, 0), "1234567");
}

const SprtParameters kSprt0To10{0, 10, 0.05, 0.05};

// Outcome counts worst first: (L, D, W) of games or (LL, LD, WL + DD, WD,
// WW) of pairs.
using Counts = std::vector<double>;

// The expected ratios were computed with fishtest's statistics module
// (server/fishtest/stats/LLRcalc.py, its root finder replaced by a
// bisection), BayesElo by fastchess's definition on top of it.
TEST(Sprt, LlrAgainstTheReferenceComputation) {
  const auto logistic = SprtModel::Logistic;
  const auto normalized = SprtModel::Normalized;
  const auto bayesian = SprtModel::Bayesian;
  struct Case {
    const char* what;
    Counts counts;
    SprtParameters parameters;
    double llr;
    SprtDecision decision;
  };
  const auto go = SprtDecision::Continue;
  const auto h0 = SprtDecision::AcceptH0;
  const auto h1 = SprtDecision::AcceptH1;
  const Case cases[] = {
      {"nothing yet", {0, 0, 0, 0, 0}, {0, 5, 0.05, 0.05, normalized}, 0, go},
      {"one won pair", {0, 0, 0, 0, 1}, {0, 5, 0.05, 0.05, logistic}, 0.014315849412829712, go},
      {"one won pair, normalized", {0, 0, 0, 0, 1}, {0, 5, 0.05, 0.05, normalized}, 0.020153120867348728, go},
      {"one won pair at [0, 10]", {0, 0, 0, 0, 1}, kSprt0To10, 0.03988292497623706, go},
      {"one lost pair at [0, 10]", {1, 0, 0, 0, 0}, kSprt0To10, -0.04154357986675107, go},
      {"two won games", {0, 0, 2}, {0, 5, 0.05, 0.05, logistic}, 0.028574993724650277, go},
      {"ten drawn games", {0, 10, 0}, {0, 5, 0.05, 0.05, logistic}, -0.13968199723360963, go},
      {"ten drawn games, normalized", {0, 10, 0}, {0, 5, 0.05, 0.05, normalized}, -0.0012765113055541917, go},
      {"ten thousand drawn games", {0, 10000, 0}, {0, 5, 0.05, 0.05, normalized}, -2.063589928411937, go},
      {"a thousand drawn pairs", {0, 0, 1000, 0, 0}, {0, 5, 0.05, 0.05, normalized}, -0.40791524614063857, go},
      {"long run, H0", {400, 5000, 12000, 5200, 420}, {0, 5, 0.05, 0.05, logistic}, -4.485329410576796, h0},
      {"long run, H1", {400, 5000, 12000, 5200, 420}, {-5, 0, 0.05, 0.05, logistic}, 28.0381823904865, h1},
      {"long run, normalized", {400, 5000, 12000, 5200, 420}, {0, 5, 0.05, 0.05, normalized}, 1.6158897522502025, go},
      {"longer run, normalized", {1200, 15000, 36000, 15600, 1260}, {-1.75, 0.25, 0.05, 0.05, normalized},
       9.375593617763071, h1},
      {"mixed pairs", {10, 22, 48, 25, 15}, kSprt0To10, 0.3795109042985857, go},
      {"mixed pairs around zero", {10, 22, 48, 25, 15}, {-5, 5, 0.05, 0.05, logistic}, 0.611905829643417, go},
      {"games", {80, 200, 120}, {0, 5, 0.05, 0.05, normalized}, 0.7728612220675178, go},
      {"games, logistic", {80, 200, 120}, {0, 5, 0.05, 0.05, logistic}, 1.069887725714018, go},
      {"games, bayesian", {80, 200, 120}, {0, 5, 0.05, 0.05, bayesian}, 0.8106891745548634, go},
      {"games, bayesian, other bounds", {300, 500, 330}, {-3, 1, 0.05, 0.05, bayesian}, 0.5413476245095289, go},
      {"bayesian without a loss yet", {0, 10, 5}, {0, 5, 0.05, 0.05, bayesian}, 0, go},
      {"games below zero", {37, 32, 31}, {0, 5, 0.05, 0.05, normalized}, -0.11505628607256391, go},
      {"wider bounds decide sooner", {100, 1000, 3000, 1500, 200}, {0, 5, 0.2, 0.1, normalized}, 16.610230037778397,
       h1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SprtParameters& p = c.parameters;
    ASSERT_TRUE(CheckSprtParameters(p).ok());
    EXPECT_NEAR(LogLikelihoodRatio(c.counts, p.model, p.elo0, p.elo1), c.llr, 1e-4);

    // The same through a run's figures: pairs or games as counted.
    EngineFigures figures;
    if (c.counts.size() == 5) {
      figures = FiguresOfPairs({static_cast<int>(c.counts[0]), static_cast<int>(c.counts[1]),
                                static_cast<int>(c.counts[2]), static_cast<int>(c.counts[3]),
                                static_cast<int>(c.counts[4])});
    } else {
      figures = FiguresOfGames({static_cast<int>(c.counts[2]), static_cast<int>(c.counts[0]),
                                static_cast<int>(c.counts[1])});
    }
    const SprtResult sprt = ComputeSprt(figures, p);
    EXPECT_NEAR(sprt.llr, c.llr, 1e-4);
    EXPECT_NEAR(sprt.lowerBound, std::log(p.beta / (1 - p.alpha)), 1e-12);
    EXPECT_NEAR(sprt.upperBound, std::log((1 - p.beta) / p.alpha), 1e-12);
    EXPECT_EQ(sprt.decision, c.decision);
  }
}

// Swapping wins and losses and negating the Elo interval ([e0, e1] to
// [-e1, -e0]) negates the ratio, whatever the counts and the model.
TEST(Sprt, TheMirroredTestHasTheNegatedRatio) {
  const Counts counts[] = {{0, 0, 0, 0, 1}, {3, 0, 7, 1, 0}, {10, 22, 48, 25, 15}, {400, 5000, 12000, 5200, 420},
                           {0, 10, 0},      {1, 0, 0},       {37, 32, 31},         {5, 900, 12}};
  const std::pair<double, double> bounds[] = {{0, 5}, {-3, 1}, {-1.75, 0.25}, {0, 50}};
  for (const SprtModel model : {SprtModel::Normalized, SprtModel::Logistic, SprtModel::Bayesian}) {
    for (const Counts& forward : counts) {
      if (model == SprtModel::Bayesian && forward.size() != 3) continue;
      const Counts mirrored(forward.rbegin(), forward.rend());
      for (const auto& [elo0, elo1] : bounds) {
        const double llr = LogLikelihoodRatio(forward, model, elo0, elo1);
        ASSERT_TRUE(std::isfinite(llr));
        EXPECT_NEAR(LogLikelihoodRatio(mirrored, model, -elo1, -elo0), -llr, 1e-9 * std::max(1.0, std::abs(llr)))
            << SprtModelName(model) << " [" << elo0 << ", " << elo1 << "] " << forward[0] << ", " << forward[1];
      }
    }
  }
}

// Plays pairs of the given pentanomial classes in a cycle and returns the
// number of pairs after which the test stopped the run (0 if it never did
// within limit pairs), with the decision.
std::pair<int, SprtDecision> PairsUntilDecided(const std::vector<int>& cycle, int limit) {
  static const char* const kByClass[] = {"LL", "LD", "DD", "WD", "WW"};
  ResultSet set;
  double llr = 0;
  for (int pair = 1; pair <= limit; ++pair) {
    const char* kind = kByClass[cycle[static_cast<std::size_t>(pair - 1) % cycle.size()]];
    // The lone first game of a pair does not move the test.
    AddGame(set, 2 * pair - 1, kind[0], true, pair);
    EXPECT_EQ(ComputeSprt(ComputeFigures(set, kA), kSprt0To10).llr, llr) << "pair " << pair;
    AddGame(set, 2 * pair, kind[1], false, pair);
    const SprtResult sprt = ComputeSprt(ComputeFigures(set, kA), kSprt0To10);
    if (SprtStopsRun(sprt)) return {pair, sprt.decision};
    llr = sprt.llr;
  }
  return {0, SprtDecision::Continue};
}

TEST(Sprt, DecidesAtTheBoundsAfterTheReferenceNumberOfPairs) {
  // By the reference computation at [0, 10], normalized: every pair lost,
  // llr -2.9065 after 70 pairs and -2.9480 after 71; every pair won, 2.9102
  // after 73 and 2.9501 after 74; mixed runs 2.9222 after 139, 2.9512 after
  // 140, and -2.9422 after 131, -2.9537 after 132.
  EXPECT_EQ(PairsUntilDecided({0}, 200), std::pair(71, SprtDecision::AcceptH0));
  EXPECT_EQ(PairsUntilDecided({4}, 200), std::pair(74, SprtDecision::AcceptH1));
  EXPECT_EQ(PairsUntilDecided({2, 3, 1, 3, 4, 2, 3}, 400), std::pair(140, SprtDecision::AcceptH1));
  EXPECT_EQ(PairsUntilDecided({2, 1, 3, 1, 0, 2, 1}, 400), std::pair(132, SprtDecision::AcceptH0));
}

// Equal engines, many times over: the test must accept H1 (a false
// positive) in at most alpha of the runs, give or take the sampling error
// of that share. Seeded, so every run of this test sees the same games;
// the old normal approximation with pseudo-counts failed it (over 28 %).
TEST(Sprt, EqualEnginesAreFoundBetterAtMostAlphaOfTheTime) {
  struct Setup {
    const char* what;
    SprtModel model;
    std::vector<double> outcomes;  // the true distribution, worst first
  };
  const Setup setups[] = {
      {"pairs, normalized", SprtModel::Normalized, {0.1, 0.2, 0.4, 0.2, 0.1}},
      {"pairs, logistic", SprtModel::Logistic, {0.1, 0.2, 0.4, 0.2, 0.1}},
      {"games, logistic", SprtModel::Logistic, {0.3, 0.4, 0.3}},
      {"games, bayesian", SprtModel::Bayesian, {0.3, 0.4, 0.3}},
  };
  constexpr int kRuns = 1000;
  constexpr double kAlpha = 0.05;
  // Wide bounds, so that a run ends after a hundred or two samples.
  const SprtParameters parameters{0, 50, kAlpha, 0.05, SprtModel::Normalized};
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.what);
    SprtParameters p = parameters;
    p.model = setup.model;
    std::mt19937_64 generator(20261213);
    std::discrete_distribution<int> outcome(setup.outcomes.begin(), setup.outcomes.end());
    int acceptedH1 = 0;
    int undecided = 0;
    for (int run = 0; run < kRuns; ++run) {
      Wld games;
      Pentanomial pairs{};
      SprtDecision decision = SprtDecision::Continue;
      for (int sample = 0; sample < 20000 && decision == SprtDecision::Continue; ++sample) {
        const int drawn = outcome(generator);
        if (setup.outcomes.size() == 5) {
          ++pairs[static_cast<std::size_t>(drawn)];
        } else {
          ++(drawn == 0 ? games.losses : drawn == 1 ? games.draws : games.wins);
        }
        const EngineFigures figures = setup.outcomes.size() == 5 ? FiguresOfPairs(pairs) : FiguresOfGames(games);
        decision = ComputeSprt(figures, p).decision;
      }
      acceptedH1 += decision == SprtDecision::AcceptH1 ? 1 : 0;
      undecided += decision == SprtDecision::Continue ? 1 : 0;
    }
    const double share = static_cast<double>(acceptedH1) / kRuns;
    const double samplingError = std::sqrt(kAlpha * (1 - kAlpha) / kRuns);
    EXPECT_LE(share, kAlpha + 2 * samplingError) << acceptedH1 << " of " << kRuns << " runs accepted H1";
    EXPECT_EQ(undecided, 0);
  }
}

TEST(Sprt, RefusesParametersWithoutATest) {
  EXPECT_TRUE(CheckSprtParameters(kSprt0To10).ok());
  EXPECT_TRUE(CheckSprtParameters({-200, 200, 0.05, 0.05, SprtModel::Normalized}).ok());
  EXPECT_TRUE(CheckSprtParameters({0, 1000, 0.05, 0.05, SprtModel::Logistic}).ok());
  const SprtParameters refused[] = {
      {0, 10, 0, 0.05},
      {0, 10, 0.05, 1},
      {0, 10, 0.6, 0.5},
      {5, 5, 0.05, 0.05},
      {0, kInfinity, 0.05, 0.05},
      {0, std::nan(""), 0.05, 0.05},
      {0, 201, 0.05, 0.05, SprtModel::Normalized},
      {-1001, 0, 0.05, 0.05, SprtModel::Logistic},
      {0, 1001, 0.05, 0.05, SprtModel::Bayesian},
  };
  for (const SprtParameters& p : refused) {
    EXPECT_FALSE(CheckSprtParameters(p).ok()) << p.elo0 << " " << p.elo1 << " " << p.alpha << " " << p.beta;
  }
  // Within the limits the ratio always exists, from one result to many.
  const Counts counts[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 300000, 0}, {0, 0, 0, 0, 1}, {1, 0, 0, 0, 0},
                           {0, 0, 7, 0, 0}, {0, 0, 300000, 0, 0}, {3, 0, 0, 0, 90000}};
  for (const SprtModel model : {SprtModel::Normalized, SprtModel::Logistic}) {
    const double largest = model == SprtModel::Normalized ? kMaxNormalizedSprtElo : kMaxSprtElo;
    for (const Counts& c : counts) {
      for (const double elo : {-largest, -largest / 2, largest / 2, largest}) {
        EXPECT_TRUE(std::isfinite(LogLikelihoodRatio(c, model, 0, elo))) << SprtModelName(model) << " " << elo;
      }
    }
  }
}

TEST(Sprt, ModelsByName) {
  for (const SprtModel model : {SprtModel::Normalized, SprtModel::Logistic, SprtModel::Bayesian}) {
    SprtModel read = model == SprtModel::Logistic ? SprtModel::Bayesian : SprtModel::Logistic;
    EXPECT_TRUE(ParseSprtModel(SprtModelName(model), read));
    EXPECT_EQ(read, model);
  }
  SprtModel kept = SprtModel::Logistic;
  EXPECT_FALSE(ParseSprtModel("Normalized", kept));
  EXPECT_FALSE(ParseSprtModel("", kept));
  EXPECT_EQ(kept, SprtModel::Logistic);
  // The Bayesian model has no pair form; counts of another size have none.
  EXPECT_TRUE(std::isnan(LogLikelihoodRatio(Counts{0, 0, 0, 0, 1}, SprtModel::Bayesian, 0, 5)));
  EXPECT_TRUE(std::isnan(LogLikelihoodRatio(Counts{1, 2}, SprtModel::Logistic, 0, 5)));
}

// With pairs the Bayesian test counts the games: a pair won and lost is a
// win and a loss, not a drawn pair.
TEST(Sprt, TheBayesianTestCountsGamesEvenWhenTheyArePaired) {
  const ResultSet set = Pairs({3, 5, 20, 10, 6, 4});
  const EngineFigures figures = ComputeFigures(set, kA);
  ASSERT_TRUE(figures.paired);
  const SprtParameters p{0, 5, 0.05, 0.05, SprtModel::Bayesian};
  const Wld& g = figures.games;
  EXPECT_EQ(ComputeSprt(figures, p).llr,
            LogLikelihoodRatio(Counts{double(g.losses), double(g.draws), double(g.wins)}, SprtModel::Bayesian, 0, 5));
  EXPECT_NE(ComputeSprt(figures, {0, 5, 0.05, 0.05, SprtModel::Logistic}).llr,
            LogLikelihoodRatio(Counts{double(g.losses), double(g.draws), double(g.wins)}, SprtModel::Logistic, 0, 5));
}

// Ten games of three engines (and a fourth that has not played): Alpha and
// Beta both score 62.5 %, Gamma 31.25 %.
ResultSet ThreeEngines() {
  const GameResult games[] = {
      {1, "Alpha", "Beta", "1-0", "", 0, -1},      {2, "Alpha", "Beta", "0-1", "", 0, -1},
      {3, "Alpha", "Gamma", "1-0", "", 0, -1},     {4, "Gamma", "Alpha", "0-1", "", 0, -1},
      {5, "Alpha", "Gamma", "1-0", "", 0, -1},     {6, "Gamma", "Alpha", "1/2-1/2", "", 0, -1},
      {7, "Alpha", "Gamma", "1/2-1/2", "", 0, -1}, {8, "Gamma", "Alpha", "1-0", "", 0, -1},
      {9, "Gamma", "Beta", "0-1", "", 0, -1},      {10, "Beta", "Gamma", "1/2-1/2", "", 0, -1},
      {11, "Beta", "Gamma", "*", "", 0, -1},
  };
  ResultSet set;
  for (const GameResult& game : games) EXPECT_TRUE(set.Add(game).ok());
  return set;
}

TEST(Standings, RankByScoreThenByName) {
  const std::vector<std::string> engines = {"Gamma", "Delta", "Beta", "Alpha"};
  const std::vector<StandingsRow> rows = ComputeStandings(ThreeEngines(), engines);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].figures.engine, "Alpha");
  EXPECT_EQ(rows[0].figures.games, (Wld{4, 2, 2}));
  EXPECT_NEAR(rows[0].figures.elo.elo, 88.73949984654251, 1e-9);
  EXPECT_NEAR(rows[0].figures.elo.interval, 261.90684037056934, 1e-9);
  EXPECT_EQ(rows[1].figures.engine, "Beta");
  EXPECT_EQ(rows[1].figures.elo.interval, kInfinity);
  EXPECT_NEAR(rows[2].figures.elo.elo, -136.9690723288825, 1e-9);
  EXPECT_NEAR(rows[2].figures.elo.interval, 241.58206375271607, 1e-9);

  EXPECT_EQ(FormatStandings(rows),
            "Rank Name                          Elo     +/-   Games   Score    Draw\n"
            "   1 Alpha                       88.74  261.91       8   62.5%   25.0%\n"
            "   2 Beta                        88.74     inf       4   62.5%   25.0%\n"
            "   3 Gamma                     -136.97  241.58       8   31.2%   37.5%\n"
            "   4 Delta                           -       -       0       -       -\n");
}

TEST(Standings, InfiniteFiguresLongNamesAndLineBreaks) {
  ResultSet set;
  const std::string longName = "A very long engine name, version 12.3";
  ASSERT_TRUE(set.Add({1, longName, "Line\nBreak", "1-0", "", 0, -1}).ok());
  ASSERT_TRUE(set.Add({2, "Line\nBreak", "Zug\xC3\xBC", "1/2-1/2", "", 0, -1}).ok());
  const std::string table = FormatStandings(ComputeStandings(set, {longName, "Line\nBreak", "Zug\xC3\xBC"}));
  EXPECT_EQ(table,
            "Rank Name                                      Elo     +/-   Games   Score    Draw\n"
            "   1 A very long engine name, version 12.3    +inf     inf       1  100.0%    0.0%\n"
            "   2 Zug\xC3\xBC                                     0.00    0.00       1   50.0%  100.0%\n"
            "   3 Line?Break                            -190.85     inf       2   25.0%   50.0%\n");
}

TEST(Encounters, EveryPairOfEnginesInCommandLineOrder) {
  const std::vector<Encounter> encounters = ComputeEncounters(ThreeEngines(), {"Gamma", "Alpha", "Beta"});
  ASSERT_EQ(encounters.size(), 3u);
  EXPECT_EQ(encounters[0].first, "Gamma");
  EXPECT_EQ(encounters[0].second, "Alpha");
  EXPECT_EQ(encounters[0].score, (Wld{1, 3, 2}));
  EXPECT_EQ(encounters[1].second, "Beta");
  EXPECT_EQ(encounters[1].score, (Wld{0, 1, 1}));
  EXPECT_EQ(encounters[2].first, "Alpha");
  EXPECT_EQ(encounters[2].score, (Wld{1, 1, 0}));
}

TEST(Summary, LinesOfATwoEngineRunAndOfAThreeEngineRun) {
  EXPECT_EQ(FormatSummary(Pairs({10, 22, 30, 18, 25, 15}), {kA, kB}, kSprt0To10),
            (std::vector<std::string>{"Score of Alpha vs Beta: 73 - 60 - 107  [0.527] 240",
                                      "Elo difference: 18.84 +/- 34.45, LOS: 85.9 %, DrawRatio: 44.6 %",
                                      "Ptnml(0-2): [10, 22, 48, 25, 15]",
                                      "SPRT: llr 0.38 (12.9%), lbound -2.94, ubound 2.94"}));
  EXPECT_EQ(FormatSummary(Pairs({400, 5000, 10000, 2000, 5200, 420}), {kA, kB},
                          SprtParameters{0, 5, 0.05, 0.05, SprtModel::Logistic})
                .back(),
            "SPRT: llr -4.49 (-152.3%), lbound -2.94, ubound 2.94 - H0 was accepted");
  EXPECT_EQ(FormatSummary(SingleGames(1, 2, 0), {kA, kB}, std::nullopt).size(), 2u);
  const std::vector<std::string> lines = FormatSummary(ThreeEngines(), {"Gamma", "Alpha", "Beta"}, std::nullopt);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "   1 Alpha                       88.74  261.91       8   62.5%   25.0%");
}

// fishtest's worker reads the block with these patterns (worker/games.py).
const std::regex kFishtestGames(
    R"(Games: ([0-9]+), Wins: ([0-9]+), Losses: ([0-9]+), Draws: ([0-9]+), Points: ([0-9.]+) \()");
const std::regex kFishtestPentanomial(R"(Ptnml\(0-2\): \[([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)\])");

TEST(FastchessBlock, PairedFiguresAsFastchessPrintsThem) {
  // 23020 pairs: 400 LL, 5000 LD, 10000 DD, 2000 WL, 5200 WD, 420 WW, and
  // a lone game of a pair still waiting for its partner.
  ResultSet set = Pairs({400, 5000, 10000, 2000, 5200, 420});
  AddGame(set, 46041, 'W', true, 23021);
  const EngineFigures figures = ComputeFigures(set, kA);
  MatchHeader header{kA, kB, "10+0.1", "1t", "16MB", "book.epd"};
  const std::vector<std::string> block =
      FormatFastchessBlock(figures, header, SprtParameters{0, 5, 0.05, 0.05, SprtModel::Logistic});
  const std::string rule(50, '-');
  EXPECT_EQ(block, (std::vector<std::string>{
                       rule,
                       "Results of Alpha vs Beta (10+0.1, 1t, 16MB, book.epd):",
                       "Elo: 1.81 +/- 1.72, nElo: 3.35 +/- 3.17",
                       "LOS: 98.06 %, DrawRatio: 52.13 %, PairsRatio: 1.04",
                       "Games: 46040, Wins: 8040, Losses: 7800, Draws: 30200, Points: 23140.0 (50.26 %)",
                       "Ptnml(0-2): [400, 5000, 12000, 5200, 420], WL/DD Ratio: 0.20",
                       "LLR: -4.49 (-152.3%) (-2.94, 2.94) [0.00, 5.00]",
                       rule,
                   }));

  // What fishtest's worker reads from it, and the sums it checks.
  std::smatch games;
  std::smatch pentanomial;
  ASSERT_TRUE(std::regex_search(block[4], games, kFishtestGames));
  ASSERT_TRUE(std::regex_search(block[5], pentanomial, kFishtestPentanomial));
  int pairs = 0;
  for (int i = 1; i <= 5; ++i) pairs += std::stoi(pentanomial[i]);
  EXPECT_EQ(std::stoi(games[1]), 2 * pairs);
  EXPECT_EQ(std::stoi(games[2]) + std::stoi(games[3]) + std::stoi(games[4]), 2 * pairs);
  EXPECT_EQ(std::stod(games[5]), 23140.0);

  // Without a test there is no LLR line; without a book no book.
  header.book.clear();
  const std::vector<std::string> plain = FormatFastchessBlock(figures, header, std::nullopt);
  ASSERT_EQ(plain.size(), 7u);
  EXPECT_EQ(plain[1], "Results of Alpha vs Beta (10+0.1, 1t, 16MB):");
  EXPECT_EQ(plain[5].rfind("Ptnml(0-2): ", 0), 0u);
}

TEST(FastchessBlock, SingleGamesAndRatiosWithoutADivisor) {
  const MatchHeader header{kA, kB, "40/60+0.6", "NULL", "NULL", ""};
  EXPECT_EQ(FormatFastchessBlock(ComputeFigures(SingleGames(50, 30, 20), kA), header, std::nullopt),
            (std::vector<std::string>{
                std::string(50, '-'),
                "Results of Alpha vs Beta (40/60+0.6, NULL, NULL):",
                "Elo: 70.44 +/- 62.59, nElo: 79.71 +/- 68.10",
                "LOS: 98.91 %, DrawRatio: 20.00 %",
                "Games: 100, Wins: 50, Losses: 30, Draws: 20, Points: 60.0 (60.00 %)",
                std::string(50, '-'),
            }));
  // Every pair won: no pair lost to divide by, no pair drawn twice.
  const std::vector<std::string> won =
      FormatFastchessBlock(ComputeFigures(Pairs({0, 0, 0, 0, 0, 3}), kA), header, kSprt0To10);
  EXPECT_EQ(won[2], "Elo: inf +/- inf, nElo: inf +/- inf");
  EXPECT_EQ(won[3], "LOS: 100.00 %, DrawRatio: 0.00 %, PairsRatio: inf");
  EXPECT_EQ(won[5], "Ptnml(0-2): [0, 0, 0, 0, 3], WL/DD Ratio: nan");
  // Before the first game.
  const std::vector<std::string> empty = FormatFastchessBlock(ComputeFigures(ResultSet(), kA), header, kSprt0To10);
  EXPECT_EQ(empty[4], "Games: 0, Wins: 0, Losses: 0, Draws: 0, Points: 0.0 (nan %)");
  EXPECT_EQ(empty[5], "LLR: 0.00 (0.0%) (-2.94, 2.94) [0.00, 10.00]");
  std::smatch games;
  EXPECT_TRUE(std::regex_search(empty[4], games, kFishtestGames));
}

TEST(FastchessBlock, TheHeaderFromTheEngines) {
  EngineConfig first;
  first.name = "New-1a2b";
  first.control.baseMs = 10000;
  first.control.incrementMs = 100;
  first.options = {{"Hash", "16"}, {"Threads", "1"}};
  EngineConfig second = first;
  second.name = "Base";
  EXPECT_EQ(MatchHeaderOf(first, second, "/books/UHO_4060.epd").timeControl, "10+0.1");
  const MatchHeader same = MatchHeaderOf(first, second, "/books/UHO_4060.epd");
  EXPECT_EQ(same.threads, "1t");
  EXPECT_EQ(same.hash, "16MB");
  EXPECT_EQ(same.book, "UHO_4060.epd");
  EXPECT_EQ(same.first, "New-1a2b");

  struct Case {
    TimeControl control;
    const char* text;
  } const cases[] = {
      {{0, 601, 6, 0, 0, 0}, "0.601+0.006"},
      {{40, 60000, 600, 0, 0, 0}, "40/60+0.6"},
      {{0, 8000, 0, 0, 0, 0}, "8"},
      {{0, 1000, 125, 0, 0, 0}, "1+0.12"},
      {{0, 0, 0, 500, 0, 0}, "0.5/move"},
      {{0, 0, 0, 0, 0, 12}, "12 plies"},
      {{0, 0, 0, 0, 5000, 0}, "5000 nodes"},
  };
  for (const Case& c : cases) {
    second.control = c.control;
    first.control = c.control;
    EXPECT_EQ(MatchHeaderOf(first, second, "").timeControl, c.text);
  }
  second.control.baseMs = 5000;
  second.options = {{"Threads", "4"}};
  const MatchHeader differ = MatchHeaderOf(first, second, "book.pgn");
  EXPECT_EQ(differ.timeControl, "5000 nodes - 5");
  EXPECT_EQ(differ.threads, "1t - 4t");
  EXPECT_EQ(differ.hash, "16MB - NULL");
  EXPECT_EQ(differ.book, "book.pgn");
}

TEST(ResultSet, RefusesGamesThatCannotBelong) {
  struct Case {
    const char* what;
    GameResult game;
    const char* reason;  // a part of the reason
  };
  ResultSet set;
  ASSERT_TRUE(set.Add({1, kA, kB, "1-0", "White mates", 1, 4}).ok());
  ASSERT_TRUE(set.Add({2, kB, kA, "0-1", "Black mates", 1, 4}).ok());
  ASSERT_TRUE(set.Add({3, kA, kB, "1-0", "White mates", 2, 5}).ok());
  const Case cases[] = {
      {"number 0", {0, kA, kB, "1-0", "", 0, -1}, "starts at 1"},
      {"no white", {4, "", kB, "1-0", "", 0, -1}, "empty"},
      {"plays itself", {4, kA, kA, "1-0", "", 0, -1}, "cannot play itself"},
      {"negative pair", {4, kA, kB, "1-0", "", -1, -1}, "negative"},
      {"negative opening", {4, kA, kB, "1-0", "", 0, -2}, "negative"},
      {"other result", {1, kA, kB, "1/2-1/2", "White mates", 1, 4}, "game 1 is recorded twice"},
      {"other reason", {1, kA, kB, "1-0", "Black resigns", 1, 4}, "recorded twice"},
      {"not played later", {1, kA, kB, "*", "", 1, 4}, "recorded twice"},
      {"third game of a pair", {4, kA, kB, "1-0", "", 1, 4}, "already holds games 1 and 2"},
      {"same colours in a pair", {4, kA, kB, "1-0", "", 2, 5}, "colours swapped"},
      {"other engines in a pair", {4, kB, "Gamma", "1-0", "", 2, 5}, "colours swapped"},
      {"other opening in a pair", {4, kB, kA, "1-0", "", 2, 6}, "different openings"},
  };
  for (const Case& c : cases) {
    const auto before = set.Games();
    const ResultCheck check = set.Add(c.game);
    EXPECT_FALSE(check.ok()) << c.what;
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.what << ": " << check.reason;
    EXPECT_EQ(set.Games(), before) << c.what;
  }
  EXPECT_TRUE(set.Add({1, kA, kB, "1-0", "White mates", 1, 4}).ok());  // the same game again
  EXPECT_EQ(set.Games().size(), 3u);
  // Neither a refused game nor a repeated one counts.
  const EngineFigures figures = ComputeFigures(set, kA);
  EXPECT_EQ(figures.games, (Wld{3, 0, 0}));
  EXPECT_EQ(figures.pentanomial, (Pentanomial{0, 0, 0, 0, 1}));
  EXPECT_EQ(figures.pairGames, (Wld{2, 0, 0}));
}

TEST(ResultSet, AGameNotPlayedIsKeptUntilItIsPlayed) {
  ResultSet set;
  ASSERT_TRUE(set.Add({1, kA, kB, "*", "Stopped", 1, 0}).ok());
  EXPECT_EQ(ComputeFigures(set, kA).games.Games(), 0);
  EXPECT_FALSE(set.Contains(1));
  ASSERT_NE(set.Find(1), nullptr);
  EXPECT_EQ(set.Find(1)->reason, "Stopped");
  EXPECT_EQ(set.PairGames(1), std::vector<int>{1});

  ASSERT_TRUE(set.Add({1, kA, kB, "0-1", "White resigns", 1, 0}).ok());
  EXPECT_TRUE(set.Contains(1));
  EXPECT_FALSE(set.Contains(2));
  EXPECT_EQ(set.Find(1)->result, "0-1");
  EXPECT_EQ(set.PairGames(1), std::vector<int>{1});

  // A replacement that moves the game to another pair leaves the old one.
  ASSERT_TRUE(set.Add({2, kB, kA, "*", "", 2, 0}).ok());
  ASSERT_TRUE(set.Add({2, kB, kA, "1-0", "", 1, 0}).ok());
  EXPECT_TRUE(set.PairGames(2).empty());
  EXPECT_EQ(set.PairGames(1), (std::vector<int>{1, 2}));
  // Played at last, the two games count once each and make their pair.
  const EngineFigures figures = ComputeFigures(set, kA);
  EXPECT_EQ(figures.games, (Wld{0, 2, 0}));
  EXPECT_EQ(figures.pentanomial, (Pentanomial{1, 0, 0, 0, 0}));
  EXPECT_TRUE(figures.paired);
}

TEST(ResultSet, MergeIsTheUnionAndAConflictChangesNothing) {
  const ResultSet whole = Pairs({1, 2, 3, 4, 5, 6});
  ResultSet odd;
  ResultSet even;
  for (const auto& [number, game] : whole.Games()) {
    ASSERT_TRUE((number % 2 ? odd : even).Add(game).ok());
  }
  ASSERT_TRUE(odd.Add(*whole.Find(2)).ok());  // an overlap of equal games is harmless
  ResultSet merged = odd;
  ASSERT_TRUE(merged.Merge(even).ok());
  EXPECT_EQ(merged.Games(), whole.Games());
  EXPECT_EQ(FormatSummary(merged, {kA, kB}, kSprt0To10), FormatSummary(whole, {kA, kB}, kSprt0To10));

  ResultSet conflicting;
  GameResult changed = *whole.Find(5);
  changed.reason = "Other reason";
  ASSERT_TRUE(conflicting.Add(*whole.Find(41)).ok());
  ASSERT_TRUE(conflicting.Add(changed).ok());
  ResultSet target = odd;
  const ResultCheck check = target.Merge(conflicting);
  EXPECT_FALSE(check.ok());
  EXPECT_NE(check.reason.find("game 5"), std::string::npos) << check.reason;
  EXPECT_EQ(target.Games(), odd.Games());
}

}  // namespace
