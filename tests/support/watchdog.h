#pragma once
// Ends the whole test program when a test has not finished in time: a hang
// or a deadlock becomes a failure with a message instead of a stuck run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

class Watchdog {
 public:
  // Starts counting; what names the hanging thing in the message.
  Watchdog(std::string what, int seconds) : what_(std::move(what)) {
    thread_ = std::thread([this, seconds, future = done_.get_future()] {
      if (future.wait_for(std::chrono::seconds(seconds)) == std::future_status::timeout) {
        std::fprintf(stderr, "watchdog: %s hangs\n", what_.c_str());
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    done_.set_value();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::promise<void> done_;
  std::thread thread_;
};
