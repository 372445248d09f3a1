// The PGN record of a finished game, byte for byte, and the result table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "match/pgn_writer.h"

namespace {

namespace fs = std::filesystem;

std::string Tags(const std::string& event, const std::string& round, const std::string& white,
                 const std::string& black, const std::string& result, int seconds) {
  return "[Event \"" + event + "\"]\r\n[Date \"2001.12.06\"]\r\n[Round \"" + round +
         "\"]\r\n[White \"" + white + "\"]\r\n[Black \"" + black + "\"]\r\n[Result \"" + result +
         "\"]\r\n[TimeControl \"" + std::to_string(seconds) + "\"]\r\n\r\n";
}

PgnRecord Record(std::string result, std::vector<std::string> moves, std::string reason) {
  PgnRecord record;
  record.event = "Match";
  record.date = PgnDate(2001, 12, 6);
  record.round = "1";
  record.white = "Alpha";
  record.black = "Beta";
  record.result = std::move(result);
  record.timeControlSeconds = 60;
  record.sanMoves = std::move(moves);
  record.reason = std::move(reason);
  return record;
}

TEST(FormatPgnRecord, Games) {
  struct Case {
    const char* what;
    PgnRecord record;
    std::string expected;
  };
  PgnRecord tournament = Record("1/2-1/2", {"d4", "d5"}, "Draw by repetition");
  tournament.event = "Spring Cup";
  tournament.round = "1.3";
  tournament.timeControlSeconds = 1500;

  PgnRecord secondGame = Record("0-1", {"e4", "c5", "Nf3"}, "White resigns");
  secondGame.round = "2";
  secondGame.white = "Beta";
  secondGame.black = "Alpha";
  secondGame.timeControlSeconds = 300;

  PgnRecord quoted = Record("1-0", {"e4"}, "Illegal move: \"e7e9\" } \\ {x}");
  quoted.event = "The \"Big\" One";
  quoted.white = "Deep \"Q\" \\ 2";
  quoted.black = "Plain {Name}";

  const Case cases[] = {
      {"loss on time before any move", Record("0-1", {}, "White lost on time"),
       Tags("Match", "1", "Alpha", "Beta", "0-1", 60) + "0-1 {White lost on time}\r\n\r\n"},
      {"three plies: the token follows White's ply", Record("1-0", {"e4", "e5", "Nf3"}, "Black resigns"),
       Tags("Match", "1", "Alpha", "Beta", "1-0", 60) +
           "1. e4 e5 \r\n2. Nf3 1-0 {Black resigns}\r\n\r\n"},
      {"last ply Black's: the token starts a new line",
       Record("0-1", {"f3", "e5", "g4", "Qh4#"}, "White is mated"),
       Tags("Match", "1", "Alpha", "Beta", "0-1", 60) +
           "1. f3 e5 \r\n2. g4 Qh4# \r\n0-1 {White is mated}\r\n\r\n"},
      {"empty reason: no braces", Record("1-0", {"e4"}, ""),
       Tags("Match", "1", "Alpha", "Beta", "1-0", 60) + "1. e4 1-0\r\n\r\n"},
      {"empty reason, no moves", Record("1/2-1/2", {}, ""),
       Tags("Match", "1", "Alpha", "Beta", "1/2-1/2", 60) + "1/2-1/2\r\n\r\n"},
      {"game 2 of a match", secondGame,
       Tags("Match", "2", "Beta", "Alpha", "0-1", 300) +
           "1. e4 c5 \r\n2. Nf3 0-1 {White resigns}\r\n\r\n"},
      {"tournament round", tournament,
       Tags("Spring Cup", "1.3", "Alpha", "Beta", "1/2-1/2", 1500) +
           "1. d4 d5 \r\n1/2-1/2 {Draw by repetition}\r\n\r\n"},
      {"escaping", quoted,
       Tags("The \\\"Big\\\" One", "1", "Deep \\\"Q\\\" \\\\ 2", "Plain {Name}", "1-0", 60) +
           "1. e4 1-0 {Illegal move: \"e7e9\" ) \\ {x)}\r\n\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatPgnRecord(c.record), c.expected) << c.what;
}

TEST(FormatPgnRecord, TwelvePliesMakeSixLines) {
  PgnRecord record = Record("1/2-1/2", {}, "");
  std::string movetext;
  for (int ply = 0; ply < 12; ++ply) {
    record.sanMoves.push_back(ply % 2 ? "Nf6" : "Nf3");
    if (ply % 2 == 0)
      movetext += std::to_string(ply / 2 + 1) + ". Nf3 ";
    else
      movetext += "Nf6 \r\n";
  }
  EXPECT_EQ(FormatPgnRecord(record),
            Tags("Match", "1", "Alpha", "Beta", "1/2-1/2", 60) + movetext + "1/2-1/2\r\n\r\n");
}

TEST(EscapePgnTagValue, QuotesAreEscapedAndLineBreaksBecomeBlanks) {
  struct Case {
    const char* what;
    std::string value;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain text", "Spring Cup", "Spring Cup"},
      {"quote and backslash", "a \"b\" \\ c", "a \\\"b\\\" \\\\ c"},
      {"line feed", "Spring\nCup", "Spring Cup"},
      {"carriage return", "Spring\rCup", "Spring Cup"},
      {"CR LF gives two blanks", "Spring\r\nCup", "Spring  Cup"},
      {"line breaks at both ends", "\nCup\r", " Cup "},
      {"other control bytes become blanks too", std::string("a\tb\0c", 5), "a b c"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapePgnTagValue(c.value), c.escaped) << c.what;

  // A record whose names hold line breaks keeps each tag on its own line.
  PgnRecord record = Record("1-0", {"e4"}, "");
  record.event = "Spring\r\n[Result \"0-1\"]";
  record.white = "Al\npha";
  EXPECT_EQ(FormatPgnRecord(record),
            Tags("Spring  [Result \\\"0-1\\\"]", "1", "Al pha", "Beta", "1-0", 60) + "1. e4 1-0\r\n\r\n");
}

TEST(PgnDate, FourDigitYearTwoDigitMonthAndDay) {
  struct Case {
    int year, month, day;
    const char* text;
  };
  const Case cases[] = {
      {2001, 12, 6, "2001.12.06"},
      {1999, 1, 1, "1999.01.01"},
      {2024, 10, 31, "2024.10.31"},
      {987, 7, 9, "0987.07.09"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PgnDate(c.year, c.month, c.day), c.text);
  EXPECT_TRUE(std::regex_match(PgnDateToday(), std::regex(R"(\d{4}\.\d{2}\.\d{2})")))
      << PgnDateToday();
}

TEST(PgnRoundText, GameNumberOrCycleAndRound) {
  EXPECT_EQ(PgnRoundText(false, 1, 3, 2), "2");
  EXPECT_EQ(PgnRoundText(false, 0, 0, 17), "17");
  EXPECT_EQ(PgnRoundText(true, 1, 3, 1), "1.3");
  EXPECT_EQ(PgnRoundText(true, 2, 5, 1), "2.5");
}

TEST(ClassifyResult, ResultTable) {
  struct Case {
    int resultCode;
    int gameNumber;
    ScoreCounter counter;
    bool firstIsWhite;
    const char* token;
  };
  const Case cases[] = {
      {2, 1, ScoreCounter::Draws, true, "1/2-1/2"},
      {2, 2, ScoreCounter::Draws, false, "1/2-1/2"},
      {0, 1, ScoreCounter::FirstWins, true, "1-0"},
      {0, 2, ScoreCounter::SecondWins, false, "1-0"},
      {1, 1, ScoreCounter::SecondWins, true, "0-1"},
      {1, 2, ScoreCounter::FirstWins, false, "0-1"},  // game 2 won by the first engine with Black
      {0, 7, ScoreCounter::FirstWins, true, "1-0"},
      {1, 10, ScoreCounter::FirstWins, false, "0-1"},
  };
  for (const Case& c : cases) {
    const GameOutcome outcome = ClassifyResult(c.resultCode, c.gameNumber);
    EXPECT_EQ(outcome.counter, c.counter) << c.resultCode << " in game " << c.gameNumber;
    EXPECT_EQ(outcome.firstIsWhite, c.firstIsWhite) << c.resultCode << " in game " << c.gameNumber;
    EXPECT_STREQ(outcome.token, c.token) << c.resultCode << " in game " << c.gameNumber;
  }
}

class AppendPgnGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvel-pgn-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

TEST_F(AppendPgnGameTest, AppendsWholeRecords) {
  const fs::path path = folder_ / "games.pgn";
  const PgnRecord first = Record("1-0", {"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6", "Qxf7#"},
                                 "Black is mated");
  const PgnRecord second = Record("0-1", {}, "White lost on time");
  AppendPgnGame(path.string(), first);
  EXPECT_EQ(ReadFile(path), FormatPgnRecord(first));
  AppendPgnGame(path.string(), second);
  EXPECT_EQ(ReadFile(path), FormatPgnRecord(first) + FormatPgnRecord(second));
}

TEST_F(AppendPgnGameTest, KeepsWhatTheFileHeld) {
  const fs::path path = folder_ / "old.pgn";
  std::ofstream(path, std::ios::binary) << "[Event \"Old\"]\r\n\r\n*\r\n\r\n";
  const PgnRecord record = Record("1-0", {"e4"}, "");
  AppendPgnGame(path.string(), record);
  EXPECT_EQ(ReadFile(path), "[Event \"Old\"]\r\n\r\n*\r\n\r\n" + FormatPgnRecord(record));
}

TEST_F(AppendPgnGameTest, UnwritablePathIsSilent) {
  const PgnRecord record = Record("1-0", {"e4"}, "");
  AppendPgnGame((folder_ / "missing" / "games.pgn").string(), record);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  AppendPgnGame(folder_.string(), record);  // a folder, not a file
  AppendPgnGame("", record);
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
