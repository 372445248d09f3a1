#include "match/pgn_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
  const std::string text = FormatPgnRecord(record);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return;
  // O_APPEND puts every write at the current end of the file; a regular file
  // takes the whole record in one write, the loop only covers interruptions.
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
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
