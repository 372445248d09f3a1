// Replacing the user's files: atomically where a file can be made beside
// them, in place where the folder is closed to the user but the file is not.

#include "platform/file_io.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_pipes.h"

namespace {

// The user and group "nobody": one who owns nothing here.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs ReplaceFile(path, text) in a child that has become nobody, and
// returns what it returned; false too when the child could not change user.
bool ReplaceFileAsNobody(const std::string& path, const std::string& text) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(ReplaceFile(path, text) ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the child could not become nobody";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names in folder, sorted.
std::vector<std::string> Listing(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder.path()))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

class ReplaceFileAsAUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The folder belongs to root and is open to everyone for reading only.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    file = folder / "Quorvel.ini";
    link = folder / "link.ini";
    WriteFile(file, "old text, longer than the new one\n");
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
  }

  TempFolder folder;
  std::string file, link;
};

TEST_F(ReplaceFileAsAUser, AFileTheUserMayWriteInAClosedFolderIsRewrittenInPlace) {
  ASSERT_EQ(::chmod(file.c_str(), 0646), 0);  // root's file, writable by others
  const struct stat before = StatOf(file);

  ASSERT_TRUE(ReplaceFileAsNobody(file, "new\n"));
  EXPECT_EQ(ReadFile(file), "new\n");
  EXPECT_EQ(ReadFile(link), "new\n");  // the same file under its other name
  const struct stat after = StatOf(file);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Quorvel.ini", "link.ini"}));

  // A longer text grows the file.
  ASSERT_TRUE(ReplaceFileAsNobody(file, std::string(10000, 'x')));
  EXPECT_EQ(ReadFile(link), std::string(10000, 'x'));
}

TEST_F(ReplaceFileAsAUser, AFileTheUserMayNotWriteStaysAsItWas) {
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_FALSE(ReplaceFileAsNobody(file, "new\n"));
  EXPECT_EQ(ReadFile(file), "old text, longer than the new one\n");
  // Nor is a missing file made where the user may make none.
  EXPECT_FALSE(ReplaceFileAsNobody(folder / "missing.ini", "new\n"));
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Quorvel.ini", "link.ini"}));
}

TEST_F(ReplaceFileAsAUser, WhereAFileCanBeMadeTheReplacementIsANewFile) {
  // Open to everyone: the text goes to a new file renamed over the old, so
  // the other name keeps the old text.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0646), 0);
  const struct stat before = StatOf(file);
  ASSERT_TRUE(ReplaceFileAsNobody(file, "new\n"));
  EXPECT_EQ(ReadFile(file), "new\n");
  EXPECT_EQ(ReadFile(link), "old text, longer than the new one\n");
  const struct stat after = StatOf(file);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0646u);
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Quorvel.ini", "link.ini"}));
}

}  // namespace
