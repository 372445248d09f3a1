#pragma once
// Where the protocol lines go: every line sent to an engine (before it is
// written) and every whole line read from one, plus a few entries of the
// program's own. The window keeps them in its log file, the runner prints
// them when asked to, tests record them.

#include <string>
#include <string_view>

// Who an engine is in the log: the digit of its slot and its name.
struct EngineLabel {
  int slot = 1;
  std::string name;
};

class ProtocolLog {
 public:
  virtual ~ProtocolLog() = default;
  // A line about to be written to engine; it ends in its newline.
  virtual void Sent(const EngineLabel& engine, std::string_view line) = 0;
  // Whole lines, each ending in its newline, about to be written to engine
  // at once: Sent for each, in order. A log may keep them in one go.
  virtual void SentLines(const EngineLabel& engine, std::string_view lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
      const std::size_t newline = lines.find('\n', start);
      const std::size_t end = newline == std::string_view::npos ? lines.size() : newline + 1;
      Sent(engine, lines.substr(start, end - start));
      start = end;
    }
  }
  // A whole line read from engine, without its line end.
  virtual void Received(const EngineLabel& engine, std::string_view line) = 0;
  // An entry of the program's own, ending in its newline ("Start process
  // ...", "Illegal move").
  virtual void Note(std::string_view text) = 0;
};

// A log that keeps nothing.
class SilentProtocolLog : public ProtocolLog {
 public:
  void Sent(const EngineLabel&, std::string_view) override {}
  void SentLines(const EngineLabel&, std::string_view) override {}
  void Received(const EngineLabel&, std::string_view) override {}
  void Note(std::string_view) override {}
};
