// Fuzz target "openings": an opening file as the runner reads it. The first
// byte chooses the format (even: EPD, odd: PGN) and the plies a PGN game
// gives (byte / 2 % 12, 11 meaning all); the rest is the file's content.
// Whatever the bytes, the reader answers openings or an error with a line
// inside the file, and every opening is a legal position that reads back to
// itself.

#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_driver.h"
#include "fuzz_targets.h"
#include "match/openings.h"
#include "position_checks.h"
#include "rules/fen.h"
#include "rules/game_record.h"
#include "rules/movegen.h"
#include "rules/position.h"
#include "scratch_files.h"

namespace fuzz_openings {

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const OpeningFormat format = data[0] % 2 == 0 ? OpeningFormat::Epd : OpeningFormat::Pgn;
  const int choice = data[0] / 2 % 12;
  const int plies = choice == 11 ? kAllPlies : choice;
  const std::string path = fuzz::WriteScratchFile(format == OpeningFormat::Epd ? "openings.epd" : "openings.pgn",
                                                  data + 1, size - 1);
  const LoadedOpenings loaded = LoadOpenings(path, format, plies);

  if (!loaded) {
    FUZZ_CHECK(!loaded.error.why.empty(), "a failed load without a reason");
    std::size_t lines = 1;
    for (std::size_t i = 1; i < size; ++i) lines += data[i] == '\n';
    FUZZ_CHECK(loaded.error.line >= 0 && static_cast<std::size_t>(loaded.error.line) <= lines,
               "an error on line " + std::to_string(loaded.error.line) + " of " + std::to_string(lines));
    FUZZ_CHECK(loaded.openings.empty(), "a failed load kept openings");
    return;
  }
  FUZZ_CHECK(!loaded.openings.empty(), "a load without openings and without an error");
  for (std::size_t i = 0; i < loaded.openings.size() && i < 64; ++i) {
    const Opening opening = loaded.openings[i];
    Position pos{};
    GameHistory history;
    const FenReading reading = ReadFen(opening.fen, pos, history);
    FUZZ_CHECK(static_cast<bool>(reading), "opening " + Printable(opening.fen, 120) + " does not read: " + reading.error);
    fuzz::CheckPositionSound(pos, ("opening " + std::to_string(i)).c_str());
    FUZZ_CHECK(WriteFen(pos, reading.halfmoveClock, reading.fullmoveNumber) == opening.fen,
               "opening " + Printable(opening.fen, 120) + " does not write back the same");
    // A game can be played from it: the side to move has a move.
    MoveList moves;
    Move* const end = GenerateMoves(pos, moves.data(), moves.data() + moves.size());
    bool legal = false;
    for (Move* m = moves.data(); m != end && !legal; ++m)
      if (MakeMove(pos, *m)) {
        UnmakeMove(pos, *m);
        legal = true;
      }
    FUZZ_CHECK(legal, "opening " + Printable(opening.fen, 120) + " leaves no move to play");
    FUZZ_CHECK(opening.line >= 1, "an opening without its line");
  }
}

}  // namespace fuzz_openings

QUORVEL_EXPORT_FUZZ_TARGET(fuzz_openings::FuzzOne)
