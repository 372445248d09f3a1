#pragma once
// The entry of every fuzz target. A target is a function
//
//   void FuzzOne(const uint8_t* data, size_t size);
//
// in a namespace of its own. It hands any bytes to one reader of outside data
// (engine output, move texts, the settings, tournament and position files)
// and checks what must hold whatever the bytes are. A property that fails
// throws FuzzCheckFailure; memory faults are left to the sanitizers.
//
// The GoogleTest programs of this folder replay the saved corpus and run a
// seeded mutator on every target. For a coverage-guided run with clang's
// libFuzzer the same function is exported as LLVMFuzzerTestOneInput when
// QUORVEL_LIBFUZZER is defined; see CMakeLists.txt in this folder.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

class FuzzCheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text with everything but plain printable ASCII written as \xNN, cut to
// its first limit bytes, for failure messages.
inline std::string Printable(std::string_view text, std::size_t limit = std::string_view::npos) {
  std::string out;
  for (unsigned char c : text.substr(0, limit)) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

[[noreturn]] inline void FuzzFail(const char* file, int line, const std::string& what) {
  throw FuzzCheckFailure(std::string(file) + ":" + std::to_string(line) + ": " + what);
}

// Checks a property of the program's answer to the current input.
#define FUZZ_CHECK(condition, what)                                               \
  do {                                                                            \
    if (!(condition)) FuzzFail(__FILE__, __LINE__, std::string(#condition) + " -- " + (what)); \
  } while (0)

#ifdef QUORVEL_LIBFUZZER
// A failed property is a crash for libFuzzer, which then keeps the input.
#define QUORVEL_EXPORT_FUZZ_TARGET(function)                                \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    try {                                                                   \
      function(data, size);                                                 \
    } catch (const FuzzCheckFailure& failure) {                             \
      std::fprintf(stderr, "fuzz check failed: %s\n", failure.what());      \
      std::abort();                                                         \
    }                                                                       \
    return 0;                                                               \
  }
#else
#define QUORVEL_EXPORT_FUZZ_TARGET(function)
#endif
