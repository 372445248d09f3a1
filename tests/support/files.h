#pragma once
// Small file helpers for the tests.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The whole content of the file at path, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The fake engine built beside the tests.
inline std::string FakeEnginePath() { return std::string(std::getenv("QUORVEL_BUILD_DIR")) + "/fake-engine"; }
