#include "connection/reader.h"

#include <cstring>
#include <system_error>

#include "connection/line_text.h"
#include "platform/clock.h"

EngineReader::EngineReader(int source, int fd, EngineLabel label, ProtocolLog& log, LineSink& sink)
    : source_(source), label_(std::move(label)), log_(log), sink_(sink), pipe_(fd) {}

EngineReader::~EngineReader() {
  RequestStop();
  Join();
}

bool EngineReader::Start() {
  if (!pipe_.IsValid()) return false;
  try {
    thread_ = std::thread([this] { Execute(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void EngineReader::RequestStop() { pipe_.RequestStop(); }

void EngineReader::Join() {
  if (thread_.joinable()) thread_.join();
}

void EngineReader::Deliver(char* line, uint32_t readTick, bool handle) {
  log_.Received(label_, line);
  if (handle && !pipe_.StopRequested()) sink_.HandleLine(source_, line, readTick);
}

void EngineReader::Execute() {
  char pending[kPendingBufferSize];
  int pendingLength = 0;
  // Inside a line longer than the buffer: its first 4095 bytes were handled
  // as a line; the pieces after them, up to its end, are only logged, so no
  // fragment from the middle of a line is ever taken for a move.
  bool insideLongLine = false;
  uint32_t readTick = TickCount();
  for (;;) {
    const int room = kPendingBufferSize - 1 - pendingLength;
    if (room == 0) {
      pending[pendingLength] = '\0';
      Deliver(pending, readTick, !insideLongLine);
      insideLongLine = true;
      pendingLength = 0;
      if (pipe_.StopRequested()) return;
      continue;
    }
    ReadResult result = pipe_.Read(pending + pendingLength, static_cast<size_t>(room));
    if (result.status == ReadStatus::Stopped) return;
    if (result.status != ReadStatus::Data) {
      // The engine has closed its output (or the read failed): nothing more
      // will come, so the reader waits for its stop instead of spinning.
      // An engine that stops answering loses on time, unless the sink ends
      // its game at once.
      if (!pipe_.StopRequested()) sink_.OutputEnded(source_);
      pipe_.WaitForStop();
      return;
    }
    // The mover is charged up to this moment: the line was read now.
    readTick = TickCount();
    // Zero bytes would cut the data short; they carry nothing for us.
    char* data = pending + pendingLength;
    int kept = 0;
    for (size_t i = 0; i < result.size; ++i)
      if (data[i] != '\0') data[kept++] = data[i];
    pendingLength += kept;
    pending[pendingLength] = '\0';

    char* cursor = pending;
    char* currentLine = pending;
    while (SplitLine(cursor)) {
      Deliver(currentLine, readTick, !insideLongLine);
      insideLongLine = false;
      if (pipe_.StopRequested()) return;
      currentLine = cursor;
    }
    pendingLength = static_cast<int>(std::strlen(currentLine));
    std::memmove(pending, currentLine, static_cast<size_t>(pendingLength) + 1);
  }
}
