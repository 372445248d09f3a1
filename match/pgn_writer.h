#pragma once
// The PGN record of a finished game and the table that turns a result into
// the match score, the colours and the result token.

#include <string>
#include <string_view>
#include <vector>

// Everything one PGN record holds.
struct PgnRecord {
  std::string event;               // "Match", or the tournament's event name
  std::string date;                // "2001.12.06", see PgnDate
  std::string round;               // the game number, or cycle "." round
  std::string white;
  std::string black;
  std::string result;              // "1-0", "0-1" or "1/2-1/2"
  int timeControlSeconds = 0;      // 60, 300 or 1500
  std::vector<std::string> sanMoves;  // one SAN text per ply, White's first
  std::string reason;              // why the game ended; may be empty
};

// The whole record as it goes into the file: the seven tag lines, an empty
// line, the movetext with one full move per line, the result token (after
// White's last ply on the same line, otherwise on a line of its own), then
// " {reason}" when there is a reason, and one empty line. Every line ends in
// CR LF. Tag values have backslash and double quote escaped with a
// backslash; a "}" in the reason is written as ")" so it cannot end the
// comment early.
std::string FormatPgnRecord(const PgnRecord& record);

// Appends the formatted record to the file at path with one write, creating
// the file when it does not exist. A file that cannot be opened or written is
// skipped silently.
void AppendPgnGame(const std::string& path, const PgnRecord& record);

// "2001.12.06": four-digit year, two-digit month and day.
std::string PgnDate(int year, int month, int day);

// Today's local date in the form of PgnDate.
std::string PgnDateToday();

// A tag value with backslash and double quote escaped and each carriage
// return or line feed turned into a blank, so the tag stays on one line.
std::string EscapePgnTagValue(std::string_view value);

// The Round tag: cycle "." round while a tournament runs, otherwise the
// game number.
std::string PgnRoundText(bool tournamentRunning, int cycle, int round, int gameNumber);

inline constexpr const char* kTokenWhiteWins = "1-0";
inline constexpr const char* kTokenBlackWins = "0-1";
inline constexpr const char* kTokenDraw = "1/2-1/2";

// Which counter of the match score a result increases.
enum class ScoreCounter { FirstWins, SecondWins, Draws };

// What a finished game means for the match.
struct GameOutcome {
  ScoreCounter counter;
  bool firstIsWhite;  // the engine in the first slot played White
  const char* token;  // the result token
};

// The result table: resultCode is 0 White wins, 1 Black wins, 2 draw; the
// engine in the first slot is White when gameNumber is odd.
GameOutcome ClassifyResult(int resultCode, int gameNumber);
