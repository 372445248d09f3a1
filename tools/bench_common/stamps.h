#pragma once
// The fake engine's timestamp files (--timestamp-file) and what the
// benchmarks make of them. An engine appends "sent <ns> <move>" with the
// time just before it writes its move line and "received <ns> <move>" just
// after it has read a move of its opponent (CLOCK_MONOTONIC). Walking through a
// game's plies with the stamps of both engines gives, for every move, how
// long it took from one engine to the other and how long the mover thought.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct Stamp {
  bool sent = false;  // the engine wrote its move; otherwise it read the opponent's
  long long ns = 0;
  std::string move;
};

// Reads the stamps of the file at path, in order; false, with why in error,
// when it cannot be read or holds a line of another form.
[[nodiscard]] bool ReadStamps(const std::string& path, std::vector<Stamp>& stamps, std::string& error);

// Where a walk stands in one engine's stamps.
struct StampCursor {
  const std::vector<Stamp>* stamps = nullptr;
  std::size_t next = 0;

  bool AtEnd() const { return next >= stamps->size(); }
};

// One ply as the stamps show it.
struct PlyTiming {
  int ply = 0;                      // from 1
  std::optional<double> relayMs;    // the other engine's read minus the mover's write; none when not relayed
  std::optional<double> thoughtMs;  // the mover's write minus its read of the move it answered; none for the first move
};

// Walks plies plies of one game: the engine of firstMover writes its move,
// the other engine reads it, and so on; the last ply was passed on only
// when lastRelayed. Takes the stamps from the cursors, which end up past
// the game. False, with the ply and what is wrong in error, when the
// stamps do not show the game so (a move missing, another move arriving).
[[nodiscard]] bool WalkGame(StampCursor& firstMover, StampCursor& other, int plies, bool lastRelayed,
                            std::vector<PlyTiming>& timings, std::string& error);

// The spread of a set of values.
struct Figures {
  std::size_t count = 0;
  double median = 0;
  double p99 = 0;
  double min = 0;
  double max = 0;
};

// Median and 99th percentile (nearest rank), smallest and largest; all 0
// for no values.
Figures Summarize(std::vector<double> values);
