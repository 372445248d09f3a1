#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sched.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/command_line.h"

extern char** environ;

namespace {

// How long TerminateProcess waits for a killed child to be reapable before
// it hands the child to the reaper. SIGKILL ends a process at once unless
// it is stuck in the kernel.
constexpr auto kTerminateReapTimeout = std::chrono::milliseconds(5000);
constexpr auto kTerminateReapPoll = std::chrono::milliseconds(1);

// waitpid without blocking, retried on EINTR.
pid_t WaitNoHang(pid_t pid, int& status) {
  pid_t result;
  do result = waitpid(pid, &status, WNOHANG);
  while (result < 0 && errno == EINTR);
  return result;
}

uint32_t ExitCodeOf(const ProcessInfo& process) {
  if (process.terminated) return process.terminateCode;
  if (WIFEXITED(process.waitStatus)) return static_cast<uint32_t>(WEXITSTATUS(process.waitStatus));
  if (WIFSIGNALED(process.waitStatus)) return 128u + static_cast<uint32_t>(WTERMSIG(process.waitStatus));
  return static_cast<uint32_t>(process.waitStatus);
}

// Owns the resources of one posix_spawn call.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actionsReady = false;
  bool attributesReady = false;
  int movedFds[3] = {-1, -1, -1};
  // The calling thread's own processors while it is bound to the child's.
  bool rebound = false;
  cpu_set_t ownCpus;

  ~SpawnSetup() {
    if (rebound) sched_setaffinity(0, sizeof ownCpus, &ownCpus);
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
    for (int fd : movedFds)
      if (fd >= 0) close(fd);
  }
};

}  // namespace

bool StartProcess(const std::string& executable, const std::string* commandLine, int stdinFd,
                  int stdoutFd, int stderrFd, ProcessInfo& out) {
  out = ProcessInfo{};
  ResolvedExecutable target;
  if (!ResolveExecutable(executable, target)) return false;

  SpawnRequest request;
  request.file = target.file;
  request.folder = target.folder;
  request.arguments.push_back(executable);
  if (commandLine != nullptr) {
    std::vector<std::string> rest = SplitCommandLine(*commandLine);
    request.arguments.insert(request.arguments.end(), rest.begin(), rest.end());
  }
  request.stdinFd = stdinFd;
  request.stdoutFd = stdoutFd;
  request.stderrFd = stderrFd;
  return SpawnProcess(request, out);
}

int CurrentProcessor() { return sched_getcpu(); }

bool SpawnProcess(const SpawnRequest& request, ProcessInfo& out) {
  out = ProcessInfo{};
  std::vector<std::string> arguments = request.arguments;
  if (arguments.empty()) arguments.push_back(request.file);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  int fds[3] = {request.stdinFd, request.stdoutFd, request.stderrFd};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0) {
      errno = EBADF;
      return false;
    }
    // A descriptor that already sits on 0, 1 or 2 (the program was started
    // with a standard handle closed) could be overwritten by an earlier
    // dup2 in the child; give it a number out of the way first.
    if (fds[i] < 3) {
      setup.movedFds[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
      if (setup.movedFds[i] < 0) return false;
      fds[i] = setup.movedFds[i];
    }
  }

  int rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  setup.actionsReady = true;
  for (int i = 0; i < 3 && rc == 0; ++i) rc = posix_spawn_file_actions_adddup2(&setup.actions, fds[i], i);
  // Descriptors opened without close-on-exec elsewhere never reach an engine.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0 && !request.folder.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.folder.c_str());
  if (rc != 0) {
    errno = rc;
    return false;
  }

  rc = posix_spawnattr_init(&setup.attributes);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  setup.attributesReady = true;
  // The program ignores SIGPIPE; an engine must get the default back.
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t emptyMask;
  sigemptyset(&emptyMask);
  rc = posix_spawnattr_setflags(&setup.attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP |
                                                                      POSIX_SPAWN_SETSIGDEF |
                                                                      POSIX_SPAWN_SETSIGMASK));
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
  if (rc != 0) {
    errno = rc;
    return false;
  }

  if (!request.cpus.empty() && sched_getaffinity(0, sizeof setup.ownCpus, &setup.ownCpus) == 0) {
    // A child inherits its parent thread's processors before it runs a
    // single instruction of its own, so the thread binds itself for the
    // moment of the start (and the setup gives the binding back).
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu : request.cpus)
      if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &setup.ownCpus)) CPU_SET(cpu, &wanted);
    if (CPU_COUNT(&wanted) > 0 && sched_setaffinity(0, sizeof wanted, &wanted) == 0) setup.rebound = true;
  }

  // glibc reports a failed chdir or exec here, after it has reaped the
  // failed child itself.
  pid_t pid = 0;
  rc = posix_spawn(&pid, request.file.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  out.pid = pid;
  return true;
}

bool GetProcessExitCode(ProcessInfo& process, uint32_t& exitCode) {
  if (process.pid <= 0) {
    errno = ESRCH;
    return false;
  }
  if (!process.reaped) {
    int status = 0;
    pid_t result = WaitNoHang(process.pid, status);
    if (result < 0) return false;
    if (result == 0) {
      exitCode = kStillActive;
      return true;
    }
    process.reaped = true;
    process.waitStatus = status;
  }
  exitCode = ExitCodeOf(process);
  return true;
}

bool TerminateProcess(ProcessInfo& process, ChildReaper& reaper, uint32_t exitCode) {
  if (process.pid <= 0) {
    errno = ESRCH;
    return false;
  }
  // Once reaped the pid may belong to someone else: never signal it again.
  if (process.reaped) return true;

  // An unreaped child keeps its pid and its group id, so both still name
  // this engine.
  if (kill(-process.pid, SIGKILL) != 0 && kill(process.pid, SIGKILL) != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + kTerminateReapTimeout;
  while (true) {
    int status = 0;
    pid_t result = WaitNoHang(process.pid, status);
    if (result < 0) return false;
    if (result == process.pid) {
      process.reaped = true;
      process.waitStatus = status;
      // A process that ended on its own just before the kill keeps its code.
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        process.terminated = true;
        process.terminateCode = exitCode;
      }
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kTerminateReapPoll);
  }
  // Killed but stuck in the kernel: the reaper collects it later.
  process.terminated = true;
  process.terminateCode = exitCode;
  reaper.Add(process.pid);
  return true;
}

void CloseProcess(ProcessInfo& process, ChildReaper& reaper) {
  if (process.pid <= 0 || process.reaped) return;
  int status = 0;
  pid_t result = WaitNoHang(process.pid, status);
  if (result == process.pid) {
    process.reaped = true;
    process.waitStatus = status;
  } else if (result == 0) {
    reaper.Add(process.pid);
  }
}

void ChildReaper::Add(pid_t pid) {
  if (pid <= 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (std::find(pids_.begin(), pids_.end(), pid) == pids_.end()) pids_.push_back(pid);
}

void ChildReaper::ReapFinished() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase_if(pids_, [](pid_t pid) {
    int status = 0;
    pid_t result = WaitNoHang(pid, status);
    // Reaped now, or no longer ours to reap.
    return result == pid || (result < 0 && errno == ECHILD);
  });
}

std::size_t ChildReaper::Waiting() {
  std::lock_guard<std::mutex> guard(mutex_);
  return pids_.size();
}

std::string ExitStatusText(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exited with code " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) {
    int signal = WTERMSIG(waitStatus);
    const char* description = sigdescr_np(signal);
    std::string text = "killed by signal " + std::to_string(signal);
    if (description != nullptr) text += std::string(" (") + description + ")";
    if (WCOREDUMP(waitStatus)) text += ", core dumped";
    return text;
  }
  return "ended with status " + std::to_string(waitStatus);
}

bool AdoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

namespace {

// The children of this process, from /proc: those whose parent it is.
std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  DIR* folder = opendir("/proc");
  if (folder == nullptr) return children;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, the last
    // ')' ends it.
    const char* close = std::strrchr(text, ')');
    if (close == nullptr) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
      children.push_back(static_cast<pid_t>(pid));
  }
  closedir(folder);
  return children;
}

}  // namespace

int EndLeftChildren() {
  int ended = 0;
  // A child that ends now may leave children of its own, which come here
  // in turn: asked again until none is left.
  for (std::vector<pid_t> children = ChildrenOfThisProcess(); !children.empty();
       children = ChildrenOfThisProcess()) {
    bool waited = false;
    for (pid_t pid : children) {
      kill(pid, SIGKILL);
      int status = 0;
      pid_t result = 0;
      while ((result = waitpid(pid, &status, __WALL)) < 0 && errno == EINTR) {
      }
      if (result == pid) {
        waited = true;
        ++ended;
      }
    }
    // None was ours to wait for after all: nothing more will come of asking.
    if (!waited) break;
  }
  return ended;
}

bool ProcessRoster::Start(const std::function<pid_t()>& start) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (closed_) return false;
  const pid_t pid = start();
  if (pid > 0) pids_.push_back(pid);
  return true;
}

void ProcessRoster::Remove(pid_t pid) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase(pids_, pid);
}

void ProcessRoster::KillAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  closed_ = true;
  // Each engine leads a process group of its own; its children go with it.
  for (pid_t pid : pids_)
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
}

std::size_t ProcessRoster::Count() {
  std::lock_guard<std::mutex> guard(mutex_);
  return pids_.size();
}
