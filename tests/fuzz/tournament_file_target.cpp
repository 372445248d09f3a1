// Fuzz target "tournament_file": the tournament file (.trn). The input is
// the file's whole content. What is read is written back with the
// program's own writer and must read back the same; and CutAtCharBoundary,
// which shortens the lines, is tried on the input as text.

#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_driver.h"
#include "fuzz_targets.h"
#include "scratch_files.h"
#include "tournament/tournament_file.h"

namespace fuzz_tournament_file {
namespace {

void CheckLine(const std::string& line, const char* what) {
  FUZZ_CHECK(line.size() <= kTournamentLineMax, std::string(what) + " of " + std::to_string(line.size()) + " bytes");
  FUZZ_CHECK(line.find('\n') == std::string::npos, std::string(what) + " holds a line feed");
}

bool EndsInCarriageReturn(const std::string& line) { return !line.empty() && line.back() == '\r'; }

void CheckCut(std::string_view text, std::size_t maxBytes) {
  const std::string cut = CutAtCharBoundary(text, maxBytes);
  FUZZ_CHECK(text.substr(0, cut.size()) == cut, "a cut line is not the start of the line");
  if (text.size() <= maxBytes) {
    FUZZ_CHECK(cut.size() == text.size(), "a line short enough was cut");
    return;
  }
  FUZZ_CHECK(cut.size() <= maxBytes && cut.size() + 3 >= maxBytes,
             "a line cut to " + std::to_string(maxBytes) + " bytes has " + std::to_string(cut.size()));
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckCut(text, size % 7);
  CheckCut(text, kTournamentLineMax);

  const std::string path = fuzz::WriteScratchFile("event.trn", data, size);
  const TournamentFileData read = ReadTournamentFile(path);
  CheckLine(read.event, "the event");
  CheckLine(read.pgn, "the PGN file name");
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  FUZZ_CHECK(read.participants.size() <= lines, "more participants than lines");
  bool representable = !read.pgn.empty() && !EndsInCarriageReturn(read.event) && !EndsInCarriageReturn(read.pgn);
  for (const std::string& name : read.participants) {
    CheckLine(name, "a participant");
    if (EndsInCarriageReturn(name)) representable = false;
  }

  // What the tournament dialog saves, read back.
  if (!representable) return;
  const std::string copyPath = fuzz::WriteScratchFile("copy.trn", "", 0);
  FUZZ_CHECK(WriteTournamentFile(copyPath, read), "the tournament file could not be written");
  const TournamentFileData reread = ReadTournamentFile(copyPath);
  FUZZ_CHECK(reread.event == read.event && reread.pgn == read.pgn && reread.cycles == read.cycles &&
                 reread.participants == read.participants,
             "the tournament written does not read back as the same");
}

}  // namespace fuzz_tournament_file

QUORVEL_EXPORT_FUZZ_TARGET(fuzz_tournament_file::FuzzOne)
