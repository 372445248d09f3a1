#pragma once
// Reading back the games file the program wrote, and the checks every
// finished game must pass whoever played it: the moves replayed through the
// rules core, the result token against the reason in braces, and the
// verdict of pgn-extract, an independent PGN reader.

#include <map>
#include <string>
#include <vector>

struct PgnGame {
  std::map<std::string, std::string> tags;  // values unescaped
  std::vector<std::string> sanMoves;        // without move numbers
  std::string token;                        // the result token after the moves
  std::string reason;                       // the text in braces, "" when none
};

// Splits the text of a games file into its records. Anything that does not
// parse is reported in error (and parsing stops there).
std::vector<PgnGame> ParsePgnFile(const std::string& text, std::string& error);

// The result token a reason calls for. whiteMovedLast says who made the
// last recorded ply, which decides who offered an illegal move (the side
// to move after it). Empty for a reason the program never writes.
std::string TokenForReason(const std::string& reason, bool whiteMovedLast);

// Replays the moves from the initial position through the rules core and
// checks each SAN text comes back unchanged, that no move follows the end
// of the game, and that the game ended on the board exactly when the
// reason says so (mate, stalemate, the draws). Returns "" when all holds,
// otherwise what went wrong.
std::string ReplayProblem(const PgnGame& game);

// Runs pgn-extract over the file in its checking mode. Returns "" when it
// read expectedGames games and had nothing to say about them, otherwise
// its whole report.
std::string PgnExtractProblem(const std::string& path, const std::vector<PgnGame>& games,
                              std::size_t expectedGames);

// Where the Debian programs live.
inline constexpr const char* kPgnExtract = "/usr/games/pgn-extract";
inline constexpr const char* kFairymax = "/usr/games/fairymax";
inline constexpr const char* kPhalanx = "/usr/games/phalanx";
inline constexpr const char* kPolyglot = "/usr/games/polyglot";
inline constexpr const char* kStockfish = "/usr/games/stockfish";
