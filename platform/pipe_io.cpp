#include "platform/pipe_io.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

bool CreatePipe(PipeEnds& ends) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ends = PipeEnds{};
    return false;
  }
  ends.readFd = fds[0];
  ends.writeFd = fds[1];
  return true;
}

void CloseFd(int& fd) {
  if (fd < 0) return;
  // On Linux the descriptor is released even when close reports EINTR, so
  // it is never closed a second time.
  close(fd);
  fd = -1;
}

void ClosePipe(PipeEnds& ends) {
  CloseFd(ends.readFd);
  CloseFd(ends.writeFd);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t size, int timeoutMs) {
  // The clock is read only once the pipe is full: almost every write goes
  // through at once.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written >= 0) {
      data += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!deadline) deadline = now + std::chrono::milliseconds(timeoutMs);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now);
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void IgnoreSigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

namespace {

// The signal that wakes a reader from its read when it is stopped.
int ReaderWakeSignal() { return SIGRTMIN + 2; }

void IgnoreWake(int) {}

// What every reader's stop needs, made once for the program: the wake
// signal's handler, and the read end of a pipe whose writer has gone, which
// ends every read of it at once. SA_RESTART: the kernel starts an
// interrupted read again from the descriptor's number, which by then names
// that pipe.
struct WakeSetup {
  int endedFd = -1;

  WakeSetup() {
    struct sigaction action {};
    action.sa_handler = IgnoreWake;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(ReaderWakeSignal(), &action, nullptr) != 0) return;
    PipeEnds ends;
    if (!CreatePipe(ends)) return;
    CloseFd(ends.writeFd);
    endedFd = ends.readFd;
  }
};

const WakeSetup& Wake() {
  static const WakeSetup setup;
  return setup;
}

}  // namespace

PipeReader::PipeReader(int fd) : fd_(fd >= 0 && Wake().endedFd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}

PipeReader::~PipeReader() { CloseFd(fd_); }

bool PipeReader::EnterRead() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopRequested_.load()) return false;
  reading_ = true;
  readingThread_ = pthread_self();
  return true;
}

void PipeReader::LeaveRead() {
  std::lock_guard<std::mutex> hold(mutex_);
  reading_ = false;
}

ReadResult PipeReader::Read(char* buffer, size_t capacity) {
  if (!IsValid() || capacity == 0) return {ReadStatus::Error, 0};
  while (true) {
    if (!EnterRead()) return {ReadStatus::Stopped, 0};
    if (beforeRead_ != nullptr) beforeRead_(beforeReadContext_);
    const ssize_t got = read(fd_, buffer, capacity);
    const int error = errno;
    const bool wouldBlock = got < 0 && (error == EAGAIN || error == EWOULDBLOCK);
    if (wouldBlock) {
      // A descriptor someone set non-blocking: wait for it here, where a
      // stop's signal ends the wait as it ends a read.
      pollfd ready{fd_, POLLIN, 0};
      poll(&ready, 1, -1);
    }
    LeaveRead();
    if (stopRequested_.load()) return {ReadStatus::Stopped, 0};
    if (got > 0) return {ReadStatus::Data, static_cast<size_t>(got)};
    if (got == 0) return {ReadStatus::EndOfFile, 0};
    if (!wouldBlock && error != EINTR) return {ReadStatus::Error, 0};
  }
}

void PipeReader::WaitForStop() {
  std::unique_lock<std::mutex> hold(mutex_);
  stopped_.wait(hold, [&] { return stopRequested_.load(); });
}

void PipeReader::RequestStop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopRequested_.exchange(true)) return;
    if (fd_ >= 0) {
      // From here on no read of fd_ waits; one already waiting is woken
      // and reads again, from the pipe that has ended. A reading thread
      // cannot end while the lock is held.
      dup3(Wake().endedFd, fd_, O_CLOEXEC);
      if (reading_) pthread_kill(readingThread_, ReaderWakeSignal());
    }
  }
  stopped_.notify_all();
}
