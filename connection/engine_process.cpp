#include "connection/engine_process.h"

#include "connection/debug_log.h"
#include "connection/game_view.h"
#include "engines/registry.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/pipe_io.h"

namespace {

void ClosePipeEnds(EngineProcess& slot) {
  CloseFd(slot.inputRead);
  CloseFd(slot.inputWrite);
  CloseFd(slot.outputRead);
  CloseFd(slot.outputWrite);
}

}  // namespace

bool StartEngine(const EngineEntry& entry, EngineProcess& slot, GameView& view) {
  view.SetMessage("Load: " + entry.name);
  view.RepaintNow();
  slot.name = entry.name;
  slot.process = ProcessInfo{};

  PipeEnds input, output;
  bool piped = CreatePipe(input) && CreatePipe(output);
  slot.inputRead = input.readFd;
  slot.inputWrite = input.writeFd;
  slot.outputRead = output.readFd;
  slot.outputWrite = output.writeFd;

  const std::string* commandLine = entry.commandline ? &*entry.commandline : nullptr;
  WriteDebugLog(StartProcessEntry(entry.executable, commandLine ? *commandLine : std::string()));
  if (piped && StartProcess(entry.executable, commandLine, slot.inputRead, slot.outputWrite,
                            slot.outputWrite, slot.process)) {
    // The child holds its own copies of its ends; the program keeps only
    // the ends it reads and writes, so that the engine's exit is seen as
    // the end of its output.
    CloseFd(slot.inputRead);
    CloseFd(slot.outputWrite);
    SetNonBlocking(slot.inputWrite);
    SleepFixedWait(kEngineStartWait);
    return true;
  }
  slot.name.reset();
  ClosePipeEnds(slot);
  WriteDebugLog(FailedStartEntry(entry.executable));
  ShowMessage("Can't start process", "Message");
  return false;
}

void InitEngine(const EngineProcess& slot) {
  SendToEngine(slot, "xboard\n");
  SendToEngine(slot, "quorvel\n");
}

void UnloadEngine(EngineProcess& slot, GameView& view) {
  if (!slot.name) return;
  const std::string name = *slot.name;
  std::string message = "Unload: " + name;
  view.SetMessage(message);
  view.RepaintNow();
  slot.name.reset();
  SendToEngine(slot, "quit\n");

  int checksRunning = 0;
  bool statusKnown = true;
  while (checksRunning < kUnloadChecks) {
    SleepFixedWait(kUnloadCheckInterval);
    uint32_t exitCode = 0;
    if (!GetProcessExitCode(slot.process, exitCode)) {
      ShowMessage("Can't get information about termination of process", "Error");
      statusKnown = false;
      break;
    }
    if (exitCode != kStillActive) break;
    message += "*";
    view.SetMessage(message);
    view.RepaintNow();
    ++checksRunning;
  }
  if (statusKnown && checksRunning == kUnloadChecks) {
    if (ShowMessage("Process not terminated. Kill it?", "Error", MessageButtons::YesNo) ==
        MessageAnswer::Yes) {
      if (!TerminateProcess(slot.process, 0)) ShowMessage("Can't kill process", "Error");
    }
  }
  // How the engine ended, in words, for whoever reads the log after a crash.
  if (slot.process.reaped)
    WriteDebugLog("Process " + name + " " + ExitStatusText(slot.process.waitStatus) + "\n");
  // A process left running is handed to the reaper, so it never stays a
  // zombie once it ends.
  CloseProcess(slot.process);
  ClosePipeEnds(slot);
}

bool SendToEngine(const EngineProcess& engine, const std::string& text) {
  WriteDebugLog(SentLineEntry(engine.slotDigit, text));
  return engine.inputWrite >= 0 &&
         WriteAll(engine.inputWrite, text.data(), text.size(), kEngineWriteTimeout);
}
