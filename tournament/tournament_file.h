#pragma once
// The tournament file (.trn): event name, PGN file name, number of cycles,
// number of participants, then one participant name per line.

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kTournamentLineMax = 1023;
inline constexpr const char* kDefaultPgnFileName = "games.pgn";
inline constexpr int kDefaultCycles = 2;

struct TournamentFileData {
  std::string event;
  std::string pgn;
  int cycles = kDefaultCycles;
  std::vector<std::string> participants;  // in participant order
};

// Reads a tournament file. Whatever is missing keeps its default: empty
// event and PGN name, 2 cycles, no participants; a file that cannot be read
// gives all defaults. Lines end in LF or CR LF and are cut to 1023 bytes.
// The two counts are decimal integers, white space and line ends before them
// skipped; numbers beyond the int range saturate. A count that is not a
// number keeps its default and its line is passed over whole, so the lines
// after it are still read in their places. The rest of the participant
// count's line is ignored; then one name per line follows, as many as the
// count says or as the file holds, whichever is fewer.
TournamentFileData ReadTournamentFile(const std::string& path);

// Writes the file: event, PGN name (or "games.pgn" when it is empty),
// cycles, the number of participants and their names, each on a line ending
// in LF. The file is replaced as a whole: on failure the old file is left as
// it was and false is returned.
bool WriteTournamentFile(const std::string& path, const TournamentFileData& data);

// text cut to at most maxBytes bytes without splitting a UTF-8 character.
std::string CutAtCharBoundary(std::string_view text, std::size_t maxBytes);
