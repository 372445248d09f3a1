#include "app/position_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace {

// Reads a file byte by byte through a buffer, stopping for good at its end,
// at an error, when nothing more is there to read at once (a pipe whose
// writer is still silent), or after kMaxPositionFileBytes bytes.
class BoundedReader {
 public:
  explicit BoundedReader(int fd) : fd_(fd) {}

  // The next byte, or -1 when the reading has stopped.
  int Get() {
    if (next_ == filled_ && !Fill()) return -1;
    ++consumed_;
    return static_cast<unsigned char>(buffer_[next_++]);
  }

  // Whether the reading has stopped, without taking a byte.
  bool AtEnd() { return next_ == filled_ && !Fill(); }

  // Whether the reading stopped at an error rather than at an end.
  bool Failed() const { return failed_; }

 private:
  bool Fill() {
    if (stopped_) return false;
    const std::size_t room = std::min(sizeof buffer_, kMaxPositionFileBytes - consumed_);
    ssize_t n = 0;
    if (room > 0) {
      do n = ::read(fd_, buffer_, room);
      while (n < 0 && errno == EINTR);
    }
    // EAGAIN: a pipe or device with nothing more there now; what was read
    // is the file.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failed_ = true;
    if (n <= 0) {
      stopped_ = true;
      return false;
    }
    next_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  char buffer_[65536];
  std::size_t next_ = 0, filled_ = 0;
  std::size_t consumed_ = 0;
  bool stopped_ = false, failed_ = false;
};

// Reads one line: up to the line feed, which is consumed. Keeps at most
// kMaxPositionLength characters and drops a carriage return that comes
// right before the line feed.
std::string ReadPositionLine(BoundedReader& reader) {
  std::string line;
  bool keptCarriageReturnLast = false;
  int c;
  while ((c = reader.Get()) != -1 && c != '\n') {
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

}  // namespace

PositionFileResult LoadPositionFile(PositionList& list, const std::string& path) {
  // O_NONBLOCK: opening a named pipe no program writes to must not wait for
  // one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return PositionFileResult::CannotOpen;

  std::vector<std::string> lines;
  BoundedReader reader(fd);
  while (lines.size() < kMaxPositions && !reader.AtEnd()) lines.push_back(ReadPositionLine(reader));
  ::close(fd);
  // A folder opens but cannot be read; neither can a failing disk.
  if (reader.Failed()) return PositionFileResult::CannotOpen;

  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return PositionFileResult::NoPositions;

  for (std::size_t i = 0; i < lines.size(); ++i) list.entries[i] = std::move(lines[i]);
  list.lastIndex = static_cast<int32_t>(lines.size()) - 1;
  list.currentIndex = 0;
  return PositionFileResult::Loaded;
}
