#include "platform/pipe_io.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// How often WaitForStop looks at the stop flag in the rare case that the
// stop descriptor cannot be waited on.
constexpr auto kStopFallbackPoll = std::chrono::milliseconds(10);

}  // namespace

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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written >= 0) {
      data += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

PipeReader::PipeReader(int fd) : fd_(fd), stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PipeReader::~PipeReader() { CloseFd(stopFd_); }

PipeReader::Wait PipeReader::WaitReady(bool watchData) {
  pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
  while (true) {
    if (stopRequested_.load()) return Wait::Stopped;
    int ready = poll(fds, watchData ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (fds[0].revents != 0 || stopRequested_.load()) return Wait::Stopped;
    // Readable, hung up or in error: the read tells which.
    if (watchData && fds[1].revents != 0) return Wait::DataReady;
  }
}

ReadResult PipeReader::Read(char* buffer, size_t capacity) {
  if (stopFd_ < 0 || capacity == 0) return {ReadStatus::Error, 0};
  while (true) {
    Wait wait = WaitReady(true);
    if (wait == Wait::Stopped) return {ReadStatus::Stopped, 0};
    if (wait == Wait::Failed) return {ReadStatus::Error, 0};
    ssize_t got = read(fd_, buffer, capacity);
    if (got > 0) return {ReadStatus::Data, static_cast<size_t>(got)};
    if (got == 0) return {ReadStatus::EndOfFile, 0};
    if (errno == EINTR || errno == EAGAIN) continue;
    return {ReadStatus::Error, 0};
  }
}

void PipeReader::WaitForStop() {
  // Without a usable stop descriptor, look at the flag now and then.
  while (stopFd_ < 0 || WaitReady(false) == Wait::Failed) {
    if (stopRequested_.load()) return;
    std::this_thread::sleep_for(kStopFallbackPoll);
  }
}

void PipeReader::RequestStop() {
  stopRequested_.store(true);
  if (stopFd_ < 0) return;
  const uint64_t one = 1;
  // The counter cannot overflow from these increments; a full counter
  // (EAGAIN) would still be readable, which is all that matters.
  ssize_t ignored = write(stopFd_, &one, sizeof one);
  (void)ignored;
}
