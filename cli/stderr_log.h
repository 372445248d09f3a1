#pragma once
// The runner's -debug log: every protocol line on standard error, with the
// time since the run began and the engine's name, one whole line per write.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "connection/protocol_log.h"

class StderrProtocolLog : public ProtocolLog {
 public:
  explicit StderrProtocolLog(std::FILE* err) : err_(err), start_(std::chrono::steady_clock::now()) {}

  void Sent(const EngineLabel& engine, std::string_view line) override {
    // The line comes with its newline.
    Write(engine.name + " <-- " + std::string(line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0))));
  }
  void Received(const EngineLabel& engine, std::string_view line) override {
    Write(engine.name + " --> " + std::string(line));
  }
  void Note(std::string_view text) override {
    Write(std::string(text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0))));
  }

 private:
  void Write(const std::string& entry) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(elapsed / 1000),
                  static_cast<long long>(elapsed % 1000));
    std::string text = stamp + entry;
    // Engine text is data: a control character cannot break the line.
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';
    text += '\n';
    std::lock_guard<std::mutex> hold(mutex_);
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
  }

  std::FILE* err_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
};
