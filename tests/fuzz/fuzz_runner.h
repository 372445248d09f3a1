#pragma once
// Runs a fuzz target without libFuzzer: replays the saved corpus and feeds
// it inputs from a seeded generator and mutator for a bounded time.
//
// Bounds and seed come from the environment, so a longer local run needs no
// rebuild:
//   QUORVEL_FUZZ_SECONDS     seconds per target (default: each suite's own)
//   QUORVEL_FUZZ_ITERATIONS  inputs per target at most (default: no limit)
//   QUORVEL_FUZZ_SEED        the generator's seed (default: from the clock)
// A failing input is written to fuzz-failure-<target>-<hash>.bin in the
// working directory (a crash writes fuzz-crash-<target>.bin) and its path
// is printed, ready to be added to corpus/<target>/.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

using Random = std::mt19937_64;

struct Target {
  std::string name;  // the corpus folder's name
  std::function<void(const uint8_t*, size_t)> fuzzOne;
  // Makes a fresh input that follows the target's format; may be empty.
  std::function<std::string(Random&)> generate;
  // Tokens the mutator inserts, on top of line ends, blanks and odd bytes.
  std::vector<std::string> dictionary;
  std::size_t maxSize = 4096;  // inputs are cut to this size
};

struct CorpusEntry {
  std::string path;
  std::string bytes;
};

// The files of corpus/<folder>/ (folder may hold a sub-folder, as in
// "known-faults/position"), sorted by name; empty when there is none.
std::vector<CorpusEntry> LoadCorpus(const std::string& folder);

// Where failure files go; the working directory when never set. For test
// programs that move into a scratch folder of their own.
void SetFailureDirectory(const std::string& path);

// Runs one input. Returns an empty text when it passed; otherwise writes
// the input to a failure file and returns the failure with that file's path.
std::string RunInput(const Target& target, const std::string& input);

struct RandomRunReport {
  uint64_t seed = 0;
  uint64_t inputs = 0;
  double seconds = 0;
  std::vector<std::string> failures;  // at most a few; the run stops after them
};

// Generates and mutates inputs until the time or input bound; seeds are the
// corpus entries. defaultSeconds applies when QUORVEL_FUZZ_SECONDS is unset.
RandomRunReport RunRandom(const Target& target, const std::vector<CorpusEntry>& corpus, double defaultSeconds);

// One mutation round of the input (a few stacked edits).
std::string Mutate(const std::string& input, Random& random, const Target& target,
                   const std::vector<std::string>& pool);

// Helpers for the generators.
inline std::size_t Below(Random& random, std::size_t n) { return n == 0 ? 0 : random() % n; }
inline bool OneIn(Random& random, std::size_t n) { return Below(random, n) == 0; }
template <class T, std::size_t N>
const T& Pick(Random& random, const T (&items)[N]) {
  return items[Below(random, N)];
}
inline const std::string& Pick(Random& random, const std::vector<std::string>& items) {
  return items[Below(random, items.size())];
}

}  // namespace fuzz
