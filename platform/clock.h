#pragma once
// Millisecond tick count and sleeping.

#include <cstdint>

// Milliseconds of a steady clock as a wrapping 32-bit counter; take
// differences as unsigned, or as signed 32-bit when either side may be the
// later one.
uint32_t TickCount();

void SleepMilliseconds(int milliseconds);
