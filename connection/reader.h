#pragma once
// The reader threads: one per running engine. A reader reads everything its
// engine writes, cuts it into lines, logs every line and hands each whole
// line to its sink on the reader's own thread. It never stops by itself; it
// is stopped cooperatively and joined.

#include <cstdint>
#include <thread>

#include "connection/protocol_log.h"
#include "platform/pipe_io.h"

// The pending buffer holds an unfinished line plus new data and its zero.
inline constexpr int kPendingBufferSize = 4096;

// Takes the lines of the engines' readers.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // A whole line of the engine in slot source (0 or 1), without its line
  // end, read at tick count readTick. The text may be changed in place.
  // Called on the reader's thread, one line after another.
  virtual void HandleLine(int source, char* line, uint32_t readTick) = 0;
  // The engine in slot source has closed its output (or it can no longer
  // be read): no more lines will come.
  virtual void OutputEnded(int source) { (void)source; }
};

class EngineReader {
 public:
  // A reader of fd, which stays open until the reader has been joined;
  // lines are logged under label and handed to sink as coming from source.
  EngineReader(int source, int fd, EngineLabel label, ProtocolLog& log, LineSink& sink);
  ~EngineReader();
  EngineReader(const EngineReader&) = delete;
  EngineReader& operator=(const EngineReader&) = delete;

  // Starts the read loop on its own thread; false when it cannot.
  [[nodiscard]] bool Start();

  // Wakes the thread from its read and makes it unwind; a line being
  // handled is finished first. Any thread, any number of times.
  void RequestStop();
  bool StopRequested() const { return pipe_.StopRequested(); }

  // Waits until the thread has ended.
  void Join();

 private:
  void Execute();
  // Logs a line and, unless it is a piece of an over-long line after its
  // first 4095 bytes, hands it on.
  void Deliver(char* line, uint32_t readTick, bool handle);

  const int source_;
  const EngineLabel label_;
  ProtocolLog& log_;
  LineSink& sink_;
  PipeReader pipe_;
  std::thread thread_;
};
