#pragma once
// Fuzz target "reader": both engines of a running match pour scripted bytes
// into the program's reader threads. reader_target.cpp describes the script.

#include <cstddef>
#include <cstdint>

namespace fuzz_reader {

// The running program the scripts play against: the main window with its
// controller and readers, both engine slots wired to pipes of this target,
// message boxes answered. Create one (after the QApplication, inside the
// working folder it may write its log and games into) before FuzzOne.
class HarnessScope {
 public:
  HarnessScope();
  ~HarnessScope();
  HarnessScope(const HarnessScope&) = delete;
  HarnessScope& operator=(const HarnessScope&) = delete;
};

// Plays one script against the program and checks what it did.
void FuzzOne(const uint8_t* data, size_t size);

// What the scripts so far brought about, for the run's summary.
struct Figures {
  uint64_t scripts = 0;
  uint64_t bytesSent = 0;      // by the two engines
  uint64_t movesPlayed = 0;    // moves the program accepted and relayed
  uint64_t gamesRecorded = 0;  // games written to the PGN file
  uint64_t illegalMoves = 0;   // "Illegal move" boxes shown
};
Figures CurrentFigures();

}  // namespace fuzz_reader
