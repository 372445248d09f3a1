// Fuzz target "line_text": the routines that read engine output before the
// rules see it. The input is data as a reader receives it: SplitLine cuts it
// into lines, and every line goes through FindMoveText, ParseSignedInt and
// ParseThinkingLine. The first four bytes double as the thinking time in
// ms, and the input size picks the decimal separator.

#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "connection/line_text.h"
#include "connection/thinking.h"
#include "fuzz_driver.h"
#include "fuzz_targets.h"

namespace fuzz_line_text {
namespace {

// Starting points tried per line for ParseSignedInt: each call may read to
// the line's end, so trying every byte of a long line would be quadratic.
constexpr std::size_t kParseStarts = 24;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool Blank(char c) { return c != '\0' && static_cast<signed char>(c) <= 32; }

// What ParseSignedInt must answer, found independently: blanks, a sign,
// digits, the value by std::from_chars, or the largest value when the digits
// do not fit into 64 bits.
struct ExpectedNumber {
  bool found = false;
  int end = 0;
  int64_t value = 0;
};

ExpectedNumber ExpectNumber(const char* text, int start) {
  ExpectedNumber expected;
  int p = start;
  while (Blank(text[p])) ++p;
  const bool sign = text[p] == '-' || text[p] == '+';
  const bool negative = text[p] == '-';
  if (!sign && (text[p] < '0' || text[p] > '9')) return expected;
  expected.found = true;
  if (sign) ++p;
  const int digitsStart = p;
  while (text[p] >= '0' && text[p] <= '9') ++p;
  expected.end = p;
  // Leading zeros do not count toward the size.
  int significant = digitsStart;
  while (significant < p - 1 && text[significant] == '0') ++significant;
  int64_t magnitude = 0;
  if (p - significant > 18) {
    const auto [ptr, error] = std::from_chars(text + significant, text + p, magnitude);
    (void)ptr;
    if (error == std::errc::result_out_of_range) magnitude = std::numeric_limits<int64_t>::max();
  } else if (p > digitsStart) {
    std::from_chars(text + digitsStart, text + p, magnitude);
  }
  expected.value = negative ? -magnitude : magnitude;
  return expected;
}

void CheckNumbers(const char* line, std::size_t length) {
  const std::size_t stride = length / kParseStarts + 1;
  for (std::size_t start = 0; start <= length; start += stride) {
    int position = static_cast<int>(start);
    const int64_t value = ParseSignedInt(line, position);
    const ExpectedNumber expected = ExpectNumber(line, static_cast<int>(start));
    const std::string where = "ParseSignedInt from " + std::to_string(start) + " of a line of " +
                              std::to_string(length) + " bytes";
    if (!expected.found) {
      FUZZ_CHECK(position == 0 && value == 0, where + ": no number, yet position " + std::to_string(position));
      continue;
    }
    FUZZ_CHECK(position == expected.end, where + ": stopped at " + std::to_string(position) + ", expected " +
                                             std::to_string(expected.end));
    FUZZ_CHECK(value == expected.value,
               where + ": read " + std::to_string(value) + ", expected " + std::to_string(expected.value));
  }
}

void CheckMoveText(const char* line, std::size_t length) {
  const char* text = FindMoveText(line);
  if (text == nullptr) return;
  FUZZ_CHECK(text >= line && text <= line + length,
             "FindMoveText pointed " + std::to_string(text - line) + " bytes into a line of " + std::to_string(length));
  // A move line is "move" or a move number and ". ... " after the blanks.
  const char* p = line;
  while (Blank(*p)) ++p;
  if (std::strncmp(p, "move", 4) == 0) {
    FUZZ_CHECK(text == p + (p[4] == '\0' ? 4 : 5), "the move text of a \"move\" line starts elsewhere");
    return;
  }
  const char* q = p;
  while (*q >= '0' && *q <= '9') ++q;
  FUZZ_CHECK(q > p && std::strncmp(q, ". ... ", 6) == 0 && text == q + 6,
             "FindMoveText took a line for a move line that is none");
}

void CheckThinking(const char* line, std::size_t length, uint32_t elapsed, std::string_view separator) {
  ThinkingTexts out;
  out.ScoreText = "untouched score";
  out.DepthText = "untouched depth";
  out.SpeedText = "untouched speed";
  out.PvText = "untouched pv";
  if (!ParseThinkingLine(line, elapsed, separator, out)) {
    FUZZ_CHECK(out.ScoreText == "untouched score" && out.DepthText == "untouched depth" &&
                   out.SpeedText == "untouched speed" && out.PvText == "untouched pv",
               "a refused thinking line changed the panel texts");
    return;
  }
  const std::string_view whole(line, length);
  FUZZ_CHECK(out.PvText.size() <= length && whole.substr(length - out.PvText.size()) == out.PvText,
             "the principal variation is not the end of the line");
  FUZZ_CHECK(out.PvText.empty() || !Blank(out.PvText[0]), "the principal variation starts with a blank");
  FUZZ_CHECK(out.DepthText.rfind("depth = ", 0) == 0 && out.DepthText.size() > 8, "depth text " + out.DepthText);
  FUZZ_CHECK(!out.ScoreText.empty(), "empty score text");
  FUZZ_CHECK(elapsed <= 1000 ? out.SpeedText.empty()
                             : out.SpeedText.size() > 5 && out.SpeedText.substr(out.SpeedText.size() - 5) == " kNPS",
             "speed text " + out.SpeedText + " after " + std::to_string(elapsed) + " ms");
}

void CheckLine(const char* line, std::size_t length, uint32_t elapsed, std::string_view separator) {
  FUZZ_CHECK(std::strlen(line) == length, "a line's length changed");
  CheckMoveText(line, length);
  CheckNumbers(line, length);
  CheckThinking(line, length, elapsed, separator);
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size) {
  const uint32_t elapsed = size >= 4 ? static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                                           static_cast<uint32_t>(data[3]) << 24
                                     : static_cast<uint32_t>(size * 700);
  static constexpr std::string_view kSeparators[] = {".", ",", "\xd9\xab"};
  const std::string_view separator = kSeparators[size % 3];

  // The data as a reader holds it: zero-terminated in a block of exactly
  // that size, cut at its first zero byte.
  std::unique_ptr<char[]> buffer(new char[size + 1]);
  std::memcpy(buffer.get(), data, size);
  buffer[size] = '\0';
  const std::string original(buffer.get(), size + 1);
  const std::size_t dataLength = std::strlen(buffer.get());

  char* cursor = buffer.get();
  for (;;) {
    char* const line = cursor;
    const std::size_t offset = static_cast<std::size_t>(line - buffer.get());
    if (!SplitLine(cursor)) {
      FUZZ_CHECK(cursor == line, "SplitLine moved the cursor without a line");
      FUZZ_CHECK(std::memcmp(buffer.get() + offset, original.data() + offset, size + 1 - offset) == 0,
                 "SplitLine changed the data without a line");
      const std::string_view rest(line, dataLength - offset);
      FUZZ_CHECK(rest.find_first_of("\r\n") == std::string_view::npos, "SplitLine left a complete line uncut");
      break;
    }
    const std::size_t length = std::strlen(line);
    const std::size_t consumed = static_cast<std::size_t>(cursor - line);
    FUZZ_CHECK(offset + consumed <= dataLength, "SplitLine went past the data");
    FUZZ_CHECK(std::string_view(line, length) == std::string_view(original.data() + offset, length),
               "SplitLine changed the line's text");
    const std::string_view end(original.data() + offset + length, consumed - length);
    FUZZ_CHECK(end == "\n" || end == "\r\n" || (end == "\r" && original[offset + length + 1] != '\n'),
               "the line ended in something other than CR, LF or CR LF");
    for (std::size_t i = 0; i < length; ++i) FUZZ_CHECK(!IsLineEnd(line[i]), "a line holds a line end");
    CheckLine(line, length, elapsed, separator);
  }

  // The whole data as one line, in a block that ends right behind its zero.
  std::unique_ptr<char[]> whole(new char[dataLength + 1]);
  std::memcpy(whole.get(), original.data(), dataLength + 1);
  CheckLine(whole.get(), dataLength, elapsed, separator);
}

}  // namespace fuzz_line_text

QUORVEL_EXPORT_FUZZ_TARGET(fuzz_line_text::FuzzOne)
