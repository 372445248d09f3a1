// Thinking lines: the score, depth, speed and variation texts of the engine
// panel.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "connection/thinking.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(FormatScore, WholePawnsAlwaysWithCommaOthersWithTheSeparator) {
  struct Case {
    int64_t centipawns;
    const char* withPoint;
    const char* withComma;
  };
  const Case cases[] = {
      {0, "0,00", "0,00"},
      {300, "3,00", "3,00"},
      {-200, "-2,00", "-2,00"},
      {32000, "320,00", "320,00"},
      {50, "0.50", "0,50"},
      {-150, "-1.50", "-1,50"},
      {10, "0.10", "0,10"},
      {-10, "-0.10", "-0,10"},
      {110, "1.10", "1,10"},
      {35, "0.35", "0,35"},
      {-7, "-0.07", "-0,07"},
      {5, "0.05", "0,05"},
      {123, "1.23", "1,23"},
      {99, "0.99", "0,99"},
      {101, "1.01", "1,01"},
      {-32767, "-327.67", "-327,67"},
      {100000001, "1000000.01", "1000000,01"},
      // Beyond 15 significant digits the general form switches to an
      // exponent.
      {123456789012345678, "1.23456789012346e+15", "1,23456789012346e+15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatScore(c.centipawns, "."), c.withPoint) << c.centipawns;
    EXPECT_EQ(FormatScore(c.centipawns, ","), c.withComma) << c.centipawns;
  }
  // A separator of more than one byte (Arabic decimal separator in UTF-8).
  EXPECT_EQ(FormatScore(35, "\xd9\xab"), "0\xd9\xab" "35");
}

TEST(FormatSpeed, ThousandsOfNodesPerSecondAfterTheFirstSecond) {
  struct Case {
    int64_t nodes;
    uint32_t elapsedMs;
    std::string text;
  };
  const Case cases[] = {
      {300000, 2000, "150 kNPS"},
      {300000, 1000, ""},
      {300000, 999, ""},
      {300000, 0, ""},
      {1000, 1001, "0 kNPS"},
      {2999, 1500, "1 kNPS"},
      {int64_t{1} << 40, 2000, "549755813 kNPS"},
      {kMax, 1001, std::to_string(kMax / 1001) + " kNPS"},
      {kMax, std::numeric_limits<uint32_t>::max(),
       std::to_string(kMax / std::numeric_limits<uint32_t>::max()) + " kNPS"},
      {-5000, 2000, "-2 kNPS"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatSpeed(c.nodes, c.elapsedMs), c.text) << c.nodes << " nodes, " << c.elapsedMs;
}

// The speed is nodes x 1000 / elapsed / 1000 with truncating divisions; it
// must agree wherever that product fits in 64 bits.
TEST(FormatSpeed, AgreesWithTheThreeStepFormula) {
  for (int64_t nodes : {int64_t{0}, int64_t{1}, int64_t{999}, int64_t{123456789},
                        int64_t{-987654321}, int64_t{1} << 40, kMax / 1000}) {
    for (uint32_t elapsed : {1001u, 1999u, 2000u, 65537u, 3600000u, 4294967295u}) {
      const int64_t threeStep = nodes * 1000 / static_cast<int64_t>(elapsed) / 1000;
      EXPECT_EQ(FormatSpeed(nodes, elapsed), std::to_string(threeStep) + " kNPS")
          << nodes << " nodes, " << elapsed;
    }
  }
}

TEST(ParseThinkingLine, Fields) {
  struct Case {
    const char* line;
    uint32_t elapsedMs;
    bool shown;
    const char* score;
    const char* depth;
    const char* speed;
    const char* pv;
  };
  const Case cases[] = {
      {"9 35 120 500 e2e4 e7e5", 500, true, "0.35", "depth = 9", "", "e2e4 e7e5"},
      {"12. 35 120 500 e2e4", 500, true, "0.35", "depth = 12", "", "e2e4"},
      {"12 35 120 500 e2e4", 500, true, "0.35", "depth = 12", "", "e2e4"},
      {"12.5 35 120 500 e2e4", 500, true, "0.35", "depth = 12", "", "e2e4"},
      {"12 35 120 500", 500, true, "0.35", "depth = 12", "", ""},
      {"12 35 120 500   ", 500, true, "0.35", "depth = 12", "", ""},
      {"  7 -150 10 300000   e2e4  e7e5 ", 2000, true, "-1.50", "depth = 7", "150 kNPS",
       "e2e4  e7e5 "},
      {"9\t+300\t120\t500\tNf3", 1000, true, "3,00", "depth = 9", "", "Nf3"},
      {"\x80" "9\xa0" "0\xff" "1 2 e4", 1001, true, "0,00", "depth = 9", "0 kNPS", "e4"},
      {"30 -7 99 1099511627776 a7a8q", 2000, true, "-0.07", "depth = 30", "549755813 kNPS",
       "a7a8q"},
      {"30 1 1 99999999999999999999 x", 1500, true, "0.01", "depth = 30",
       "6148914691236517 kNPS", "x"},
      {"12 35 120", 500, false, "", "", "", ""},
      {"12 35 120 ", 500, false, "", "", "", ""},
      {"12 35", 500, false, "", "", "", ""},
      {"12", 500, false, "", "", "", ""},
      {"12.", 500, false, "", "", "", ""},
      {"12 35 x 500 e2e4", 500, false, "", "", "", ""},
      {"12 35 120 x e2e4", 500, false, "", "", "", ""},
      {"Hello from the engine", 500, false, "", "", "", ""},
      {"Error (unknown command): foo", 500, false, "", "", "", ""},
      {"", 500, false, "", "", "", ""},
      {"   ", 500, false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    ThinkingTexts texts{"old score", "old depth", "old speed", "old pv"};
    EXPECT_EQ(ParseThinkingLine(c.line, c.elapsedMs, '.', texts), c.shown) << c.line;
    if (c.shown) {
      EXPECT_EQ(texts.ScoreText, c.score) << c.line;
      EXPECT_EQ(texts.DepthText, c.depth) << c.line;
      EXPECT_EQ(texts.SpeedText, c.speed) << c.line;
      EXPECT_EQ(texts.PvText, c.pv) << c.line;
    } else {
      // A line that is not shown leaves the last texts as they were.
      EXPECT_EQ(texts.ScoreText, "old score") << c.line;
      EXPECT_EQ(texts.DepthText, "old depth") << c.line;
      EXPECT_EQ(texts.SpeedText, "old speed") << c.line;
      EXPECT_EQ(texts.PvText, "old pv") << c.line;
    }
  }
}

TEST(ParseThinkingLine, UsesTheGivenSeparator) {
  ThinkingTexts texts;
  ASSERT_TRUE(ParseThinkingLine("9 -150 120 500 e2e4", 0, ",", texts));
  EXPECT_EQ(texts.ScoreText, "-1,50");
  ASSERT_TRUE(ParseThinkingLine("9 -200 120 500 e2e4", 0, '.', texts));
  EXPECT_EQ(texts.ScoreText, "-2,00");
}

}  // namespace
