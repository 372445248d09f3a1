#pragma once
// Anonymous pipes to and from the engines: creation, whole writes and a
// blocking read that another thread can cancel at any moment.

#include <atomic>
#include <cstddef>

// The two ends of one anonymous pipe; -1 marks a closed end.
struct PipeEnds {
  int readFd = -1;
  int writeFd = -1;
};

// Creates a pipe whose ends are closed on exec, so that no engine inherits
// the ends meant for another one. Returns false, with both ends -1, when the
// system refuses.
bool CreatePipe(PipeEnds& ends);

// Closes fd if it is open and sets it to -1; closing twice does nothing.
void CloseFd(int& fd);

// Closes both ends of a pipe.
void ClosePipe(PipeEnds& ends);

// Writes all size bytes, however the system splits the write. Returns false
// on any error: for a pipe whose reader has gone (a dead engine) that is
// EPIPE, which is why the program ignores SIGPIPE.
bool WriteAll(int fd, const char* data, size_t size);

// The same for a descriptor set non-blocking: when the reader does not take
// the data (a full pipe), waits at most timeoutMs in all for room, then
// gives up and returns false instead of blocking for ever.
bool WriteAll(int fd, const char* data, size_t size, int timeoutMs);

// Makes writes to fd return at once instead of blocking. False on failure.
bool SetNonBlocking(int fd);

// Ignores SIGPIPE for the whole program, so that a write to a dead engine
// fails instead of ending the program. Called once at start-up.
void IgnoreSigpipe();

enum class ReadStatus {
  Data,       // size bytes were read
  EndOfFile,  // the writer closed its end
  Error,      // the read failed
  Stopped,    // RequestStop was called
};

struct ReadResult {
  ReadStatus status = ReadStatus::Error;
  size_t size = 0;
};

// A cancellable blocking reader of one descriptor, for a reader thread.
// Read waits until data arrives, the writer closes its end, or another
// thread calls RequestStop, whichever comes first. The reader does not own
// the descriptor it reads.
class PipeReader {
 public:
  explicit PipeReader(int fd);
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // False when the stop descriptor could not be created; Read then fails.
  bool IsValid() const { return stopFd_ >= 0; }

  // Reads up to capacity bytes. A stop request wins over pending data.
  ReadResult Read(char* buffer, size_t capacity);

  // Blocks until RequestStop has been called: what a reader does once its
  // engine's output has ended, instead of reading again.
  void WaitForStop();

  // Wakes a blocked Read or WaitForStop at once and makes every later call
  // return Stopped. Callable from any thread, any number of times, before
  // or during a Read.
  void RequestStop();

  bool StopRequested() const { return stopRequested_.load(); }

 private:
  enum class Wait { DataReady, Stopped, Failed };
  // Waits for the stop descriptor and, when watchData, for fd_.
  Wait WaitReady(bool watchData);

  int fd_;
  int stopFd_;  // eventfd that RequestStop makes readable
  std::atomic<bool> stopRequested_{false};
};
