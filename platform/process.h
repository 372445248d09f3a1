#pragma once
// Child processes for the engines: start, exit status, termination and the
// reaping of children the program has stopped waiting for.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// The exit code reported for a process that is still running.
inline constexpr uint32_t kStillActive = 259;

// One started child. Plain data: copies may be taken, but only the owner
// (the engine slot) asks for the exit status or terminates the process.
struct ProcessInfo {
  pid_t pid = 0;             // 0: no process
  bool reaped = false;       // the child has been waited for; waitStatus is final
  int waitStatus = 0;        // raw status from waitpid, valid once reaped
  bool terminated = false;   // ended by TerminateProcess
  uint32_t terminateCode = 0;  // the exit code TerminateProcess was given
};

// The children a program has stopped waiting for, reaped once they end, so
// that none stays a zombie. The program holds one and hands it to whatever
// lets go of a process. Thread-safe.
class ChildReaper {
 public:
  // Remembers a child left running.
  void Add(pid_t pid);
  // Reaps the remembered children that have ended. Never blocks; cheap
  // enough for every timer tick.
  void ReapFinished();
  // Number of remembered children not yet reaped.
  std::size_t Waiting();

 private:
  std::mutex mutex_;
  std::vector<pid_t> pids_;
};

// Makes the program the reaper of its children's orphans: a process an
// engine started and left behind when it ended (a helper of its own, a
// sanitizer's tracer) comes to the program rather than to init, and
// EndLeftChildren ends it. False when the system does not allow it.
bool AdoptOrphans();

// Once every engine is gone: kills each child of the program that is
// still there (what the engines left behind, or an engine that outlived
// its kill) and waits for it. Their ids stay theirs until they are waited
// for, so no other process is ever signalled. Returns how many there were.
int EndLeftChildren();

// The engine processes a program has running, so that it can kill them all
// at once when it must end before their orderly shut-down. Thread-safe.
class ProcessRoster {
 public:
  // Runs start, which starts a process and returns its id (0 when it did
  // not start), and puts the process on the roster, both under the
  // roster's lock, so that KillAll never misses a process on its way in.
  // False, with start not run, once KillAll has been called.
  [[nodiscard]] bool Start(const std::function<pid_t()>& start);
  void Remove(pid_t pid);
  // Kills every process on the roster with its whole process group; no
  // process is started through the roster afterwards.
  void KillAll();
  std::size_t Count();

 private:
  std::mutex mutex_;
  std::vector<pid_t> pids_;
  bool closed_ = false;
};

// One process start: the file to run, its whole argument vector (argument
// 0 included), the folder it runs in (empty: the program's own) and the
// descriptors that become its standard input, output and error.
struct SpawnRequest {
  std::string file;
  std::vector<std::string> arguments;
  std::string folder;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // The processors the child may run on (numbers as the system counts
  // them); empty: those of the calling thread. Processors the system does
  // not let the program use are passed over, and none usable is as empty.
  std::vector<int> cpus;
};

// The processor the calling thread runs on at this moment (the system may
// move it at any time after); -1 when the system does not say.
int CurrentProcessor();

// Starts a child process as request says. It inherits no other descriptor,
// gets a process group of its own, default signal dispositions, an empty
// signal mask and the program's environment, and never goes through a
// shell. Returns false, with errno set and no child left behind, when it
// cannot run (missing, not executable, a folder, a folder it cannot enter).
// With cpus, the child starts bound to them: every thread it ever makes
// inherits the binding.
[[nodiscard]] bool SpawnProcess(const SpawnRequest& request, ProcessInfo& out);

// Starts executable as a child process. commandLine (may be null) is split
// into arguments by SplitCommandLine and follows the executable path in the
// argument vector; it never goes through a shell. The executable is found
// as ResolveExecutable says and runs in the folder that names. The child's
// standard input is stdinFd, its standard output stdoutFd and its standard
// error stderrFd; it inherits no other descriptor, gets a process group of
// its own, default signal dispositions, an empty signal mask and the
// program's environment. Returns false, with errno set and no child left
// behind, when the program cannot be run (missing, not executable, a
// folder, ...).
[[nodiscard]] bool StartProcess(const std::string& executable, const std::string* commandLine, int stdinFd,
                                int stdoutFd, int stderrFd, ProcessInfo& out);

// Reads the exit code: kStillActive while the process runs, its exit code
// once it has exited, 128 + the signal number when a signal ended it, or
// the code given to TerminateProcess when that ended it. Returns false when
// the status cannot be read (no process, or not a child of this program).
bool GetProcessExitCode(ProcessInfo& process, uint32_t& exitCode);

// Kills the process and its whole process group (helper programs an engine
// adapter started die with it) and reaps it; one stuck in the kernel goes to
// reaper. Afterwards GetProcessExitCode reports exitCode. Returns false when
// the process cannot be signalled.
bool TerminateProcess(ProcessInfo& process, ChildReaper& reaper, uint32_t exitCode = 0);

// The program lets go of the process: if it has not been reaped yet it is
// handed to reaper, so that it never stays a zombie. The record keeps its
// pid for identity only.
void CloseProcess(ProcessInfo& process, ChildReaper& reaper);

// The exit status in words for the log: "exited with code 3",
// "killed by signal 9 (Killed)".
std::string ExitStatusText(int waitStatus);
