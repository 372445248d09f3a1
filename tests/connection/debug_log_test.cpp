// The protocol log: entry forms, whole flushed entries, the cut of long
// entries, a missing file, and entries from several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/debug_log.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvel-log-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    logPath_ = folder_ / "Quorvel.debug";
  }
  void TearDown() override {
    log.Close();
    fs::remove_all(folder_);
  }

  DebugLog log;
  fs::path folder_;
  fs::path logPath_;
};

TEST(DebugLogEntries, Forms) {
  struct Case {
    std::string entry;
    std::string expected;
  };
  const Case cases[] = {
      {SentLineEntry(2, "xboard\n"), "2<== xboard\n"},
      {SentLineEntry(1, "time 2987\n"), "1<== time 2987\n"},
      {ReceivedLineEntry(2, "move e7e5"), "2--> move e7e5\n"},
      {ReceivedLineEntry(1, ""), "1--> \n"},
      {StartProcessEntry("/usr/games/fairymax", ""), "Start process /usr/games/fairymax\n"},
      {StartProcessEntry("/usr/games/polyglot", "-noini -ec /usr/games/stockfish"),
       "Start process /usr/games/polyglot -noini -ec /usr/games/stockfish\n"},
      {FailedStartEntry("/no/such/engine"), "Can't start process /no/such/engine\n"},
      {IllegalMoveEntry(), "Illegal move\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.entry, c.expected);
}

TEST_F(DebugLogTest, EntriesAreWrittenWholeAndFlushed) {
  log.Open(logPath_.string());
  log.Write(StartProcessEntry("/usr/games/fairymax", ""));
  log.Write(SentLineEntry(1, "xboard\n"));
  log.Write(std::string("1<== quorvel\n"));
  log.Write("2--> move e7e5\n");
  // Flushed after every entry: readable before the log is closed.
  EXPECT_EQ(ReadFile(logPath_),
            "Start process /usr/games/fairymax\n1<== xboard\n1<== quorvel\n2--> move e7e5\n");
  log.Close();
  log.Write("dropped\n");
  EXPECT_EQ(ReadFile(logPath_),
            "Start process /usr/games/fairymax\n1<== xboard\n1<== quorvel\n2--> move e7e5\n");
}

TEST_F(DebugLogTest, OpeningEmptiesTheOldLog) {
  std::ofstream(logPath_) << "left over from the last run\n";
  log.Open(logPath_.string());
  EXPECT_EQ(ReadFile(logPath_), "");
  log.Write("fresh\n");
  log.Close();
  EXPECT_EQ(ReadFile(logPath_), "fresh\n");
}

TEST_F(DebugLogTest, LongEntriesAreCut) {
  struct Case {
    std::size_t textLength;  // characters before the newline
    std::string expected;
  };
  const Case cases[] = {
      {1021, std::string(1021, 'x') + "\n"},
      {1022, std::string(1022, 'x') + "\n"},  // 1023 with the newline: whole
      {1023, std::string(1022, 'x') + "\n"},
      {5000, std::string(1022, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    log.Open(logPath_.string());
    log.Write(std::string(c.textLength, 'x') + "\n");
    log.Write("next\n");
    log.Close();
    EXPECT_EQ(ReadFile(logPath_), c.expected + "next\n") << "length " << c.textLength;
  }
}

TEST_F(DebugLogTest, UnopenableLogIsSilent) {
  log.Open((folder_ / "no-such-folder" / "Quorvel.debug").string());
  log.Write("nowhere\n");
  log.Close();
  EXPECT_FALSE(fs::exists(folder_ / "no-such-folder"));
  // A later open still works.
  log.Open(logPath_.string());
  log.Write("here\n");
  log.Close();
  EXPECT_EQ(ReadFile(logPath_), "here\n");
}

TEST_F(DebugLogTest, ProtocolLinesCarryTheSlotDigit) {
  log.Open(logPath_.string());
  ProtocolLog& protocol = log;
  protocol.Sent(EngineLabel{1, "Alpha"}, "new\n");
  protocol.Received(EngineLabel{2, "Beta"}, "move e7e5");
  protocol.Note("Illegal move\n");
  log.Close();
  EXPECT_EQ(ReadFile(logPath_), "1<== new\n2--> move e7e5\nIllegal move\n");
}

// The lines of one write to an engine: the same entries as one Sent per
// line, each cut on its own, all readable at once.
TEST_F(DebugLogTest, LinesSentTogetherAreLoggedLineByLine) {
  const std::string longLine = std::string(2000, 'y') + "\n";
  const std::string lines[] = {
      "go\n",
      "time 2987\notim 2990\ne2e4\n",
      "time 100\n" + longLine + "usermove e7e5\ngo\n",
      "\n\n",
  };
  for (const std::string& text : lines) {
    const fs::path oneByOne = folder_ / "one-by-one";
    log.Open(oneByOne.string());
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start) + 1;
      log.Sent(EngineLabel{2, "Beta"}, std::string_view(text).substr(start, end - start));
      start = end;
    }
    log.Close();
    log.Open(logPath_.string());
    log.SentLines(EngineLabel{2, "Beta"}, text);
    // Flushed: readable before the log is closed.
    EXPECT_EQ(ReadFile(logPath_), ReadFile(oneByOne)) << text;
    log.Close();
  }
  log.Open(logPath_.string());
  log.SentLines(EngineLabel{1, "Alpha"}, "time 2987\notim 2990\ne2e4\n");
  EXPECT_EQ(ReadFile(logPath_), "1<== time 2987\n1<== otim 2990\n1<== e2e4\n");
  log.Open(logPath_.string());
  log.SentLines(EngineLabel{1, "Alpha"}, "time 100\n" + longLine);
  EXPECT_EQ(ReadFile(logPath_), "1<== time 100\n1<== " + std::string(1017, 'y') + "\n");
}

// Entries of several threads never interleave, also while the log is closed
// under their feet.
TEST_F(DebugLogTest, ConcurrentWritersAndClose) {
  constexpr int kThreads = 4;
  constexpr int kEntries = 400;
  for (bool closeEarly : {false, true}) {
    log.Open(logPath_.string());
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([this, t] {
        for (int i = 0; i < kEntries; ++i)
          log.Write(ReceivedLineEntry(t % 2 + 1, "thread " + std::to_string(t) + " entry " +
                                                         std::to_string(i) + " " +
                                                         std::string(40, 'a' + t)));
      });
    }
    if (closeEarly)
      log.Close();
    for (std::thread& w : writers)
      w.join();
    log.Close();

    std::istringstream lines(ReadFile(logPath_));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      const auto space = line.rfind(' ');
      ASSERT_NE(space, std::string::npos) << line;
      const std::string tail = line.substr(space + 1);
      ASSERT_EQ(tail.size(), 40u) << line;
      const int t = tail[0] - 'a';
      ASSERT_GE(t, 0);
      ASSERT_LT(t, kThreads);
      EXPECT_EQ(line.rfind(std::to_string(t % 2 + 1) + "--> thread " + std::to_string(t), 0), 0u)
          << line;
      EXPECT_EQ(tail, std::string(40, 'a' + t)) << line;
    }
    if (!closeEarly) {
      EXPECT_EQ(count, kThreads * kEntries);
    }
  }
}

}  // namespace
