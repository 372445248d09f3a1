#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/registry.h"
#include "support/files.h"
#include "support/seams.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> Names(const EngineRegistry& registry) {
  std::vector<std::string> names;
  for (const EngineEntry& entry : registry.entries) names.push_back(entry.name);
  return names;
}

EngineEntry Entry(const std::string& name) { return {name, "/usr/games/" + name, std::nullopt}; }

TEST(EngineRegistry, AddPutsTheNewestFirstAndRefusesATakenNameUnderItsCaption) {
  RecordingMessageBoxes boxes;
  EngineRegistry registry;
  EXPECT_TRUE(AddEngine(registry, Entry("Fairy")));
  EXPECT_TRUE(AddEngine(registry, Entry("fairy")));  // differs in case only: another engine
  EXPECT_TRUE(AddEngine(registry, Entry("Sjeng")));
  EXPECT_TRUE(boxes.shown.empty());

  EXPECT_FALSE(AddEngine(registry, {"Fairy", "/elsewhere", std::string("-x")}));
  EXPECT_EQ(boxes.shown, (std::vector<ShownMessage>{{"Already defined engine", "Fairy"}}));
  EXPECT_EQ(Names(registry), (std::vector<std::string>{"Sjeng", "fairy", "Fairy"}));
  EXPECT_EQ(GetEngine(registry, "Fairy")->executable, "/usr/games/Fairy");
}

TEST(EngineRegistry, DeleteIsSilentOnAnEmptyRegistryAndReportsAMissingName) {
  RecordingMessageBoxes boxes;
  EngineRegistry registry;
  DeleteEngine(registry, "Fairy");
  EXPECT_TRUE(boxes.shown.empty());

  AddEngine(registry, Entry("Fairy"));
  DeleteEngine(registry, "fairy");
  EXPECT_EQ(boxes.shown, (std::vector<ShownMessage>{{"Internal error. DeleteEngine()", "Message"}}));
  EXPECT_EQ(Names(registry), std::vector<std::string>{"Fairy"});
}

TEST(EngineRegistry, DeleteUnlinksFromHeadMiddleAndTail) {
  struct Case {
    std::string removed;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"C", {"B", "A"}},
      {"B", {"C", "A"}},
      {"A", {"C", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    RecordingMessageBoxes boxes;
    EngineRegistry registry;
    for (const char* name : {"A", "B", "C"}) AddEngine(registry, Entry(name));
    DeleteEngine(registry, c.removed);
    EXPECT_EQ(Names(registry), c.left);
    EXPECT_TRUE(boxes.shown.empty());
  }
}

TEST(EngineRegistry, GetReportsAMissingNameAndItsEntriesStayPutWhileOthersChange) {
  RecordingMessageBoxes boxes;
  EngineRegistry registry;
  AddEngine(registry, Entry("A"));
  AddEngine(registry, {"B", "/b", std::string("-depth 3")});
  const EngineEntry* b = GetEngine(registry, "B");
  ASSERT_NE(b, nullptr);

  for (int i = 0; i < 100; ++i) AddEngine(registry, Entry("X" + std::to_string(i)));
  DeleteEngine(registry, "A");
  for (int i = 0; i < 100; i += 2) DeleteEngine(registry, "X" + std::to_string(i));
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(b, GetEngine(registry, "B"));
  EXPECT_EQ(b->commandline, std::optional<std::string>("-depth 3"));

  EXPECT_EQ(GetEngine(registry, "b"), nullptr);
  EXPECT_EQ(boxes.shown, (std::vector<ShownMessage>{{"Internal error. GetEngine()", "Message"}}));
}

}  // namespace
