#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engines/registry.h"
#include "support/files.h"
#include "support/seams.h"
#include "support/temp_dir.h"

namespace {

using Cmd = std::optional<std::string>;
const Cmd kNone = std::nullopt;

struct Expected {
  std::string name;
  std::string executable;
  Cmd commandline;
  bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& e, std::ostream* out) {
  *out << "{\"" << e.name << "\", \"" << e.executable << "\", "
       << (e.commandline ? "\"" + *e.commandline + "\"" : std::string("absent")) << "}";
}

std::vector<Expected> Contents(const EngineRegistry& registry) {
  std::vector<Expected> contents;
  for (const EngineEntry& entry : registry.entries)
    contents.push_back({entry.name, entry.executable, entry.commandline});
  return contents;
}

// An entry as SaveSettings writes it.
std::string Lines(const std::string& name, const std::string& exe, const std::string& cmd = "") {
  return "name = " + name + "\nexecutable = " + exe + "\ncommandline = " + cmd + "\n";
}

const ShownMessage kExpectedName{"expected option 'name'", "Error in Quorvel.ini"};
const ShownMessage kExpectedExecutable{"expected option 'executable'", "Error in Quorvel.ini"};
const ShownMessage kExpectedCommandline{"expected option 'commandline'", "Error in Quorvel.ini"};

struct ReadCase {
  const char* what;
  std::string text;
  std::vector<Expected> registry;  // head first: the last entry read comes first
  std::vector<ShownMessage> messages;
};

const std::string kLongValue(5000, 'v');
const std::string kLimitValue(1023, 'v');

const std::vector<ReadCase> kReadCases = {
    {"empty file", "", {}, {}},
    {"no section", "name = A\nexecutable = a\ncommandline = \n", {}, {}},
    {"section line with a leading blank", " [Engines]\n" + Lines("A", "a"), {}, {}},
    {"section line with a trailing blank", "[Engines] \n" + Lines("A", "a"), {}, {}},
    {"section line in other case", "[engines]\n" + Lines("A", "a"), {}, {}},
    {"header as the last line, no line feed", "[Engines]", {}, {}},
    {"empty section", "[Engines]\n", {}, {}},
    {"one entry", "[Engines]\n" + Lines("Fairy-Max", "/usr/games/fairymax", "-x 5"),
     {{"Fairy-Max", "/usr/games/fairymax", "-x 5"}}, {}},
    {"entries come out newest first", "[Engines]\n" + Lines("A", "a") + Lines("B", "b") + Lines("C", "c"),
     {{"C", "c", kNone}, {"B", "b", kNone}, {"A", "a", kNone}}, {}},
    {"other sections and stray text before", "; comment\n[Other]\nkey = 1\nname = X\n[Engines]\n" + Lines("A", "a"),
     {{"A", "a", kNone}}, {}},
    {"CR LF line ends",
     "[Engines]\r\nname = A  \r\nexecutable = /a\r\ncommandline = -v\r\nname = B\r\nexecutable = /b\r\ncommandline = \r\n",
     {{"B", "/b", kNone}, {"A  ", "/a", "-v"}}, {}},
    {"two sections give the entries of both",
     "[Engines]\n" + Lines("A", "a") + "[Other]\nx = 1\n[Engines]\n" + Lines("B", "b"),
     {{"B", "b", kNone}, {"A", "a", kNone}}, {}},
    {"another section ends the section silently",
     "[Engines]\n" + Lines("A", "a") + "\n[Other]\n" + Lines("B", "b"), {{"A", "a", kNone}}, {}},
    {"an indented header ends the section and opens none",
     "[Engines]\n" + Lines("A", "a") + "  [Engines]\n" + Lines("B", "b"), {{"A", "a", kNone}}, {}},
    {"indented keys and blank lines between entries",
     "[Engines]\n\n  name = A\n\t executable = a\n\n\n   commandline = c\n\n\n" + Lines("B", "b"),
     {{"B", "b", kNone}, {"A", "a", "c"}}, {}},
    {"keys may be split from their value by a tab", "[Engines]\nname\t= A\nexecutable\t=a\ncommandline\t\t=\t-x\n",
     {{"A", "a", "-x"}}, {}},
    {"leading equals signs, blanks and tabs go, trailing blanks stay",
     "[Engines]\nname   ==\tDeep  \nexecutable = = /e \ncommandline = -a=b  \n", {{"Deep  ", "/e ", "-a=b  "}}, {}},
    {"a key at the end of its line has the empty value", "[Engines]\nname\nexecutable\ncommandline\n",
     {{"", "", kNone}}, {}},
    {"empty command line is absent, empty name and executable are empty strings",
     "[Engines]\nname = \nexecutable =\ncommandline =\n", {{"", "", kNone}}, {}},
    {"commandline of blanks only is absent", "[Engines]\nname = A\nexecutable = a\ncommandline =   \t \n",
     {{"A", "a", kNone}}, {}},
    {"last line without a line feed", "[Engines]\nname = A\nexecutable = a\ncommandline = -x", {{"A", "a", "-x"}}, {}},
    {"a carriage return not before a line feed stays",
     "[Engines]\nname = A\rB\nexecutable = a\ncommandline = -x\r", {{"A\rB", "a", "-x\r"}}, {}},
    {"equals sign right after the key word", "[Engines]\n" + Lines("A", "a") + "name= B\nexecutable = b\ncommandline = \n",
     {{"A", "a", kNone}}, {kExpectedName}},
    {"key words are lower case", "[Engines]\nName = A\nexecutable = a\ncommandline = \n", {}, {kExpectedName}},
    {"wrong executable key drops the half-read entry and the rest of the section",
     "[Engines]\n" + Lines("A", "a") + "name = B\nexe = b\ncommandline = \n" + Lines("C", "c"),
     {{"A", "a", kNone}}, {kExpectedExecutable}},
    {"wrong commandline key", "[Engines]\nname = B\nexecutable = b\ncommand = \n", {}, {kExpectedCommandline}},
    {"a section header where executable is expected is an error",
     "[Engines]\nname = B\n[Other]\n", {}, {kExpectedExecutable}},
    {"file ends after the name line", "[Engines]\n" + Lines("A", "a") + "name = B\n", {{"A", "a", kNone}},
     {kExpectedExecutable}},
    {"file ends after the name line, blank lines following", "[Engines]\nname = B\n\n  \n", {}, {kExpectedExecutable}},
    {"file ends after the executable line", "[Engines]\nname = B\nexecutable = b", {}, {kExpectedCommandline}},
    {"a later header starts reading again after an error",
     "[Engines]\nname= X\n" + Lines("B", "b") + "[Engines]\n" + Lines("C", "c"), {{"C", "c", kNone}}, {kExpectedName}},
    {"the rest of the offending line is a line of its own", "[Engines]\nbogus\n[Engines]\n" + Lines("C", "c"),
     {{"C", "c", kNone}}, {kExpectedName}},
    {"a duplicate is refused under its name and reading goes on",
     "[Engines]\n" + Lines("A", "a1") + Lines("A", "a2") + Lines("B", "b"),
     {{"B", "b", kNone}, {"A", "a1", kNone}}, {{"Already defined engine", "A"}}},
    {"two empty names", "[Engines]\n" + Lines("", "a") + Lines("", "b"), {{"", "a", kNone}},
     {{"Already defined engine", ""}}},
    {"names differing in case are two engines", "[Engines]\n" + Lines("Fairy", "a") + Lines("fairy", "b"),
     {{"fairy", "b", kNone}, {"Fairy", "a", kNone}}, {}},

    // Hostile files.
    {"a value longer than a line keeps its first 1023 characters",
     "[Engines]\nname = A\nexecutable = " + kLongValue + "\ncommandline = \n" + Lines("B", "b"),
     {{"B", "b", kNone}, {"A", kLimitValue, kNone}}, {}},
    {"a value of exactly 1023 characters before CR LF", "[Engines]\nname = A\r\nexecutable = " + kLimitValue +
     "\r\ncommandline = \r\n", {{"A", kLimitValue, kNone}}, {}},
    {"a very long word where name is expected", "[Engines]\n" + kLongValue + " = A\n" + Lines("B", "b"), {},
     {kExpectedName}},
    {"a very long line before the header", kLongValue + "[Engines]\n[Engines]\n" + Lines("B", "b"),
     {{"B", "b", kNone}}, {}},
    {"a very long word beginning with [ ends the section",
     "[Engines]\n" + Lines("A", "a") + "[" + kLongValue + "\n[Engines]\n" + Lines("B", "b"),
     {{"B", "b", kNone}, {"A", "a", kNone}}, {}},
    {"8-bit bytes in values are kept", "[Engines]\n" + Lines("\xE9lan \xFF", "/opt/\x80\x81", "\x01\x02"),
     {{"\xE9lan \xFF", "/opt/\x80\x81", "\x01\x02"}}, {}},
    {"a NUL after the header makes it another line", std::string("[Engines]\0\n", 11) + Lines("A", "a"), {}, {}},
    {"a value ends at a NUL", "[Engines]\n" + std::string("name = A\0hidden\n", 16) + "executable = a\ncommandline = \n",
     {{"A", "a", kNone}}, {}},
    {"a NUL inside a key word", "[Engines]\n" + std::string("na\0me = A\n", 10), {}, {kExpectedName}},
    {"binary noise inside the section", "[Engines]\n\x01\x02\xFF\xFE garbage\n" + Lines("A", "a"), {},
     {kExpectedName}},
};

TEST(SettingsFile, ReadsEveryCaseOfTheTable) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    RecordingMessageBoxes boxes;
    EngineRegistry registry;
    AddEngine(registry, {"stale", "/stale", kNone});  // reading starts from an empty registry
    ReadSettingsText(registry, c.text);
    EXPECT_EQ(Contents(registry), c.registry);
    EXPECT_EQ(boxes.shown, c.messages);
  }
}

TEST(SettingsFile, LoadReadsTheFileAndAMissingFileGivesAnEmptyRegistryQuietly) {
  TempFolder folder;
  RecordingMessageBoxes boxes;
  EngineRegistry registry;
  AddEngine(registry, {"stale", "/stale", kNone});
  LoadSettings(registry, folder.File("missing.ini"));
  EXPECT_TRUE(registry.entries.empty());

  LoadSettings(registry, folder.path.string());  // a folder: cannot be read
  EXPECT_TRUE(registry.entries.empty());

  WriteFile(folder.File("Quorvel.ini"), "[Engines]\r\n" + Lines("A", "a", "-x") + "name = B\n");
  LoadSettings(registry, folder.File("Quorvel.ini"));
  EXPECT_EQ(Contents(registry), (std::vector<Expected>{{"A", "a", "-x"}}));
  EXPECT_EQ(boxes.shown, std::vector<ShownMessage>{kExpectedExecutable});
}

TEST(SettingsFile, RandomNoiseNeverCrashesAndOnlyShowsTheFileMessages) {
  // Bytes biased towards the characters the reader cares about.
  const std::string alphabet = std::string("[]= \t\r\n\0\xFF", 9) + "Enginesamexcutblodn";
  std::mt19937 random(20240601);
  for (int round = 0; round < 2000; ++round) {
    std::string text = round % 2 ? "[Engines]\n" : "";
    const int length = static_cast<int>(random() % 400);
    for (int i = 0; i < length; ++i) {
      if (random() % 8 == 0)
        text += Lines("n", "e").substr(random() % 20);
      else
        text += alphabet[random() % alphabet.size()];
    }
    RecordingMessageBoxes boxes;
    EngineRegistry registry;
    ReadSettingsText(registry, text);
    for (const ShownMessage& shown : boxes.shown) {
      const bool known = shown == kExpectedName || shown == kExpectedExecutable || shown == kExpectedCommandline ||
                         shown.text == "Already defined engine";
      EXPECT_TRUE(known) << shown.text;
    }
    for (const EngineEntry& entry : registry.entries) {
      EXPECT_LE(entry.name.size(), kSettingsLineLimit);
      EXPECT_EQ(entry.name.find('\n'), std::string::npos);
      EXPECT_TRUE(!entry.commandline || !entry.commandline->empty());
    }
  }
}

TEST(SettingsFile, SaveWritesTheExactFormatNewestFirstWithLineFeeds) {
  struct Case {
    const char* what;
    std::vector<EngineEntry> added;  // in order of adding
    std::string file;
  };
  const std::vector<Case> cases = {
      {"empty registry", {}, "[Engines]\n"},
      {"absent and present command lines",
       {{"Fairy", "/usr/games/fairymax", kNone}, {"Stockfish via Polyglot", "polyglot", "-noini -ec stockfish"}},
       "[Engines]\n"
       "name = Stockfish via Polyglot\nexecutable = polyglot\ncommandline = -noini -ec stockfish\n"
       "name = Fairy\nexecutable = /usr/games/fairymax\ncommandline = \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    EngineRegistry registry;
    for (const EngineEntry& entry : c.added) AddEngine(registry, entry);
    SaveSettings(registry, folder.File("Quorvel.ini"));
    EXPECT_EQ(ReadFile(folder.File("Quorvel.ini")), c.file);
    EXPECT_EQ(folder.Listing(), std::vector<std::string>{"Quorvel.ini"});
  }
}

TEST(SettingsFile, LoadAndSaveRoundTrips) {
  struct Case {
    const char* what;
    std::string file;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {"order reverses", "[Engines]\n" + Lines("A", "a") + Lines("B", "b") + Lines("C", "c"),
       "[Engines]\n" + Lines("C", "c") + Lines("B", "b") + Lines("A", "a")},
      {"empty command line is written with its blank", "[Engines]\nname = A\nexecutable = a\ncommandline =\n",
       "[Engines]\n" + Lines("A", "a")},
      {"CR LF comes back as LF, stray text goes", "junk\r\n[Engines]\r\n" + Lines("A", "a", "-x") + "[Other]\r\nk=v\r\n",
       "[Engines]\n" + Lines("A", "a", "-x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder.File("Quorvel.ini");
    WriteFile(path, c.file);
    EngineRegistry registry;
    LoadSettings(registry, path);
    SaveSettings(registry, path);
    EXPECT_EQ(ReadFile(path), c.saved);
  }
}

TEST(SettingsFile, ValuesLoseLeadingBlanksTabsAndEqualsSignsThroughSaveAndLoad) {
  TempFolder folder;
  const std::string path = folder.File("Quorvel.ini");
  EngineRegistry registry;
  AddEngine(registry, {" Spaced", "\t/tabbed", std::string("=x")});
  AddEngine(registry, {"Kept  ", "/e", std::string(" \t")});
  SaveSettings(registry, path);
  LoadSettings(registry, path);
  EXPECT_EQ(Contents(registry),
            (std::vector<Expected>{{"Spaced", "/tabbed", "x"}, {"Kept  ", "/e", kNone}}));
}

TEST(SettingsFile, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.File("Quorvel.ini");
  WriteFile(path, std::string(10000, 'x'));  // a longer old file: nothing of it may remain
  ::chmod(path.c_str(), 0640);
  EngineRegistry registry;
  AddEngine(registry, {"A", "a", kNone});
  SaveSettings(registry, path);
  EXPECT_EQ(ReadFile(path), "[Engines]\n" + Lines("A", "a"));
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"Quorvel.ini"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // the old file's permissions are kept
}

TEST(SettingsFile, SaveThroughASymbolicLinkUpdatesTheLinkedFile) {
  TempFolder folder;
  const std::string real = folder.File("real.ini");
  const std::string link = folder.File("Quorvel.ini");
  WriteFile(real, "old");
  std::filesystem::create_symlink(real, link);
  EngineRegistry registry;
  SaveSettings(registry, link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "[Engines]\n");
}

TEST(SettingsFile, SaveThatCannotCreateOrRenameChangesNothing) {
  TempFolder folder;
  EngineRegistry registry;
  AddEngine(registry, {"A", "a", kNone});

  SaveSettings(registry, folder.File("no-such-folder/Quorvel.ini"));
  EXPECT_TRUE(folder.Listing().empty());

  // The target is a folder: the rename fails, the folder stays as it was.
  std::filesystem::create_directory(folder.path / "Quorvel.ini");
  SaveSettings(registry, folder.File("Quorvel.ini"));
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"Quorvel.ini"});
  EXPECT_TRUE(std::filesystem::is_directory(folder.path / "Quorvel.ini"));
}

TEST(SettingsFile, SaveThatFailsWhileWritingKeepsTheOldFileWhole) {
  TempFolder folder;
  const std::string path = folder.File("Quorvel.ini");
  const std::string old = "[Engines]\n" + Lines("Old", "old");
  WriteFile(path, old);
  EngineRegistry registry;
  for (int i = 0; i < 200; ++i) AddEngine(registry, {"Engine " + std::to_string(i), "/usr/games/x", kNone});

  // A file size limit makes the write fail part way, even for root.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveSettings(registry, path);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"Quorvel.ini"});
}

TEST(SettingsFile, SaveWithoutWritePermissionOnFolderAndFileKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  TempFolder folder;
  const std::string path = folder.File("Quorvel.ini");
  WriteFile(path, "old");
  // A file the user may write would be rewritten in place.
  ::chmod(path.c_str(), 0444);
  ::chmod(folder.path.c_str(), 0555);
  EngineRegistry registry;
  SaveSettings(registry, path);
  ::chmod(folder.path.c_str(), 0755);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"Quorvel.ini"});
}

}  // namespace
