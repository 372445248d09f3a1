#include "connection/debug_log.h"

#include <cstdio>
#include <mutex>

ReentrantLock DebugLogLock;
ReentrantLock GameLock;
ReentrantLock ClockLock;

namespace {

// Guarded by DebugLogLock.
std::FILE* logFile = nullptr;

std::string SlotPrefix(int slot, const char* arrow) {
  std::string entry = std::to_string(slot);
  entry += arrow;
  return entry;
}

}  // namespace

void OpenDebugLog(const std::string& path) {
  std::lock_guard<ReentrantLock> hold(DebugLogLock);
  if (logFile)
    std::fclose(logFile);
  // Binary mode: newlines are written as LF.
  logFile = std::fopen(path.c_str(), "wbe");
}

void CloseDebugLog() {
  std::lock_guard<ReentrantLock> hold(DebugLogLock);
  if (logFile)
    std::fclose(logFile);
  logFile = nullptr;
}

void WriteDebugLog(std::string_view text) {
  std::lock_guard<ReentrantLock> hold(DebugLogLock);
  if (!logFile)
    return;
  if (text.size() <= kDebugLogEntryMax) {
    std::fwrite(text.data(), 1, text.size(), logFile);
  } else {
    // Keep the log line-shaped: the cut entry still ends in its newline.
    std::fwrite(text.data(), 1, kDebugLogEntryMax - 1, logFile);
    std::fputc('\n', logFile);
  }
  std::fflush(logFile);
}

void WriteDebugLog(const char* text) {
  WriteDebugLog(std::string_view(text ? text : ""));
}

void WriteDebugLog(const std::string& text) {
  WriteDebugLog(std::string_view(text));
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
