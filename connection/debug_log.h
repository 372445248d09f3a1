#pragma once
// The protocol log and the program-wide locks.
//
// Every line sent to or read from an engine is written to one log file, one
// whole entry at a time. The three locks live for the whole program; opening
// and closing the log only opens and closes its file.

#include <string>
#include <string_view>

#include "platform/reentrant_lock.h"

// One log entry at a time. StopReaders also holds it while it ends the
// reader threads, so that no reader is ended in the middle of a log write.
extern ReentrantLock DebugLogLock;
// One engine line handled at a time; held by the game start for the whole
// set-up of a game.
extern ReentrantLock GameLock;
// The clocks, the move start tick and the application of a move.
extern ReentrantLock ClockLock;

inline constexpr const char* kDebugLogFileName = "Quorvel.debug";
// Longest entry written, newline included; longer entries are cut.
inline constexpr std::size_t kDebugLogEntryMax = 1023;

// Creates or empties the log file at path and logs to it from now on. When
// the file cannot be opened nothing is logged and nothing is reported. A log
// that is already open is closed first.
void OpenDebugLog(const std::string& path = kDebugLogFileName);

// Closes the log file; later entries are dropped. Safe while other threads
// are writing entries.
void CloseDebugLog();

// Writes one entry, which should end in a newline, whole and flushed, so the
// file is complete up to the last entry even if the program is killed.
// An entry longer than 1023 characters is cut to its first 1022 characters
// and a newline.
void WriteDebugLog(std::string_view text);
void WriteDebugLog(const char* text);
void WriteDebugLog(const std::string& text);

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
