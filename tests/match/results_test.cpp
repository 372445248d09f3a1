// The game-result set and the figures drawn from it. Every expected figure
// below was computed independently from the formulas (one sample per game
// or per pair), not by this code.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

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
      {"games 50-30-20", SingleGames(50, 30, 20), 70.43650362227247, 62.58773045470607, 98.73263406612658,
       "Elo difference: 70.44 +/- 62.59, LOS: 98.7 %, DrawRatio: 20.0 %", ""},
      {"games behind", SingleGames(31, 37, 32), -20.871204666028625, 56.71078513474525, 23.342713541136273,
       "Elo difference: -20.87 +/- 56.71, LOS: 23.3 %, DrawRatio: 32.0 %", ""},
      {"no draws", SingleGames(7, 3, 0), 147.19071411783776, 387.39040889178074, 89.70483946339658,
       "Elo difference: 147.19 +/- 387.39, LOS: 89.7 %, DrawRatio: 0.0 %", ""},
      {"all draws", SingleGames(0, 0, 10), 0, 0, 50, "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 100.0 %",
       ""},
      {"m = 0", SingleGames(0, 5, 0), -inf, inf, 1.2673659338734156,
       "Elo difference: -inf +/- inf, LOS: 1.3 %, DrawRatio: 0.0 %", ""},
      {"m = 1", SingleGames(3, 0, 0), inf, inf, 95.83677416682248,
       "Elo difference: +inf +/- inf, LOS: 95.8 %, DrawRatio: 0.0 %", ""},
      {"one game won", SingleGames(1, 0, 0), inf, inf, 84.1344746068543,
       "Elo difference: +inf +/- inf, LOS: 84.1 %, DrawRatio: 0.0 %", ""},
      {"one game drawn", SingleGames(0, 0, 1), 0, 0, 50, "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 100.0 %",
       ""},
      {"upper end infinite", SingleGames(1, 0, 1), 190.848501887865, inf, 84.1344746068543,
       "Elo difference: 190.85 +/- inf, LOS: 84.1 %, DrawRatio: 50.0 %", ""},
      {"pairs mixed", Pairs({10, 22, 30, 18, 25, 15}), 18.837865593078092, 34.44991132072634, 87.01801143093569,
       "Elo difference: 18.84 +/- 34.45, LOS: 87.0 %, DrawRatio: 44.6 %", "Ptnml(0-2): [10, 22, 48, 25, 15]"},
      {"pairs even", Pairs({2, 5, 4, 6, 7, 1}), 0, 67.55911338828196, 50,
       "Elo difference: 0.00 +/- 67.56, LOS: 50.0 %, DrawRatio: 40.0 %", "Ptnml(0-2): [2, 5, 10, 7, 1]"},
      {"pairs all won", Pairs({0, 0, 0, 0, 0, 4}), inf, inf, 99.76611325094764,
       "Elo difference: +inf +/- inf, LOS: 99.8 %, DrawRatio: 0.0 %", "Ptnml(0-2): [0, 0, 0, 0, 4]"},
      {"pairs all lost", Pairs({4, 0, 0, 0, 0, 0}), -inf, inf, 0.2338867490523644,
       "Elo difference: -inf +/- inf, LOS: 0.2 %, DrawRatio: 0.0 %", "Ptnml(0-2): [4, 0, 0, 0, 0]"},
      {"pairs all drawn", Pairs({0, 0, 5, 0, 0, 0}), 0, 0, 50,
       "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 100.0 %", "Ptnml(0-2): [0, 0, 5, 0, 0]"},
      {"pairs won and lost, no draws", Pairs({0, 0, 0, 5, 0, 0}), 0, 0, 50,
       "Elo difference: 0.00 +/- 0.00, LOS: 50.0 %, DrawRatio: 0.0 %", "Ptnml(0-2): [0, 0, 5, 0, 0]"},
      {"one pair", Pairs({0, 1, 0, 0, 0, 0}), -190.84850188786498, 0, 15.865525393145708,
       "Elo difference: -190.85 +/- 0.00, LOS: 15.9 %, DrawRatio: 50.0 %", "Ptnml(0-2): [0, 1, 0, 0, 0]"},
  };
  for (const FigureCase& c : cases) {
    const EngineFigures figures = ComputeFigures(c.set, kA);
    ExpectFigure(figures.elo.elo, c.elo, c.what);
    ExpectFigure(figures.elo.interval, c.interval, c.what);
    EXPECT_NEAR(figures.los, c.los, 1e-9) << c.what;
    EXPECT_EQ(FormatEloLine(figures), c.eloLine) << c.what;
    EXPECT_EQ(figures.paired, *c.ptnmlLine != '\0') << c.what;
    if (figures.paired) {
      EXPECT_EQ(FormatPentanomialLine(figures), c.ptnmlLine) << c.what;
    }
  }
}

TEST(Figures, TheOpponentSeesTheMirror) {
  const ResultSet set = SingleGames(50, 30, 20);
  const EngineFigures alpha = ComputeFigures(set, kA);
  const EngineFigures beta = ComputeFigures(set, kB);
  EXPECT_EQ(beta.games, (Wld{30, 50, 20}));
  EXPECT_NEAR(beta.elo.elo, -alpha.elo.elo, 1e-9);
  EXPECT_NEAR(beta.elo.interval, alpha.elo.interval, 1e-9);
  EXPECT_NEAR(beta.los, 100 - alpha.los, 1e-9);
}

TEST(Figures, PairFiguresLeaveOutALoneGameButItStillCounts) {
  ResultSet set = Pairs({1, 0, 0, 0, 0, 1});  // pairs 1 (LL) and 2 (WW)
  AddGame(set, 5, 'W', true, 3);               // pair 3 waits for its second game
  AddGame(set, 7, 'D', true, 4);
  GameResult unplayed{8, kB, kA, "*", "stopped", 4, 3};
  ASSERT_TRUE(set.Add(unplayed).ok());  // a pair whose second game was not played stays incomplete

  const EngineFigures figures = ComputeFigures(set, kA);
  EXPECT_TRUE(figures.paired);
  EXPECT_EQ(figures.games, (Wld{3, 2, 1}));
  EXPECT_EQ(figures.samples, 2);
  EXPECT_EQ(FormatPentanomialLine(figures), "Ptnml(0-2): [1, 0, 0, 0, 1]");
  // m = 0.5 from the two complete pairs; LOS and draw ratio from all six games.
  EXPECT_EQ(FormatEloLine(figures), "Elo difference: 0.00 +/- inf, LOS: 67.3 %, DrawRatio: 16.7 %");
  EXPECT_NEAR(figures.los, 67.26395769907114, 1e-9);

  const EngineFigures perGame = ComputeFigures(set, kA, PairCounting::Never);
  EXPECT_FALSE(perGame.paired);
  EXPECT_EQ(perGame.samples, 6);
}

TEST(Figures, NothingIsKnownBeforeTheFirstGame) {
  const ResultSet empty;
  const EngineFigures figures = ComputeFigures(empty, kA);
  EXPECT_EQ(FormatEloLine(figures), "Elo difference: 0.00 +/- inf, LOS: 50.0 %, DrawRatio: 0.0 %");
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

TEST(Sprt, LlrAgainstHandComputedValues) {
  struct Case {
    const char* what;
    ResultSet set;
    SprtParameters parameters;
    double llr;
    const char* line;
  };
  const Case cases[] = {
      {"before the first result", ResultSet(), kSprt0To10, 0, "SPRT: llr 0.00 (0.0%), lbound -2.94, ubound 2.94"},
      {"pairs", Pairs({10, 22, 30, 18, 25, 15}), kSprt0To10, 0.4528082646198664,
       "SPRT: llr 0.45 (15.4%), lbound -2.94, ubound 2.94"},
      {"pairs, bounds around zero", Pairs({10, 22, 30, 18, 25, 15}), {-5, 5, 0.05, 0.05}, 0.6167139813510571,
       "SPRT: llr 0.62 (20.9%), lbound -2.94, ubound 2.94"},
      {"games", SingleGames(120, 80, 200), {0, 5, 0.05, 0.05}, 1.0901741486444354,
       "SPRT: llr 1.09 (37.0%), lbound -2.94, ubound 2.94"},
      {"games, below zero", SingleGames(31, 37, 32), {0, 5, 0.05, 0.05}, -0.14295129630337566,
       "SPRT: llr -0.14 (-4.9%), lbound -2.94, ubound 2.94"},
      {"one lost pair", Pairs({1, 0, 0, 0, 0, 0}), kSprt0To10, -3.905007984163469,
       "SPRT: llr -3.91 (-132.6%), lbound -2.94, ubound 2.94 - H0 was accepted"},
      {"one won pair", Pairs({0, 0, 0, 0, 0, 1}), kSprt0To10, 3.7936915629000656,
       "SPRT: llr 3.79 (128.8%), lbound -2.94, ubound 2.94 - H1 was accepted"},
      {"one lost game", SingleGames(0, 1, 0), kSprt0To10, -5.848414141451074,
       "SPRT: llr -5.85 (-198.6%), lbound -2.94, ubound 2.94 - H0 was accepted"},
      {"one won game", SingleGames(1, 0, 0), kSprt0To10, 5.682025905290199,
       "SPRT: llr 5.68 (193.0%), lbound -2.94, ubound 2.94 - H1 was accepted"},
  };
  for (const Case& c : cases) {
    const SprtResult sprt = ComputeSprt(ComputeFigures(c.set, kA), c.parameters);
    EXPECT_NEAR(sprt.llr, c.llr, 1e-9) << c.what;
    EXPECT_NEAR(sprt.lowerBound, -2.9444389791664403, 1e-12) << c.what;
    EXPECT_NEAR(sprt.upperBound, 2.9444389791664403, 1e-12) << c.what;
    EXPECT_EQ(FormatSprtLine(sprt), c.line) << c.what;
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

TEST(Sprt, DecidesAtTheBoundsAfterTheComputedNumberOfPairs) {
  // With outcome counts increased by only 0.001, one pair of a single kind
  // away from the middle is enough.
  EXPECT_EQ(PairsUntilDecided({0}, 50), std::pair(1, SprtDecision::AcceptH0));
  EXPECT_EQ(PairsUntilDecided({4}, 50), std::pair(1, SprtDecision::AcceptH1));
  // Mixed runs: llr 2.8477 after 76 pairs, 2.9451 after 77; -2.8568 after
  // 69, -2.9613 after 70.
  EXPECT_EQ(PairsUntilDecided({2, 3, 1, 3, 4, 2, 3}, 200), std::pair(77, SprtDecision::AcceptH1));
  EXPECT_EQ(PairsUntilDecided({2, 1, 3, 1, 0, 2, 1}, 200), std::pair(70, SprtDecision::AcceptH0));
}

TEST(Sprt, RefusesParametersWithoutATest) {
  EXPECT_TRUE(CheckSprtParameters(kSprt0To10).ok());
  const SprtParameters refused[] = {
      {0, 10, 0, 0.05}, {0, 10, 0.05, 1}, {0, 10, 0.6, 0.5}, {5, 5, 0.05, 0.05}, {0, kInfinity, 0.05, 0.05},
  };
  for (const SprtParameters& p : refused) {
    EXPECT_FALSE(CheckSprtParameters(p).ok()) << p.elo0 << " " << p.elo1 << " " << p.alpha << " " << p.beta;
  }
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
  EXPECT_EQ(FormatSummary(Pairs({0, 1, 0, 0, 0, 0}), {kA, kB}, kSprt0To10),
            (std::vector<std::string>{"Score of Alpha vs Beta: 0 - 1 - 1  [0.250] 2",
                                      "Elo difference: -190.85 +/- 0.00, LOS: 15.9 %, DrawRatio: 50.0 %",
                                      "Ptnml(0-2): [0, 1, 0, 0, 0]",
                                      "SPRT: llr -3.95 (-134.3%), lbound -2.94, ubound 2.94 - H0 was accepted"}));
  EXPECT_EQ(FormatSummary(SingleGames(1, 2, 0), {kA, kB}, std::nullopt).size(), 2u);
  const std::vector<std::string> lines = FormatSummary(ThreeEngines(), {"Gamma", "Alpha", "Beta"}, std::nullopt);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "   1 Alpha                       88.74  261.91       8   62.5%   25.0%");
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
}

TEST(ResultSet, AGameNotPlayedIsKeptUntilItIsPlayed) {
  ResultSet set;
  ASSERT_TRUE(set.Add({1, kA, kB, "*", "Stopped", 1, 0}).ok());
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
