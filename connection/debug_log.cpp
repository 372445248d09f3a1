#include "connection/debug_log.h"

#include <mutex>

namespace {

std::string SlotPrefix(int slot, const char* arrow) {
  std::string entry = std::to_string(slot);
  entry += arrow;
  return entry;
}

}  // namespace

void DebugLog::Open(const std::string& path) {
  std::lock_guard<ReentrantLock> hold(lock_);
  if (file_) std::fclose(file_);
  // Binary mode: newlines are written as LF.
  file_ = std::fopen(path.c_str(), "wbe");
}

void DebugLog::Close() {
  std::lock_guard<ReentrantLock> hold(lock_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void DebugLog::Put(std::string_view text) {
  if (text.size() <= kDebugLogEntryMax) {
    std::fwrite(text.data(), 1, text.size(), file_);
  } else {
    // Keep the log line-shaped: the cut entry still ends in its newline.
    std::fwrite(text.data(), 1, kDebugLogEntryMax - 1, file_);
    std::fputc('\n', file_);
  }
}

void DebugLog::Write(std::string_view text) {
  std::lock_guard<ReentrantLock> hold(lock_);
  if (!file_) return;
  Put(text);
  std::fflush(file_);
}

void DebugLog::Sent(const EngineLabel& engine, std::string_view line) { Write(SentLineEntry(engine.slot, line)); }

void DebugLog::SentLines(const EngineLabel& engine, std::string_view lines) {
  std::lock_guard<ReentrantLock> hold(lock_);
  if (!file_) return;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t newline = lines.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? lines.size() : newline + 1;
    Put(SentLineEntry(engine.slot, lines.substr(start, end - start)));
    start = end;
  }
  std::fflush(file_);
}

void DebugLog::Received(const EngineLabel& engine, std::string_view line) {
  Write(ReceivedLineEntry(engine.slot, line));
}

std::string SentLineEntry(int slot, std::string_view line) {
  std::string entry = SlotPrefix(slot, "<== ");
  entry += line;
  return entry;
}

std::string ReceivedLineEntry(int slot, std::string_view line) {
  std::string entry = SlotPrefix(slot, "--> ");
  entry += line;
  entry += '\n';
  return entry;
}

std::string StartProcessEntry(std::string_view path, std::string_view commandLine) {
  std::string entry = "Start process ";
  entry += path;
  if (!commandLine.empty()) {
    entry += ' ';
    entry += commandLine;
  }
  entry += '\n';
  return entry;
}

std::string FailedStartEntry(std::string_view path) {
  std::string entry = "Can't start process ";
  entry += path;
  entry += '\n';
  return entry;
}

std::string IllegalMoveEntry() {
  return "Illegal move\n";
}
