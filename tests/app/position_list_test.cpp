#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/position_list.h"
#include "support/files.h"
#include "support/seams.h"
#include "support/temp_dir.h"

namespace {

const std::string kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const std::string kKiwi = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
const std::string kEnding = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -";

// Lines numbered "1" to "count", each ended by a line feed.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\n";
  return text;
}

std::vector<std::string> Loaded(const PositionList& list) {
  return std::vector<std::string>(list.entries.begin(), list.entries.begin() + list.lastIndex + 1);
}

TEST(PositionFile, LoadsTheLinesOfEveryCase) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> entries;  // entry 0 .. lastIndex
  };
  const std::string longLine = std::string(5000, 'p');
  const std::vector<Case> cases = {
      {"three positions", kStart + "\n" + kKiwi + "\n" + kEnding + "\n", {kStart, kKiwi, kEnding}},
      {"one position without a line feed", kEnding, {kEnding}},
      {"empty lines at the end are dropped", kStart + "\n" + kKiwi + "\n\n\n\r\n", {kStart, kKiwi}},
      {"an empty line inside is an entry", kStart + "\n\n" + kKiwi + "\n", {kStart, "", kKiwi}},
      {"empty lines at the start are entries", "\n\n" + kKiwi, {"", "", kKiwi}},
      {"CR LF line ends", kStart + "\r\n" + kKiwi + "\r\n", {kStart, kKiwi}},
      {"a carriage return not before a line feed stays", "a\rb\nc\r", {"a\rb", "c\r"}},
      {"a long line is cut and its rest dropped", longLine + "\n" + kKiwi + "\n",
       {std::string(1023, 'p'), kKiwi}},
      {"a line of 1023 characters before CR LF", std::string(1023, 'q') + "\r\n" + kKiwi,
       {std::string(1023, 'q'), kKiwi}},
      {"a line of 1022 characters before CR LF", std::string(1022, 'q') + "\r\nx",
       {std::string(1022, 'q'), "x"}},
      {"NUL bytes are kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder.File("p.epd"), c.file);
    PositionList list;
    list.currentIndex = 5;
    ASSERT_EQ(LoadPositionFile(list, folder.File("p.epd")), PositionFileResult::Loaded);
    EXPECT_EQ(Loaded(list), c.entries);
    EXPECT_EQ(list.currentIndex, 0);
  }
}

TEST(PositionFile, ReadsOnlyTheFirst2048Lines) {
  TempFolder folder;
  WriteFile(folder.File("many.epd"), NumberedLines(3000));
  PositionList list;
  ASSERT_EQ(LoadPositionFile(list, folder.File("many.epd")), PositionFileResult::Loaded);
  EXPECT_EQ(list.lastIndex, 2047);
  EXPECT_EQ(list.entries[0], "1");
  EXPECT_EQ(list.entries[2047], "2048");
}

TEST(PositionFile, EmptyLinesAfterLine2048AreNotRead) {
  // Line 2048 is empty and lines after it are not: only what was read counts.
  TempFolder folder;
  WriteFile(folder.File("gap.epd"), NumberedLines(2046) + "\n\nlate\n");
  PositionList list;
  ASSERT_EQ(LoadPositionFile(list, folder.File("gap.epd")), PositionFileResult::Loaded);
  EXPECT_EQ(list.lastIndex, 2045);
}

TEST(PositionFile, AShorterFileReplacesALongerOne) {
  TempFolder folder;
  WriteFile(folder.File("long.epd"), NumberedLines(10));
  WriteFile(folder.File("short.epd"), "a\nb\n");
  PositionList list;
  ASSERT_EQ(LoadPositionFile(list, folder.File("long.epd")), PositionFileResult::Loaded);
  list.currentIndex = 7;
  ASSERT_EQ(LoadPositionFile(list, folder.File("short.epd")), PositionFileResult::Loaded);
  EXPECT_EQ(list.lastIndex, 1);
  EXPECT_EQ(list.currentIndex, 0);
  EXPECT_EQ(Loaded(list), (std::vector<std::string>{"a", "b"}));
}

TEST(PositionFile, AFileThatCannotBeReadOrHoldsNoPositionLeavesTheListAlone) {
  struct Case {
    const char* what;
    std::string path;  // relative to the folder; "" is the folder itself
    PositionFileResult result;
  };
  TempFolder folder;
  WriteFile(folder.File("empty.epd"), "");
  WriteFile(folder.File("blank.epd"), "\n\r\n\n");
  const std::vector<Case> cases = {
      {"missing file", "missing.epd", PositionFileResult::CannotOpen},
      {"a folder", "", PositionFileResult::CannotOpen},
      {"empty file", "empty.epd", PositionFileResult::NoPositions},
      {"only empty lines", "blank.epd", PositionFileResult::NoPositions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(folder.File("three.epd"), kStart + "\n" + kKiwi + "\n" + kEnding + "\n");
    PositionList list;
    ASSERT_EQ(LoadPositionFile(list, folder.File("three.epd")), PositionFileResult::Loaded);
    list.currentIndex = 2;
    EXPECT_EQ(LoadPositionFile(list, c.path.empty() ? folder.path.string() : folder.File(c.path)), c.result);
    EXPECT_EQ(Loaded(list), (std::vector<std::string>{kStart, kKiwi, kEnding}));
    EXPECT_EQ(list.currentIndex, 2);
  }
}

// Ends the test program (a failure, not a hang) if a load never returns.
class HangGuard {
 public:
  HangGuard() { ::alarm(120); }
  ~HangGuard() { ::alarm(0); }
};

TEST(PositionFile, ReadingStopsAfterTheByteBoundKeepingTheLinesRead) {
  struct Case {
    const char* what;
    std::size_t lineLength;  // of the first line, before its line feed
    std::vector<std::string> entries;
  };
  const std::string cut(kMaxPositionLength, 'x');
  const std::vector<Case> cases = {
      {"the bound ends the first line", kMaxPositionFileBytes + 10, {cut}},
      {"the bound falls right after the line feed", kMaxPositionFileBytes - 1, {cut}},
      {"one byte of the next line is read", kMaxPositionFileBytes - 2, {cut, "n"}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(folder.File("big.epd"), std::string(c.lineLength, 'x') + "\nnext\n");
    PositionList list;
    ASSERT_EQ(LoadPositionFile(list, folder.File("big.epd")), PositionFileResult::Loaded);
    EXPECT_EQ(Loaded(list), c.entries);
  }
}

TEST(PositionFile, EndlessDevicesEndAtABound) {
  HangGuard guard;
  PositionList list;
  // No line feed ever: the byte bound ends the one line.
  ASSERT_EQ(LoadPositionFile(list, "/dev/zero"), PositionFileResult::Loaded);
  EXPECT_EQ(Loaded(list), (std::vector<std::string>{std::string(kMaxPositionLength, '\0')}));
  // Random bytes hold line feeds: the line bound ends them (an empty last
  // line or two may be dropped).
  ASSERT_EQ(LoadPositionFile(list, "/dev/urandom"), PositionFileResult::Loaded);
  EXPECT_GE(list.lastIndex, 2040);
  EXPECT_LE(list.lastIndex, 2047);
}

TEST(PositionFile, ANamedPipeIsReadAsFarAsItHoldsAndNeverWaitedFor) {
  HangGuard guard;
  TempFolder folder;
  const std::string fifo = folder.File("pipe.epd");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // No writer: nothing to read, and the open does not wait for one.
  PositionList list;
  EXPECT_EQ(LoadPositionFile(list, fifo), PositionFileResult::NoPositions);

  // A writer that has written and stays open: what it wrote is the file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string text = kStart + "\n" + kKiwi + "\r\n" + kEnding;
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(LoadPositionFile(list, fifo), PositionFileResult::Loaded);
  EXPECT_EQ(Loaded(list), (std::vector<std::string>{kStart, kKiwi, kEnding}));
  // Everything was taken; the next load finds nothing.
  EXPECT_EQ(LoadPositionFile(list, fifo), PositionFileResult::NoPositions);
  ::close(writer);
}

}  // namespace
