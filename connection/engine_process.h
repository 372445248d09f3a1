#pragma once
// The two engine slots: starting an installed engine as a child process
// connected by two pipes, sending it protocol lines, and shutting it down.
// Everything here runs on the UI thread, except SendToEngine, which the
// readers also call.

#include <optional>
#include <string>

#include "platform/process.h"

struct EngineEntry;
class GameView;

// Waits the program fixes.
inline constexpr int kEngineStartWait = 1000;    // ms after a start, before the first line
inline constexpr int kUnloadCheckInterval = 1000;  // ms between checks for the engine's end
inline constexpr int kUnloadChecks = 10;
// An engine that does not read its input lets a line wait this long for
// room in the pipe before the line is given up.
inline constexpr int kEngineWriteTimeout = 1000;

// One engine slot. Copies (for the readers and the writer) own nothing and
// are valid only while the slot stays loaded.
struct EngineProcess {
  ProcessInfo process;              // the engine process
  std::optional<std::string> name;  // present exactly while the slot is loaded
  int inputRead = -1;               // the engine's standard input
  int inputWrite = -1;              // protocol lines go here
  int outputRead = -1;              // the slot's reader reads here
  int outputWrite = -1;             // the engine's standard output and error
  int slotDigit = 1;                // 1 for the first slot, 2 for the second
};

struct EngineSlots {
  EngineSlots() { secondEngine.slotDigit = 2; }
  EngineProcess firstEngine;
  EngineProcess secondEngine;
};

// Starts entry in slot: "Load: " and the name in the message area, two
// pipes, the process in the folder of its executable, then the one-second
// wait. On failure shows "Can't start process", leaves the slot not loaded
// and returns false.
bool StartEngine(const EngineEntry& entry, EngineProcess& slot, GameView& view);

// Sends the two opening lines, "xboard" and "quorvel".
void InitEngine(const EngineProcess& slot);

// Shuts the engine in slot down: "quit", up to ten one-second checks with a
// "*" per check in the message area, then the question whether to kill it.
// Does nothing for a slot that is not loaded.
void UnloadEngine(EngineProcess& slot, GameView& view);

// Logs text (a whole line with its newline) under the engine's slot digit,
// then writes it to the engine in one piece. False when the write failed
// (for instance because the engine has died).
bool SendToEngine(const EngineProcess& engine, const std::string& text);
