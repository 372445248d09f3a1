#pragma once
// The small pieces of PGN text that the tests' record readers share.

#include <string>

namespace pgn_text {

// "1-0", "0-1", "1/2-1/2" or "*".
inline bool IsResultToken(const std::string& token) {
  return token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*";
}

// [Name "Value"] with \\ and \" escapes; false for any other line.
inline bool ReadTag(const std::string& line, std::string& name, std::string& value) {
  if (line.size() < 5 || line.front() != '[' || line.back() != ']') return false;
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos || blank + 1 >= line.size() || line[blank + 1] != '"') return false;
  name = line.substr(1, blank - 1);
  value.clear();
  std::size_t i = blank + 2;
  for (; i + 1 < line.size(); ++i) {
    if (line[i] == '\\' && i + 2 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      break;
    } else {
      value += line[i];
    }
  }
  return i == line.size() - 2;
}

}  // namespace pgn_text
