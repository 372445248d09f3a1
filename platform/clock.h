#pragma once
// Millisecond tick count and sleeping.

#include <cstdint>

// Milliseconds of a steady clock as a wrapping 32-bit counter; take
// differences as unsigned.
uint32_t TickCount();

// Sleeps for a wait the program fixes (the second after an engine start,
// the seconds between unload checks). Tests may scale those waits through
// SetFixedWaitScale; the program itself never does.
void SleepFixedWait(int milliseconds);

// Percent of every fixed wait actually slept (100 = as given). Test hook.
void SetFixedWaitScale(int percent);

void SleepMilliseconds(int milliseconds);
