#pragma once
// The texts shown in the message area while no match runs, one picked at
// random every controller tick.

inline constexpr int kIdleMessageCount = 23;
extern const char* const IdleMessages[kIdleMessageCount];
