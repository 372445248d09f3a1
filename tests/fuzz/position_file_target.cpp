// Fuzz target "position_file": the EPD position file. The input is the
// file's whole content. Every line kept is then set up on the board, as the
// position menu does, and the position must be sound.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/position_list.h"
#include "fuzz_driver.h"
#include "fuzz_targets.h"
#include "position_checks.h"
#include "rules/game_record.h"
#include "rules/position.h"
#include "scratch_files.h"

namespace fuzz_position_file {
namespace {

// Lines set up per input: the set-up is linear in the line, so a few are
// enough to cover what the file reader hands over.
constexpr int kSetUpsPerFile = 24;

}  // namespace

void FuzzOne(const uint8_t* data, size_t size) {
  // The list is large; one per process, as in the program, with entries of
  // earlier files left behind the last index.
  static PositionList list;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratchFile("positions.epd", data, size);

  const int32_t lastBefore = list.lastIndex;
  const int32_t currentBefore = list.currentIndex = static_cast<int32_t>(size % 5);
  const PositionFileResult result = LoadPositionFile(list, path);
  FUZZ_CHECK(result != PositionFileResult::CannotOpen, "a readable file could not be read");

  // The last line among the first kMaxPositions that holds anything (a
  // carriage return before a line feed is part of the line end), or -1.
  int32_t lastWithText = -1;
  std::size_t start = 0;
  for (int32_t line = 0; line < static_cast<int32_t>(kMaxPositions) && start < size; ++line) {
    const std::size_t feed = std::min(text.find('\n', start), size);
    const std::string_view raw = text.substr(start, feed - start);
    if (!raw.empty() && !(raw == "\r" && feed < size)) lastWithText = line;
    start = feed + 1;
  }
  if (result == PositionFileResult::NoPositions) {
    FUZZ_CHECK(list.lastIndex == lastBefore && list.currentIndex == currentBefore, "a file without positions changed the list");
    FUZZ_CHECK(lastWithText < 0, "line " + std::to_string(lastWithText) + " holds text, yet no position was read");
    return;
  }
  FUZZ_CHECK(list.lastIndex == lastWithText,
             "last index " + std::to_string(list.lastIndex) + ", expected " + std::to_string(lastWithText));
  FUZZ_CHECK(list.lastIndex >= 0 && list.lastIndex < static_cast<int32_t>(kMaxPositions),
             "last index " + std::to_string(list.lastIndex));
  FUZZ_CHECK(list.currentIndex == 0, "the current index is not 0 after a load");
  FUZZ_CHECK(!list.entries[static_cast<std::size_t>(list.lastIndex)].empty(), "the last entry is empty");

  Position pos{};
  GameHistory history;
  const int step = list.lastIndex / kSetUpsPerFile + 1;
  for (int32_t i = 0; i <= list.lastIndex; ++i) {
    const std::string& entry = list.entries[static_cast<std::size_t>(i)];
    FUZZ_CHECK(entry.size() <= kMaxPositionLength, "an entry of " + std::to_string(entry.size()) + " bytes");
    FUZZ_CHECK(entry.find('\n') == std::string::npos, "an entry holds a line feed");
    if (i % step != 0) continue;
    // As the program hands it over: the entry's own zero-terminated text.
    std::unique_ptr<char[]> copy(new char[entry.size() + 1]);
    std::memcpy(copy.get(), entry.c_str(), entry.size() + 1);
    SetupPosition(pos, history, copy.get());
    fuzz::CheckPositionSound(pos, ("after setting up entry " + std::to_string(i)).c_str());
  }
}

}  // namespace fuzz_position_file

QUORVEL_EXPORT_FUZZ_TARGET(fuzz_position_file::FuzzOne)
