#include "tournament/tournament_file.h"

#include "platform/file_io.h"


#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the next line into line, without its LF or CR LF, cut to 1023
// bytes; the rest of a longer line is passed over. Returns false at the end
// of the file.
bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = std::getc(file);
  if (c == EOF)
    return false;
  std::size_t rawLength = 0;
  bool endsInCr = false;
  // One byte beyond the limit is kept so that a CR there can still be told
  // from the line's text.
  while (c != EOF && c != '\n') {
    if (line.size() <= kTournamentLineMax)
      line += static_cast<char>(c);
    endsInCr = c == '\r';
    ++rawLength;
    c = std::getc(file);
  }
  if (endsInCr && rawLength == line.size())
    line.pop_back();
  if (line.size() > kTournamentLineMax)
    line = CutAtCharBoundary(line, kTournamentLineMax);
  return true;
}

void SkipRestOfLine(std::FILE* file) {
  int c;
  do
    c = std::getc(file);
  while (c != EOF && c != '\n');
}

enum class CountRead { Number, NotANumber, EndOfFile };

// Reads a decimal integer after white space, line ends included. A value
// beyond the int range saturates. When the text there is not a number its
// line is passed over whole.
CountRead ReadCount(std::FILE* file, int& value) {
  int c;
  do
    c = std::getc(file);
  while (c != EOF && IsWhiteSpace(c));
  if (c == EOF)
    return CountRead::EndOfFile;

  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = std::getc(file);
  }
  if (c < '0' || c > '9') {
    if (c != '\n' && c != EOF)
      SkipRestOfLine(file);
    return CountRead::NotANumber;
  }

  long long magnitude = 0;
  while (c >= '0' && c <= '9') {
    if (magnitude <= INT_MAX)
      magnitude = magnitude * 10 + (c - '0');
    c = std::getc(file);
  }
  std::ungetc(c, file);

  if (negative)
    value = magnitude > -static_cast<long long>(INT_MIN) ? INT_MIN
                                                         : static_cast<int>(-magnitude);
  else
    value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
  return CountRead::Number;
}

std::string FileText(const TournamentFileData& data) {
  std::string text;
  text += data.event;
  text += '\n';
  text += data.pgn.empty() ? std::string(kDefaultPgnFileName) : data.pgn;
  text += '\n';
  text += std::to_string(data.cycles);
  text += '\n';
  text += std::to_string(data.participants.size());
  text += '\n';
  for (const std::string& name : data.participants) {
    text += name;
    text += '\n';
  }
  return text;
}

}  // namespace

std::string CutAtCharBoundary(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes)
    return std::string(text);
  const auto isContinuation = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // Back off over UTF-8 continuation bytes (at most three) to the start of
  // the character that the cut would split.
  std::size_t length = maxBytes;
  while (length > 0 && maxBytes - length < 3 && isContinuation(length))
    --length;
  if (isContinuation(length))
    length = maxBytes;  // not UTF-8 text: a plain byte cut
  return std::string(text.substr(0, length));
}

TournamentFileData ReadTournamentFile(const std::string& path) {
  TournamentFileData data;
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file)
    return data;

  ReadLine(file, data.event);
  ReadLine(file, data.pgn);

  int cycles = 0;
  if (ReadCount(file, cycles) == CountRead::Number)
    data.cycles = cycles;

  int count = 0;
  if (ReadCount(file, count) == CountRead::Number) {
    SkipRestOfLine(file);
    // The count is not trusted for sizing: the names stop with the file.
    std::string name;
    for (int i = 0; i < count && ReadLine(file, name); ++i)
      data.participants.push_back(name);
  }

  std::fclose(file);
  return data;
}

bool WriteTournamentFile(const std::string& path, const TournamentFileData& data) {
  // Written beside the old file and renamed over it, so a failure or a
  // crash never leaves a half-written file.
  return ReplaceFile(path, FileText(data));
}
