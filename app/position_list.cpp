#include "app/position_list.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads one line from file: up to the line feed, which is consumed. Keeps at
// most kMaxPositionLength characters and drops a carriage return that comes
// right before the line feed.
std::string ReadPositionLine(std::FILE* file) {
  std::string line;
  bool keptCarriageReturnLast = false;
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') {
    if (line.size() < kMaxPositionLength) {
      line.push_back(static_cast<char>(c));
      keptCarriageReturnLast = c == '\r';
    } else {
      keptCarriageReturnLast = false;
    }
  }
  if (c == '\n' && keptCarriageReturnLast) line.pop_back();
  return line;
}

bool AtEndOfFile(std::FILE* file) {
  const int c = std::getc(file);
  if (c == EOF) return true;
  std::ungetc(c, file);
  return false;
}

}  // namespace

PositionFileResult LoadPositionFile(PositionList& list, const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return PositionFileResult::CannotOpen;

  std::vector<std::string> lines;
  while (lines.size() < kMaxPositions && !AtEndOfFile(file.get()))
    lines.push_back(ReadPositionLine(file.get()));
  // A folder opens but cannot be read; neither can a failing disk.
  if (std::ferror(file.get())) return PositionFileResult::CannotOpen;

  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return PositionFileResult::NoPositions;

  for (std::size_t i = 0; i < lines.size(); ++i) list.entries[i] = std::move(lines[i]);
  list.lastIndex = static_cast<int32_t>(lines.size()) - 1;
  list.currentIndex = 0;
  return PositionFileResult::Loaded;
}
