#include "match/pgn_writer.h"

#include "platform/file_io.h"


#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kLineEnd = "\r\n";

void AppendTag(std::string& text, const char* name, std::string_view value) {
  text += '[';
  text += name;
  text += " \"";
  text += EscapePgnTagValue(value);
  text += "\"]";
  text += kLineEnd;
}

// A brace comment ends at the first "}", so one inside the text is written
// as ")".
std::string CommentText(std::string_view text) {
  std::string comment(text);
  for (char& c : comment)
    if (c == '}')
      c = ')';
  return comment;
}

}  // namespace

std::string EscapePgnTagValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    // A line break inside a tag would end the tag line in the middle of its
    // value; a blank keeps the words apart and the tag on one line.
    if (c == '\r' || c == '\n') {
      escaped += ' ';
      continue;
    }
    if (c == '\\' || c == '"')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string FormatPgnRecord(const PgnRecord& record) {
  std::string text;
  AppendTag(text, "Event", record.event);
  AppendTag(text, "Date", record.date);
  AppendTag(text, "Round", record.round);
  AppendTag(text, "White", record.white);
  AppendTag(text, "Black", record.black);
  AppendTag(text, "Result", record.result);
  AppendTag(text, "TimeControl", std::to_string(record.timeControlSeconds));
  text += kLineEnd;

  for (std::size_t ply = 0; ply < record.sanMoves.size(); ++ply) {
    if (ply % 2 == 0) {
      text += std::to_string(ply / 2 + 1);
      text += ". ";
    }
    text += record.sanMoves[ply];
    text += ' ';
    if (ply % 2 == 1)
      text += kLineEnd;
  }

  text += record.result;
  if (!record.reason.empty()) {
    text += " {";
    text += CommentText(record.reason);
    text += '}';
  }
  text += kLineEnd;
  text += kLineEnd;
  return text;
}

void AppendPgnGame(const std::string& path, const PgnRecord& record) {
  // One write at the end of the file: the record is whole or absent, and a
  // file that cannot be written is passed over.
  AppendToFile(path, FormatPgnRecord(record));
}

std::string PgnDate(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d", year, month, day);
  return text;
}

std::string PgnDateToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local))
    return "????.??.??";
  return PgnDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string PgnRoundText(bool tournamentRunning, int cycle, int round, int gameNumber) {
  if (tournamentRunning)
    return std::to_string(cycle) + "." + std::to_string(round);
  return std::to_string(gameNumber);
}

GameOutcome ClassifyResult(int resultCode, int gameNumber) {
  const bool firstIsWhite = gameNumber % 2 != 0;
  switch (resultCode) {
    case 0:
      return {firstIsWhite ? ScoreCounter::FirstWins : ScoreCounter::SecondWins, firstIsWhite,
              kTokenWhiteWins};
    case 1:
      return {firstIsWhite ? ScoreCounter::SecondWins : ScoreCounter::FirstWins, firstIsWhite,
              kTokenBlackWins};
    default:
      return {ScoreCounter::Draws, firstIsWhite, kTokenDraw};
  }
}
