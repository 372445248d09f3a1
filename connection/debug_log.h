#pragma once
// The window's protocol log file: every line sent to or read from an engine,
// one whole entry at a time, each flushed, so the file is complete up to its
// last entry even if the program is killed.

#include <cstdio>
#include <string>
#include <string_view>

#include "connection/protocol_log.h"
#include "platform/reentrant_lock.h"

inline constexpr const char* kDebugLogFileName = "Quorvel.debug";
// Longest entry written, newline included; longer entries are cut.
inline constexpr std::size_t kDebugLogEntryMax = 1023;

class DebugLog : public ProtocolLog {
 public:
  DebugLog() = default;
  ~DebugLog() override { Close(); }
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Creates or empties the log file at path and logs to it from now on.
  // When the file cannot be opened nothing is logged and nothing is
  // reported. A log that is already open is closed first.
  void Open(const std::string& path = kDebugLogFileName);

  // Closes the log file; later entries are dropped. Safe while other
  // threads are writing entries.
  void Close();

  // Writes one entry, which should end in a newline, whole and flushed. An
  // entry longer than 1023 characters is cut to its first 1022 characters
  // and a newline.
  void Write(std::string_view text);

  // "1<== line" under the engine's slot digit.
  void Sent(const EngineLabel& engine, std::string_view line) override;
  // One "1<== line" entry per line, each cut as Write cuts it, written and
  // flushed together: the lines of one write to the engine cost the log
  // one write too.
  void SentLines(const EngineLabel& engine, std::string_view lines) override;
  // "2--> line" and a newline.
  void Received(const EngineLabel& engine, std::string_view line) override;
  void Note(std::string_view text) override { Write(text); }

 private:
  // Puts entry, cut as Write says, into the file's buffer; hold lock_.
  void Put(std::string_view text);

  ReentrantLock lock_;  // one entry at a time
  std::FILE* file_ = nullptr;
};

// The entry forms. slot is 1 for the engine in the first slot, 2 for the
// second.
// A line sent to an engine: "1<== " and the line, which ends in its newline.
std::string SentLineEntry(int slot, std::string_view line);
// A line read from an engine, without its line end: "2--> " line newline.
std::string ReceivedLineEntry(int slot, std::string_view line);
// "Start process " path, a blank and the command line if there is one.
std::string StartProcessEntry(std::string_view path, std::string_view commandLine);
// "Can't start process " path.
std::string FailedStartEntry(std::string_view path);
// "Illegal move".
std::string IllegalMoveEntry();
