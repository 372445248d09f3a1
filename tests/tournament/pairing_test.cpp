// The round-robin schedule: the worked tables, the closed form for many
// field sizes, the properties every cycle must have, and the colour rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tournament/pairing.h"

namespace {

struct Game {
  int cycle, round, a, b, white;
  bool operator==(const Game&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Game& g) {
  return out << "cycle " << g.cycle << " round " << g.round << " (" << g.a << ", " << g.b
             << ") White " << g.white;
}

// Every game of a tournament, as StartNextTournamentGame would start them.
std::vector<Game> Play(int participants, int cycles) {
  TournamentState state;
  state.participantCount = participants;
  ResetPairing(state);
  std::vector<Game> games;
  // A generous bound, so that a faulty generator ends the test instead of
  // hanging it.
  const std::size_t bound = static_cast<std::size_t>(std::max(cycles, 1)) *
                                static_cast<std::size_t>(participants) *
                                static_cast<std::size_t>(participants) +
                            10;
  while (games.size() < bound && NextPairing(state, cycles)) {
    games.push_back({state.cycle, state.round, state.firstIndex, state.secondIndex,
                     WhiteParticipant(participants, state.firstIndex, state.secondIndex,
                                      state.cycle)});
  }
  return games;
}

// The schedule of one cycle from its closed form: round r pairs every
// i < j < M with i + j = k (mod M), k = (N - 1 + r - 1) mod M; the index
// left over meets N - 1 when N is even.
std::vector<std::tuple<int, int, int>> ClosedForm(int n) {
  const int m = n % 2 ? n : n - 1;
  std::vector<std::tuple<int, int, int>> games;  // round, A, B
  for (int r = 1; r <= m; ++r) {
    const int k = (n - 1 + r - 1) % m;
    std::vector<std::pair<int, int>> round;
    for (int i = 0; i < m; ++i) {
      for (int j = i + 1; j < m; ++j)
        if ((i + j) % m == k)
          round.push_back({i, j});
      if (n % 2 == 0 && (2 * i) % m == k)
        round.push_back({i, n - 1});
    }
    std::sort(round.begin(), round.end());
    for (auto [i, j] : round)
      games.push_back({r, i, j});
  }
  return games;
}

TEST(Pairing, WorkedTables) {
  struct Case {
    int n;
    std::vector<Game> firstCycle;  // cycle, round, A, B, White
  };
  const Case cases[] = {
      {2, {{1, 1, 0, 1, 0}}},
      {3, {{1, 1, 0, 2, 2}, {1, 2, 1, 2, 1}, {1, 3, 0, 1, 0}}},
      {4,
       {{1, 1, 0, 3, 0}, {1, 1, 1, 2, 1}, {1, 2, 0, 1, 0}, {1, 2, 2, 3, 3}, {1, 3, 0, 2, 2},
        {1, 3, 1, 3, 1}}},
      {5,
       {{1, 1, 0, 4, 4}, {1, 1, 1, 3, 3}, {1, 2, 1, 4, 1}, {1, 2, 2, 3, 2}, {1, 3, 0, 1, 0},
        {1, 3, 2, 4, 4}, {1, 4, 0, 2, 2}, {1, 4, 3, 4, 3}, {1, 5, 0, 3, 0}, {1, 5, 1, 2, 1}}},
      {6,
       {{1, 1, 0, 5, 0}, {1, 1, 1, 4, 1}, {1, 1, 2, 3, 2}, {1, 2, 0, 1, 0}, {1, 2, 2, 4, 4},
        {1, 2, 3, 5, 5}, {1, 3, 0, 2, 2}, {1, 3, 1, 5, 1}, {1, 3, 3, 4, 3}, {1, 4, 0, 3, 0},
        {1, 4, 1, 2, 1}, {1, 4, 4, 5, 5}, {1, 5, 0, 4, 4}, {1, 5, 1, 3, 3}, {1, 5, 2, 5, 2}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Play(c.n, 1), c.firstCycle) << "N = " << c.n;
}

TEST(Pairing, TwoParticipantsTwoCycles) {
  EXPECT_EQ(Play(2, 2), (std::vector<Game>{{1, 1, 0, 1, 0}, {2, 1, 0, 1, 1}}));
}

TEST(Pairing, FollowsTheClosedForm) {
  for (int n = 2; n <= 64; ++n) {
    const std::vector<Game> games = Play(n, 1);
    const auto expected = ClosedForm(n);
    ASSERT_EQ(games.size(), expected.size()) << "N = " << n;
    for (std::size_t g = 0; g < games.size(); ++g) {
      EXPECT_EQ(std::make_tuple(games[g].round, games[g].a, games[g].b), expected[g])
          << "N = " << n << ", game " << g + 1;
    }
  }
}

TEST(Pairing, EveryCycleIsAFullRoundRobin) {
  for (int n = 2; n <= 41; ++n) {
    const std::vector<Game> games = Play(n, 1);
    const int rounds = n % 2 ? n : n - 1;
    const int perRound = n / 2;
    ASSERT_EQ(static_cast<int>(games.size()), n * (n - 1) / 2) << "N = " << n;

    std::set<std::pair<int, int>> pairs;
    std::map<int, std::set<int>> playing;  // round -> participants
    std::map<int, int> gamesInRound;
    std::vector<int> whiteGames(n, 0);
    for (const Game& g : games) {
      EXPECT_LE(0, g.a) << "N = " << n << ": " << g;
      EXPECT_LT(g.a, g.b) << "N = " << n << ": " << g;
      EXPECT_LT(g.b, n) << "N = " << n << ": " << g;
      EXPECT_TRUE(pairs.insert({g.a, g.b}).second) << "N = " << n << ": pair again " << g;
      EXPECT_TRUE(playing[g.round].insert(g.a).second) << "N = " << n << ": twice in round " << g;
      EXPECT_TRUE(playing[g.round].insert(g.b).second) << "N = " << n << ": twice in round " << g;
      EXPECT_TRUE(g.white == g.a || g.white == g.b) << "N = " << n << ": " << g;
      ++gamesInRound[g.round];
      ++whiteGames[g.white];
    }
    EXPECT_TRUE(std::is_sorted(games.begin(), games.end(),
                               [](const Game& x, const Game& y) {
                                 return std::tie(x.round, x.a) < std::tie(y.round, y.a);
                               }))
        << "N = " << n;

    ASSERT_EQ(static_cast<int>(gamesInRound.size()), rounds) << "N = " << n;
    for (auto [round, count] : gamesInRound) {
      EXPECT_GE(round, 1);
      EXPECT_LE(round, rounds);
      EXPECT_EQ(count, perRound) << "N = " << n << ", round " << round;
    }

    if (n % 2) {
      // Each participant sits out exactly one round.
      std::vector<int> sittingOut(n, 0);
      for (auto& [round, who] : playing)
        for (int p = 0; p < n; ++p)
          if (!who.count(p))
            ++sittingOut[p];
      for (int p = 0; p < n; ++p)
        EXPECT_EQ(sittingOut[p], 1) << "N = " << n << ", participant " << p;
    }

    for (int p = 0; p < n; ++p) {
      EXPECT_GE(whiteGames[p], (n - 1) / 2) << "N = " << n << ", participant " << p;
      EXPECT_LE(whiteGames[p], n / 2) << "N = " << n << ", participant " << p;
    }
  }
}

TEST(Pairing, EvenCyclesSwapColoursOddCyclesRepeat) {
  for (int n = 2; n <= 41; ++n) {
    const std::vector<Game> games = Play(n, 3);
    const std::size_t perCycle = static_cast<std::size_t>(n * (n - 1) / 2);
    ASSERT_EQ(games.size(), 3 * perCycle) << "N = " << n;
    for (std::size_t g = 0; g < perCycle; ++g) {
      const Game& first = games[g];
      const Game& second = games[g + perCycle];
      const Game& third = games[g + 2 * perCycle];
      EXPECT_EQ(first.cycle, 1);
      EXPECT_EQ(second, (Game{2, first.round, first.a, first.b, first.a + first.b - first.white}))
          << "N = " << n;
      EXPECT_EQ(third, (Game{3, first.round, first.a, first.b, first.white})) << "N = " << n;
    }
  }
}

TEST(Pairing, CyclesBelowOnePlayOneFullCycle) {
  for (int cycles : {0, -1, -100}) {
    for (int n : {2, 3, 4, 7, 10}) {
      EXPECT_EQ(Play(n, cycles), Play(n, 1)) << "N = " << n << ", cycles " << cycles;
    }
  }
}

TEST(Pairing, EndsAfterTheLastCycleAndStaysEnded) {
  TournamentState state;
  state.participantCount = 3;
  ResetPairing(state);
  for (int game = 0; game < 3; ++game)
    ASSERT_TRUE(NextPairing(state, 1)) << "game " << game + 1;
  EXPECT_FALSE(NextPairing(state, 1));
  EXPECT_EQ(state.cycle, 2);
}

TEST(Pairing, FewerThanTwoParticipantsPlayNothing) {
  for (int n : {-3, 0, 1}) {
    TournamentState state;
    state.participantCount = n;
    ResetPairing(state);
    EXPECT_FALSE(NextPairing(state, 5)) << "N = " << n;
    AdvancePairing(state);
    EXPECT_GT(state.firstIndex, state.secondIndex) << "N = " << n;
  }
}

TEST(WhiteParticipant, ColourRule) {
  struct Case {
    int n, a, b, cycle, white;
  };
  const Case cases[] = {
      // Even N, last participant: White is B when A >= N / 2.
      {6, 3, 5, 1, 5}, {6, 4, 5, 1, 5}, {6, 0, 5, 1, 0}, {6, 1, 5, 1, 1}, {6, 2, 5, 1, 2},
      {6, 3, 5, 2, 3}, {6, 0, 5, 2, 5},
      // Otherwise: B when A + B is even.
      {6, 2, 4, 1, 4}, {6, 1, 2, 1, 1}, {5, 0, 4, 1, 4}, {5, 1, 4, 1, 1},
      {5, 0, 4, 2, 0}, {5, 1, 4, 4, 4}, {5, 1, 4, 3, 1},
      // Two participants.
      {2, 0, 1, 1, 0}, {2, 0, 1, 2, 1}, {2, 0, 1, 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WhiteParticipant(c.n, c.a, c.b, c.cycle), c.white)
        << "N = " << c.n << " (" << c.a << ", " << c.b << ") cycle " << c.cycle;
}

TEST(SetEventName, QuestionMarkWhenEmptyCutWhenLong) {
  TournamentState state;
  SetEventName(state, "");
  EXPECT_EQ(state.eventName, "?");
  SetEventName(state, "Spring Cup");
  EXPECT_EQ(state.eventName, "Spring Cup");
  SetEventName(state, std::string(5000, 'e'));
  EXPECT_EQ(state.eventName, std::string(1023, 'e'));
  // Never cut inside a UTF-8 character: "é" would straddle the limit.
  SetEventName(state, std::string(1022, 'e') + "\xc3\xa9");
  EXPECT_EQ(state.eventName, std::string(1022, 'e'));
}

}  // namespace
