#include "connection/line_text.h"

#include <cstring>
#include <limits>

bool SplitLine(char*& cursor) {
  for (char* p = cursor; *p != '\0'; ++p) {
    if (*p == '\r') {
      *p = '\0';
      // The byte after a final CR is the terminating zero, so this read
      // stays inside the data.
      if (p[1] == '\n')
        ++p;
      cursor = p + 1;
      return true;
    }
    if (*p == '\n') {
      *p = '\0';
      cursor = p + 1;
      return true;
    }
  }
  return false;
}

const char* FindMoveText(const char* line) {
  const char* p = line;
  while (IsBlank(*p))
    ++p;

  if (std::strncmp(p, "move", 4) == 0)
    // The byte after "move" is skipped whatever it is, unless the line ends.
    return p[4] == '\0' ? p + 4 : p + 5;

  if (*p >= '0' && *p <= '9') {
    while (*p >= '0' && *p <= '9')
      ++p;
    if (std::strncmp(p, ". ... ", 6) == 0)
      return p + 6;
  }
  return nullptr;
}

int64_t ParseSignedInt(const char* text, int& position) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

  int p = position;
  while (IsBlank(text[p]))
    ++p;

  const char first = text[p];
  if (first != '-' && first != '+' && (first < '0' || first > '9')) {
    position = 0;
    return 0;
  }

  bool negative = false;
  if (first == '-' || first == '+') {
    negative = first == '-';
    ++p;
  }

  // Node counts of long searches exceed 32 bits; anything beyond 64 bits
  // is held at the largest value rather than wrapped.
  int64_t value = 0;
  while (text[p] >= '0' && text[p] <= '9') {
    const int digit = text[p] - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    ++p;
  }
  position = p;
  return negative ? -value : value;
}
