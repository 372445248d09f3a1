#include "platform/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine_pipes.h"

namespace {

struct SplitCase {
  const char* commandLine;
  std::vector<std::string> arguments;
};

const SplitCase kSplitCases[] = {
    {"", {}},
    {"   \t ", {}},
    {"-x", {"-x"}},
    {"a  b\tc", {"a", "b", "c"}},
    {" \t lead trail \t ", {"lead", "trail"}},
    {"\"two words\" plain", {"two words", "plain"}},
    {"a\"b c\"d", {"ab cd"}},
    {"\"\"", {""}},
    {"a \"\" b", {"a", "", "b"}},
    {"-ec \"/usr/games/my engine\" -noini", {"-ec", "/usr/games/my engine", "-noini"}},
    {"\"unclosed quote  runs on", {"unclosed quote  runs on"}},
    {"C:\\engines\\x.exe \\\"", {"C:\\engines\\x.exe", "\\"}},
    {"'single quotes' group nothing", {"'single", "quotes'", "group", "nothing"}},
    {"; rm -rf / | echo $HOME", {";", "rm", "-rf", "/", "|", "echo", "$HOME"}},
};

TEST(SplitCommandLine, SplitsAtBlanksAndGroupsDoubleQuotes) {
  for (const SplitCase& c : kSplitCases)
    EXPECT_EQ(SplitCommandLine(c.commandLine), c.arguments) << "command line [" << c.commandLine << "]";
}

TEST(FolderOf, KeepsEverythingUpToTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"engine", ""},
      {"", ""},
      {"/usr/games/fairymax", "/usr/games/"},
      {"engines/x", "engines/"},
      {"/x", "/"},
      {"a/b/", "a/b/"},
      {"./fake", "./"},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

// Sets an environment variable for the rest of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

void MakeFile(const std::string& path, mode_t mode) {
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), mode);
}

class ResolveExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(temp_ / "plain");
    std::filesystem::create_directory(temp_ / "runnable");
    std::filesystem::create_directory(temp_ / "folder");
    std::filesystem::create_directory(temp_ / "folder/eng");  // a folder with the program's name
    MakeFile(temp_ / "plain/eng", 0644);                        // not executable
    MakeFile(temp_ / "runnable/eng", 0755);
  }
  TempFolder temp_;
};

TEST_F(ResolveExecutableTest, PathWithFolderIsUsedAsGivenAndRunsInItsFolder) {
  ResolvedExecutable out;
  ASSERT_TRUE(ResolveExecutable(temp_ / "runnable/eng", out));
  EXPECT_EQ(out.file, temp_ / "runnable/eng");
  EXPECT_EQ(out.folder, temp_ / "runnable/");

  // Not checked here: whether the file exists is the start's business.
  ASSERT_TRUE(ResolveExecutable("/no/such/engine", out));
  EXPECT_EQ(out.folder, "/no/such/");
}

TEST_F(ResolveExecutableTest, RelativePathIsMadeAbsoluteAgainstTheWorkingDirectory) {
  ScopedWorkingDirectory cwd(temp_.path());
  const std::string here = std::filesystem::current_path().string();
  ResolvedExecutable out;
  ASSERT_TRUE(ResolveExecutable("runnable/eng", out));
  EXPECT_EQ(out.file, here + "/runnable/eng");
  EXPECT_EQ(out.folder, here + "/runnable/");

  ASSERT_TRUE(ResolveExecutable("./eng", out));
  EXPECT_EQ(out.file, here + "/./eng");
  EXPECT_EQ(out.folder, here + "/./");
}

TEST_F(ResolveExecutableTest, NameWithoutFolderIsLookedUpOnPath) {
  ScopedEnv path("PATH", (temp_.path() + "/folder:" + temp_.path() + "/plain:" + temp_.path() + "/runnable").c_str());
  ResolvedExecutable out;
  ASSERT_TRUE(ResolveExecutable("eng", out));
  EXPECT_EQ(out.file, temp_ / "runnable/eng");  // the folder and the plain file are passed over
  EXPECT_EQ(out.folder, "");                    // runs in the program's working directory
}

TEST_F(ResolveExecutableTest, EmptyPathEntryMeansTheWorkingDirectory) {
  ScopedWorkingDirectory cwd(temp_.path() + "/runnable");
  ScopedEnv path("PATH", ("/nonexistent::" + temp_.path() + "/plain").c_str());
  ResolvedExecutable out;
  ASSERT_TRUE(ResolveExecutable("eng", out));
  EXPECT_EQ(out.file, "./eng");
  EXPECT_EQ(out.folder, "");
}

TEST_F(ResolveExecutableTest, FailuresSetErrno) {
  ResolvedExecutable out;
  {
    ScopedEnv path("PATH", (temp_.path() + "/plain:" + temp_.path() + "/folder").c_str());
    errno = 0;
    EXPECT_FALSE(ResolveExecutable("eng", out));
    EXPECT_EQ(errno, EACCES) << "found, but nothing runnable";
    errno = 0;
    EXPECT_FALSE(ResolveExecutable("missing-engine", out));
    EXPECT_EQ(errno, ENOENT);
  }
  errno = 0;
  EXPECT_FALSE(ResolveExecutable("", out));
  EXPECT_EQ(errno, ENOENT);
}

TEST(ResolveExecutable, WithoutPathSearchesTheSystemDefault) {
  ScopedEnv path("PATH", nullptr);
  ResolvedExecutable out;
  ASSERT_TRUE(ResolveExecutable("sh", out));
  EXPECT_TRUE(out.file == "/bin/sh" || out.file == "/usr/bin/sh") << out.file;
}

}  // namespace
