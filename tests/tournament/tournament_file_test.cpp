// The tournament file: the written layout, reading it back, defaults, files
// that are damaged or hostile, and the replace-as-a-whole write.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tournament/tournament_file.h"

namespace {

namespace fs = std::filesystem;

// The bytes of a literal, embedded zeros included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

class TournamentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvel-trn-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ / "cup.trn";
  }
  void TearDown() override { fs::remove_all(folder_); }

  void WriteRaw(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string ReadRaw(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Names of everything in the folder, to find left-over temporary files.
  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  fs::path path_;
};

TEST_F(TournamentFileTest, WritesTheLayoutAndReadsItBack) {
  const TournamentFileData data{"Spring Cup", "spring.pgn", 3, {"Fairy-Max", "Phalanx", "Sjeng"}};
  ASSERT_TRUE(WriteTournamentFile(path_.string(), data));
  EXPECT_EQ(ReadRaw(path_), "Spring Cup\nspring.pgn\n3\n3\nFairy-Max\nPhalanx\nSjeng\n");

  const TournamentFileData back = ReadTournamentFile(path_.string());
  EXPECT_EQ(back.event, data.event);
  EXPECT_EQ(back.pgn, data.pgn);
  EXPECT_EQ(back.cycles, data.cycles);
  EXPECT_EQ(back.participants, data.participants);
}

TEST_F(TournamentFileTest, EmptyPgnNameIsWrittenAsGamesPgn) {
  ASSERT_TRUE(WriteTournamentFile(path_.string(), {"", "", 0, {}}));
  EXPECT_EQ(ReadRaw(path_), "\ngames.pgn\n0\n0\n");
  const TournamentFileData back = ReadTournamentFile(path_.string());
  EXPECT_EQ(back.event, "");
  EXPECT_EQ(back.pgn, "games.pgn");
  EXPECT_EQ(back.cycles, 0);
  EXPECT_TRUE(back.participants.empty());
}

TEST_F(TournamentFileTest, MissingFileGivesDefaults) {
  for (const fs::path& path : {path_, folder_ / "no" / "such.trn", folder_}) {
    const TournamentFileData data = ReadTournamentFile(path.string());
    EXPECT_EQ(data.event, "") << path;
    EXPECT_EQ(data.pgn, "") << path;
    EXPECT_EQ(data.cycles, 2) << path;
    EXPECT_TRUE(data.participants.empty()) << path;
  }
}

TEST_F(TournamentFileTest, DamagedAndHostileFiles) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    std::string event, pgn;
    int cycles;
    Names participants;
  };
  const std::string longName(5000, 'x');
  const std::string cut(1023, 'x');
  const Case cases[] = {
      {"empty file", "", "", "", 2, {}},
      {"event only, no line end", "Cup", "Cup", "", 2, {}},
      {"no counts", "Cup\nout.pgn\n", "Cup", "out.pgn", 2, {}},
      {"no participant count", "Cup\nout.pgn\n4\n", "Cup", "out.pgn", 4, {}},
      {"CR LF line ends", "Cup\r\nout.pgn\r\n3\r\n2\r\nA\r\nB\r\n", "Cup", "out.pgn", 3, {"A", "B"}},
      {"last name without a line end", "E\nP\n1\n2\nA\nB", "E", "P", 1, {"A", "B"}},
      {"last name with a CR only", "E\nP\n1\n2\nA\nB\r", "E", "P", 1, {"A", "B"}},
      {"lone CR inside a line is kept", "E\rX\nP\n", "E\rX", "P", 2, {}},
      {"blank lines and blanks before the counts", "E\nP\n\n\n  4\n\n 2 junk after\nA\nB\n", "E",
       "P", 4, {"A", "B"}},
      {"both counts on one line", "E\nP\n5 2\nA\nB\n", "E", "P", 5, {"A", "B"}},
      {"plus sign", "E\nP\n+7\n+1\nA\n", "E", "P", 7, {"A"}},
      {"cycles not a number", "E\nP\nabc\n2\nA\nB\n", "E", "P", 2, {"A", "B"}},
      {"cycles a lone minus", "E\nP\n-\n1\nA\n", "E", "P", 2, {"A"}},
      {"participant count not a number", "E\nP\n3\nxyz\nA\n", "E", "P", 3, {}},
      {"count larger than the names", "E\nP\n1\n1000000000\nA\nB\n", "E", "P", 1, {"A", "B"}},
      {"count beyond int", "E\nP\n1\n99999999999999999999999\nA\n", "E", "P", 1, {"A"}},
      {"count negative", "E\nP\n1\n-5\nA\n", "E", "P", 1, {}},
      {"cycles beyond int", "E\nP\n99999999999999999999\n0\n", "E", "P", INT_MAX, {}},
      {"cycles below int", "E\nP\n-99999999999999999999\n0\n", "E", "P", INT_MIN, {}},
      {"fewer names than counted, empty line inside", "E\nP\n1\n3\nA\n\nC\n", "E", "P", 1,
       {"A", "", "C"}},
      {"more names than counted", "E\nP\n1\n1\nA\nB\nC\n", "E", "P", 1, {"A"}},
      {"long lines cut, rest passed over", longName + "\n" + longName + "\r\n1\n2\n" + longName +
                                               "\nB\n",
       cut, cut, 1, {cut, "B"}},
      {"1023 bytes and CR LF", cut + "\r\nP\n", cut, "P", 2, {}},
      {"1024 bytes", cut + "y\nP\n", cut, "P", 2, {}},
      {"cut never splits a UTF-8 character", std::string(1022, 'x') + "\xc3\xa9\nP\n",
       std::string(1022, 'x'), "P", 2, {}},
      {"binary bytes", Bytes("E\0\xff\x80\nP\n2\n1\n\x01\x02\x7f\n"),
       Bytes("E\0\xff\x80"), "P", 2, {"\x01\x02\x7f"}},
      {"binary where a count belongs", Bytes("E\nP\n\xff\xfe\n\0\n2\nA\nB\n"), "E", "P",
       2, {}},
  };
  for (const Case& c : cases) {
    WriteRaw(c.bytes);
    const TournamentFileData data = ReadTournamentFile(path_.string());
    EXPECT_EQ(data.event, c.event) << c.what;
    EXPECT_EQ(data.pgn, c.pgn) << c.what;
    EXPECT_EQ(data.cycles, c.cycles) << c.what;
    EXPECT_EQ(data.participants, c.participants) << c.what;
  }
}

TEST_F(TournamentFileTest, WriteReplacesTheWholeFile) {
  WriteRaw("Old event with a much longer text\nold.pgn\n9\n4\nA\nB\nC\nD\n");
  ASSERT_TRUE(WriteTournamentFile(path_.string(), {"New", "new.pgn", 1, {"X", "Y"}}));
  EXPECT_EQ(ReadRaw(path_), "New\nnew.pgn\n1\n2\nX\nY\n");
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"cup.trn"});
}

TEST_F(TournamentFileTest, WriteKeepsPermissionsAndSymbolicLinks) {
  WriteRaw("old\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  const fs::path link = folder_ / "link.trn";
  fs::create_symlink(path_.filename(), link);

  ASSERT_TRUE(WriteTournamentFile(link.string(), {"New", "", 2, {}}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadRaw(path_), "New\ngames.pgn\n2\n0\n");
  struct stat info;
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"cup.trn", "link.trn"}));
}

TEST_F(TournamentFileTest, FailedWriteLeavesNoTraces) {
  // The target is a folder with something in it: the file can be written
  // beside it but cannot replace it.
  const fs::path blocked = folder_ / "blocked.trn";
  fs::create_directory(blocked);
  std::ofstream(blocked / "keep") << "kept\n";
  EXPECT_FALSE(WriteTournamentFile(blocked.string(), {"E", "P", 2, {"A"}}));
  EXPECT_EQ(ReadRaw(blocked / "keep"), "kept\n");
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"blocked.trn"});

  EXPECT_FALSE(WriteTournamentFile((folder_ / "missing" / "cup.trn").string(), {"E", "P", 2, {}}));
  EXPECT_FALSE(WriteTournamentFile("", {"E", "P", 2, {}}));
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"blocked.trn"});
}

TEST_F(TournamentFileTest, RelativePathWritesInTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  const bool written = WriteTournamentFile("plain.trn", {"E", "P", 2, {"A"}});
  fs::current_path(before);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadRaw(folder_ / "plain.trn"), "E\nP\n2\n1\nA\n");
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"plain.trn"});
}

}  // namespace
