// Line splitting, move-line recognition and integer reading on engine output.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "connection/line_text.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(IsBlank, SignedByteValueAtMost32) {
  struct Case {
    char c;
    bool blank;
  };
  const Case cases[] = {
      {'\0', false}, {' ', true},    {'\t', true},   {'\r', true},  {'\n', true},
      {'\x01', true}, {'\x20', true}, {'\x21', false}, {'a', false}, {'0', false},
      {'\x7f', false}, {'\x80', true}, {'\xa0', true}, {'\xc3', true}, {'\xff', true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBlank(c.c), c.blank) << "byte " << int(static_cast<unsigned char>(c.c));
}

// Runs SplitLine over data until it fails; returns the lines and leaves
// what stayed unfinished in rest.
std::vector<std::string> SplitAll(const std::string& data, std::string& rest) {
  std::vector<char> buffer(data.begin(), data.end());
  buffer.push_back('\0');
  std::vector<std::string> lines;
  char* cursor = buffer.data();
  for (;;) {
    char* start = cursor;
    if (!SplitLine(cursor)) {
      EXPECT_EQ(cursor, start) << "a failed split must not move the cursor";
      break;
    }
    EXPECT_GT(cursor, start);
    EXPECT_LE(cursor, buffer.data() + data.size());
    lines.emplace_back(start);
  }
  rest = cursor;
  return lines;
}

TEST(SplitLine, LineEnds) {
  struct Case {
    std::string data;
    std::vector<std::string> lines;
    std::string rest;
  };
  const Case cases[] = {
      {"abc\r\ndef", {"abc"}, "def"},
      {"abc\n\r\n", {"abc", ""}, ""},
      {"abc\r", {"abc"}, ""},
      {"abc\n", {"abc"}, ""},
      {"", {}, ""},
      {"no end yet", {}, "no end yet"},
      {"\n\n", {"", ""}, ""},
      {"\r\r\n", {"", ""}, ""},
      {"\n\r", {"", ""}, ""},
      {"a\rb\nc\r\nd", {"a", "b", "c"}, "d"},
      {"move e2e4\n1-0\npartial", {"move e2e4", "1-0"}, "partial"},
  };
  for (const Case& c : cases) {
    std::string rest;
    EXPECT_EQ(SplitAll(c.data, rest), c.lines) << "data: " << c.data;
    EXPECT_EQ(rest, c.rest) << "data: " << c.data;
  }
}

TEST(SplitLine, CrAtTheEndOfOneReadAndLfAtTheStartOfTheNext) {
  std::string rest;
  EXPECT_EQ(SplitAll("abc\r", rest), std::vector<std::string>{"abc"});
  EXPECT_EQ(rest, "");
  // The LF that completes the pair arrives with the next read and ends an
  // empty line of its own.
  EXPECT_EQ(SplitAll(rest + "\ndef\n", rest), (std::vector<std::string>{"", "def"}));
  EXPECT_EQ(rest, "");
}

TEST(SplitLine, UnfinishedLineStaysInPlace) {
  char data[] = "abc\r\ndef";
  char* cursor = data;
  ASSERT_TRUE(SplitLine(cursor));
  EXPECT_STREQ(data, "abc");
  EXPECT_EQ(cursor, data + 5);
  EXPECT_FALSE(SplitLine(cursor));
  EXPECT_EQ(cursor, data + 5);
  EXPECT_STREQ(cursor, "def");
}

TEST(FindMoveText, MoveLines) {
  struct Case {
    const char* line;
    const char* moveText;  // nullptr: not a move line
  };
  const Case cases[] = {
      {"  move e2e4", "e2e4"},
      {"move e2e4", "e2e4"},
      {"move\te2e4", "e2e4"},
      {"move e7e8q extra", "e7e8q extra"},
      {"\x80move e2e4", "e2e4"},
      {"movee2e4", "2e4"},  // the byte after "move" is skipped whatever it is
      {"moved", ""},
      {"move", ""},
      {"12. ... e7e5", "e7e5"},
      {"  1. ... Nf6", "Nf6"},
      {"1. ... ", ""},
      {"12. e2e4", nullptr},
      {"12.... e7e5", nullptr},
      {"12. ..", nullptr},
      {"12", nullptr},
      {"e2e4", nullptr},
      {"mov", nullptr},
      {"Move e2e4", nullptr},
      {"resign", nullptr},
      {"Illegal move: e2e4", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    const char* found = FindMoveText(c.line);
    if (c.moveText == nullptr) {
      EXPECT_EQ(found, nullptr) << "line: " << c.line;
    } else {
      ASSERT_NE(found, nullptr) << "line: " << c.line;
      EXPECT_STREQ(found, c.moveText) << "line: " << c.line;
    }
  }
}

TEST(ParseSignedInt, ValuesAndPositions) {
  struct Case {
    const char* text;
    int start;
    int64_t value;
    int end;
  };
  const Case cases[] = {
      {" -35 x", 0, -35, 4},
      {"abc", 0, 0, 0},
      {"+", 0, 0, 1},
      {"-", 0, 0, 1},
      {"- 5", 0, 0, 1},
      {"--5", 0, 0, 1},
      {"", 0, 0, 0},
      {"   ", 0, 0, 0},
      {"42", 0, 42, 2},
      {"+17z", 0, 17, 3},
      {"  007", 0, 7, 5},
      {"12 34", 2, 34, 5},
      {"12 34", 1, 2, 2},
      {"9 x", 1, 0, 0},
      {"\t\r\n9", 0, 9, 4},
      {"\x80\xff" "5.", 0, 5, 3},
      {"12.", 0, 12, 2},
      {"2147483648", 0, 2147483648LL, 10},
      {"-2147483649", 0, -2147483649LL, 11},
      {"9223372036854775807", 0, kMax, 19},
      {"9223372036854775808", 0, kMax, 19},
      {"99999999999999999999999 nodes", 0, kMax, 23},
      {"-99999999999999999999999", 0, -kMax, 24},
  };
  for (const Case& c : cases) {
    int position = c.start;
    EXPECT_EQ(ParseSignedInt(c.text, position), c.value) << "text: " << c.text;
    EXPECT_EQ(position, c.end) << "text: " << c.text;
  }
}

}  // namespace
