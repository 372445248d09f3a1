#pragma once
// Runs a test program in a fresh working folder of its own, so that the
// files the program writes there (settings, log, games) never mix.

#include <cstdlib>
#include <string>
#include <unistd.h>

// Creates a new folder under /tmp, makes it the working directory and
// returns its path.
inline std::string EnterTempWorkingDir() {
  char pattern[] = "/tmp/quorvel-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir || chdir(dir) != 0) std::abort();
  return dir;
}
