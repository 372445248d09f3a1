#pragma once
// A score as an engine reports it with its move: centipawns, or a mate in
// so many moves, always from the point of view of the engine that moved.

#include <cstdint>

struct EngineScore {
  bool mate = false;
  // Centipawns; for a mate the moves to it: +5 mates in 5, -3 is mated in 3.
  int value = 0;

  static constexpr EngineScore Centipawns(int centipawns) { return {false, centipawns}; }
  static constexpr EngineScore MateIn(int moves) { return {true, moves}; }

  // The score as centipawns for comparisons: a mate lies beyond every
  // centipawn score an engine reports, the nearer mate the larger; a mate
  // in 0 is the mover mated.
  constexpr std::int64_t Ordered() const {
    if (!mate) return value;
    constexpr std::int64_t kMateScore = std::int64_t{1} << 40;
    return value > 0 ? kMateScore - value : -kMateScore - value;
  }
};
