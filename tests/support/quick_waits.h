#pragma once
// The fixed waits around engine starts and ends, at a twentieth of their
// length, for tests that start real engine processes.

#include "connection/engine_process.h"

inline EngineWaits QuickWaits() {
  EngineWaits waits;
  waits.afterStartMs = 50;
  waits.unloadCheckMs = 50;
  waits.unloadChecks = 10;
  return waits;
}
