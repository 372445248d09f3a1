#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<int> fixedWaitPercent{100};
}

uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SleepFixedWait(int milliseconds) {
  SleepMilliseconds(static_cast<int>(static_cast<long long>(milliseconds) * fixedWaitPercent.load() / 100));
}

void SetFixedWaitScale(int percent) { fixedWaitPercent.store(percent < 0 ? 0 : percent); }
