// The fake engine is the stand-in for real engines in every connection and
// match test, so it must play legal chess and misbehave exactly as told.

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine_pipes.h"
#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/position.h"

namespace {

using namespace std::chrono_literals;

const std::string kMoveLine = R"(move [a-h][1-8][a-h][1-8][qrbn]?)";
const std::string kThinkingLine = R"(\d+ -?\d+ \d+ \d+ \S.*)";

// The program's opening lines for a game in which the engine plays White.
const std::vector<std::string> kStartAsWhite = {"xboard", "quorvel", "new", "level 0 5 0", "easy",
                                                "post",   "time 30000", "otim 30000", "go"};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Relays moves between two fake engines for up to plies half-moves and
// checks every one of them on a board of the test's own.
void PlayAgainstEachOther(const std::string& whiteFlags, const std::string& blackFlags, int plies) {
  EnginePipes engines[2];
  ASSERT_TRUE(engines[0].StartFake(whiteFlags));
  ASSERT_TRUE(engines[1].StartFake(blackFlags));
  for (EnginePipes& engine : engines)
    for (const char* line : {"xboard", "quorvel", "new", "level 0 1 0", "easy", "post"}) ASSERT_TRUE(engine.Send(line));
  ASSERT_TRUE(engines[0].Send("go"));

  Position position;
  GameHistory history;
  bool over = false;
  SetupPosition(position, history, InitialFen);
  for (int ply = 0; ply < plies && !over; ++ply) {
    const int mover = ply % 2;
    std::string line, move;
    const std::regex moveLine(R"((move |\d+\. \.\.\. )(\S+))");
    std::smatch match;
    while (move.empty()) {
      ASSERT_TRUE(engines[mover].ReadLine(line)) << "no move at ply " << ply + 1;
      EXPECT_EQ(line.find("Illegal"), std::string::npos) << line;
      if (std::regex_match(line, match, moveLine)) move = match[2];
    }
    char buffer[16] = {};
    ASSERT_LT(move.size(), sizeof buffer);
    move.copy(buffer, move.size());
    const MoveVerdict verdict = PlayMoveText(position, history, buffer, sizeof buffer);
    ASSERT_TRUE(verdict)
        << "illegal move " << move << " at ply " << ply + 1;
    over = static_cast<bool>(verdict.end);
    if (over) break;  // a mating move is not forwarded
    ASSERT_TRUE(engines[1 - mover].Send("time 6000"));
    ASSERT_TRUE(engines[1 - mover].Send("otim 6000"));
    ASSERT_TRUE(engines[1 - mover].Send(buffer));
  }
  EXPECT_GE(history.plyCount, 4);
}

TEST(FakeEngine, PlaysLegalMovesAsBothColours) {
  PlayAgainstEachOther("", "", 60);
  PlayAgainstEachOther("--seed 1", "--seed 2", 200);
  PlayAgainstEachOther("--seed 3 --move-format dots", "--seed 4 --move-format dots", 200);
}

// One engine, started with flags, playing White from the opening lines
// plus extra input; its answer must match the expected lines in order.
struct DialogueCase {
  const char* name;
  std::string flags;
  std::vector<std::string> extraInput;  // sent after kStartAsWhite
  std::vector<std::string> expected;    // regular expressions for whole lines
};

const DialogueCase kDialogueCases[] = {
    {"first legal move", "", {}, {kMoveLine}},
    {"dots form", "--move-format dots --moves \"e2e4 g1f3\"", {"e7e5"}, {R"(1\. \.\.\. e2e4)", R"(2\. \.\.\. g1f3)"}},
    {"scripted moves then legal ones", "--moves \"e2e4 Nf3\"", {"e7e5", "b8c6"}, {"move e2e4", "move Nf3", kMoveLine}},
    {"thinking lines", "--think 3 --think-nodes 3000000000 --moves d2d4", {},
     {"1 -13 3 1000 d2d4", "2 -6 6 2000 d2d4", "3 1 9 3000000000 d2d4", "move d2d4"}},
    {"resigns instead of a move", "--moves e2e4 --resign-at 2", {"e7e5"}, {"move e2e4", "resign"}},
    {"resign text", "--resign-at 1 --resign-text " + Quoted("1-0 {White resigns}"), {}, {R"(1-0 \{White resigns\})"}},
    {"resigns while waiting", "--resign-when-waiting 1 --resign-text 0-1", {}, {kMoveLine, "0-1"}},
    {"illegal move", "--illegal-at 1", {}, {"move a1a1"}},
    {"illegal move text", "--illegal-at 1 --illegal-text e2e5", {}, {"move e2e5"}},
    {"long line", "--long-line 5000 --moves e2e4", {}, {std::string(5000, 'x'), "move e2e4"}},
    {"question mark moves now", "--delay 600000", {"?"}, {kMoveLine}},
    {"rejects an illegal move", "--silent", {"new", "e2e5"}, {"Illegal move: e2e5"}},
    {"working directory", "--print-cwd --moves e2e4", {}, {"cwd /.*", "move e2e4"}},
    {"scripted text goes out as written", "--moves \"e7e8q\"", {}, {"move e7e8q"}},
};

TEST(FakeEngine, AnswersAsItsFlagsSay) {
  for (const DialogueCase& c : kDialogueCases) {
    SCOPED_TRACE(c.name);
    EnginePipes engine;
    ASSERT_TRUE(engine.StartFake(c.flags));
    for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
    for (const std::string& line : c.extraInput) ASSERT_TRUE(engine.Send(line));
    for (const std::string& pattern : c.expected) {
      std::string line;
      ASSERT_TRUE(engine.ReadLine(line)) << "expected " << pattern.substr(0, 60);
      EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line.substr(0, 80) << " vs " << pattern.substr(0, 60);
    }
  }
}

TEST(FakeEngine, FloodsBeforeItsMove) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--flood 200000 --moves e2e4"));
  for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
  std::string line;
  std::vector<std::string> thinking;
  ASSERT_TRUE(engine.ReadLineStartingWith("move ", line, &thinking));
  EXPECT_EQ(line, "move e2e4");
  size_t bytes = 0;
  const std::regex thinkingLine(kThinkingLine);
  for (const std::string& text : thinking) {
    EXPECT_TRUE(std::regex_match(text, thinkingLine)) << text;
    bytes += text.size() + 1;
  }
  EXPECT_GE(bytes, 200000u);
}

struct RawCase {
  const char* name;
  std::string flags;
  std::string expected;  // everything it prints for its first move
};

const RawCase kRawCases[] = {
    {"CR LF line ends", "--line-end crlf --moves e2e4", "move e2e4\r\n"},
    {"CR line ends", "--line-end cr --think 1 --moves e2e4", "1 -13 3 1000 e2e4\rmove e2e4\r"},
    {"unterminated move", "--unterminated-at 1 --moves e2e4", "move e2e4"},
    {"binary bytes", "--binary --moves e2e4",
     std::string("bin\0\xff\x01\rx\x7f\n\x80\0\xfe \r\nmove e2e4\n", 26)},
};

TEST(FakeEngine, PrintsExactBytes) {
  for (const RawCase& c : kRawCases) {
    SCOPED_TRACE(c.name);
    EnginePipes engine;
    ASSERT_TRUE(engine.StartFake(c.flags));
    for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
    std::string bytes = engine.ReadBytes(c.expected.size());
    // Anything beyond the expected bytes would show up within a moment.
    bytes += engine.ReadBytes(c.expected.size() + 1, kQuietPeriod);
    EXPECT_EQ(bytes, c.expected);
  }
}

TEST(FakeEngine, SplitWritesArriveInTwoParts) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--split-writes --moves e2e4"));
  for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
  PipeReader reader(engine.output.readFd);
  char buffer[64];
  ReadResult first = reader.Read(buffer, sizeof buffer);
  ASSERT_EQ(first.status, ReadStatus::Data);
  std::string text(buffer, first.size);
  EXPECT_EQ(text, "move ");
  ReadResult second = reader.Read(buffer, sizeof buffer);
  ASSERT_EQ(second.status, ReadStatus::Data);
  EXPECT_EQ(text + std::string(buffer, second.size), "move e2e4\n");
}

TEST(FakeEngine, SilentAndThinkOnlyNeverMove) {
  {
    EnginePipes engine;
    ASSERT_TRUE(engine.StartFake("--silent"));
    for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
    EXPECT_EQ(engine.ReadBytes(1, kQuietPeriod), "");
  }
  {
    EnginePipes engine;
    ASSERT_TRUE(engine.StartFake("--think-only"));
    for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
    for (int i = 0; i < 3; ++i) {
      std::string line;
      ASSERT_TRUE(engine.ReadLine(line));
      EXPECT_TRUE(std::regex_match(line, std::regex(kThinkingLine))) << line;
    }
  }
}

TEST(FakeEngine, LogsEveryLineReceivedInOrder) {
  TempFolder temp;
  const std::string log = temp / "engine.log";
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--log " + Quoted(log) + " --moves e2e4"));
  for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
  std::string line;
  ASSERT_TRUE(engine.ReadLine(line));
  ASSERT_TRUE(engine.Send("quit"));
  EXPECT_EQ(engine.WaitForExit(), 0u);

  std::vector<std::string> expected = kStartAsWhite;
  expected.push_back("quit");
  EXPECT_EQ(FileLines(log), expected);
}

TEST(FakeEngine, RecordsTimestampsOfMoves) {
  TempFolder temp;
  const std::string stamps = temp / "stamps";
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--timestamp-file " + Quoted(stamps) + " --moves \"e2e4 g1f3\""));
  for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
  std::string line;
  ASSERT_TRUE(engine.ReadLine(line));
  ASSERT_TRUE(engine.Send("e7e5"));
  ASSERT_TRUE(engine.ReadLine(line));
  engine.CloseInput();
  ASSERT_EQ(engine.WaitForExit(), 0u);

  const std::vector<std::string> lines = FileLines(stamps);
  ASSERT_EQ(lines.size(), 3u);
  const std::regex pattern(R"((sent|received) (\d+) (\S+))");
  const char* words[3][2] = {{"sent", "e2e4"}, {"received", "e7e5"}, {"sent", "g1f3"}};
  long long previous = 0;
  for (int i = 0; i < 3; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, pattern)) << lines[i];
    EXPECT_EQ(match[1], words[i][0]);
    EXPECT_EQ(match[3], words[i][1]);
    long long ns = std::stoll(match[2]);
    EXPECT_GE(ns, previous);
    previous = ns;
  }
}

TEST(FakeEngine, ClosesItsOutputButKeepsReading) {
  TempFolder temp;
  const std::string log = temp / "engine.log";
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--close-stdout-at 1 --log " + Quoted(log)));
  for (const std::string& line : kStartAsWhite) ASSERT_TRUE(engine.Send(line));
  EXPECT_TRUE(engine.WaitForEndOfOutput());
  uint32_t code = 0;
  ASSERT_TRUE(GetProcessExitCode(engine.process, code));
  EXPECT_EQ(code, kStillActive);
  ASSERT_TRUE(engine.Send("quit"));
  EXPECT_EQ(engine.WaitForExit(), 0u);
  EXPECT_EQ(FileLines(log).back(), "quit");
}

TEST(FakeEngine, IgnoringQuitItStaysAliveWithoutSpinning) {
  EnginePipes engine;
  ASSERT_TRUE(engine.StartFake("--ignore-quit"));
  ASSERT_TRUE(engine.Send("quit"));
  engine.CloseInput();
  std::string line;
  EXPECT_FALSE(engine.ReadLine(line, kQuietPeriod));
  const long long cpuBefore = ProcessCpuTicks(engine.process.pid);
  std::this_thread::sleep_for(kQuietPeriod);
  uint32_t code = 0;
  ASSERT_TRUE(GetProcessExitCode(engine.process, code));
  EXPECT_EQ(code, kStillActive);
  // A spinning engine would have used most of the quiet period (30 ticks).
  EXPECT_LT(ProcessCpuTicks(engine.process.pid) - cpuBefore, 10);
  EXPECT_TRUE(TerminateProcess(engine.process));
}

struct EndingCase {
  const char* name;
  std::string flags;
  uint32_t exitCode;
};

const EndingCase kEndingCases[] = {
    {"exit after start", "--exit-after-start --exit-code 7", 7},
    {"exit at its move", "--exit-at 1 --exit-code 4", 4},
    {"crash at its move", "--crash-at 1", 128 + 6},
    {"quit", "--delay 600000", 0},
};

TEST(FakeEngine, EndsAsTold) {
  for (const EndingCase& c : kEndingCases) {
    SCOPED_TRACE(c.name);
    EnginePipes engine;
    ASSERT_TRUE(engine.StartFake(c.flags));
    for (const std::string& line : kStartAsWhite) engine.Send(line);
    engine.Send("quit");
    EXPECT_EQ(engine.WaitForExit(), c.exitCode);
  }
}

}  // namespace
