#pragma once
// Serves a run's live page over HTTP on threads of its own: the page and
// its files from memory, the present state as JSON at /state, the changes
// as server-sent events at /events (the whole state first, at every
// (re)connection), and each kept game record at /game/N.pgn.
//
// Safe by default: only these fixed routes (no part of a request becomes a
// file path), GET only (other methods get 405), a request head bounded in
// bytes, lines and time, a request with a body refused, a bounded number of
// viewers (the next one gets 503) and of connections waiting to be served
// (the next one gets 503 at once), and on a loopback address only requests
// that name a loopback host (a page of another site cannot read this one
// through a name that points here). Viewers read on the server's threads;
// the run's feed never waits for them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "live/address.h"
#include "live/live_run.h"

namespace live {

struct ServerLimits {
  int viewers = 32;               // event streams open at once
  int workers = 8;                // threads for everything else (beyond those of the viewers)
  int waiting = 64;               // accepted connections waiting for a thread
  std::size_t headBytes = 16384;  // request line and headers
  int headerLines = 100;          // header lines of one request
  std::chrono::milliseconds headTime{10000};   // to send a whole request head
  std::chrono::milliseconds ioTime{5000};      // for one read or write to progress
  std::chrono::milliseconds keepAlive{2000};   // an idle connection is kept
  std::chrono::milliseconds gather{100};       // a stream is written at most this often, so
                                               // that fast moves travel together; a move
                                               // still reaches the page within a quarter second
  std::chrono::milliseconds heartbeat{15000};  // a comment on a quiet stream
  std::chrono::milliseconds hangupCheck{500};  // a quiet stream looks for its viewer's hang-up
};

// Success with the address bound, or the reason of a failure.
struct StartResult {
  bool ok = false;
  std::string address;  // "127.0.0.1:8080": the port actually bound
  std::string error;
};

class LiveServer {
 public:
  // Serves run, which must outlive the server.
  LiveServer(LiveRun& run, ServerLimits limits = {});
  ~LiveServer();  // stops
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Binds address and serves until Stop. Call once.
  StartResult Start(const ListenAddress& address);

  // Closes the listening socket and every connection, and waits for the
  // server's threads to end. The run goes on without viewers.
  void Stop();

  // Event streams open now.
  int Viewers();

  // Blocks until exactly count event streams are open (for tests, which
  // wait for a viewer to arrive or to be gone).
  void WaitForViewers(int count);

 private:
  class Http;
  friend class Http;
  bool AddViewer();
  void RemoveViewer();

  LiveRun& run_;
  const ServerLimits limits_;
  std::unique_ptr<Http> http_;
  std::thread listener_;
  std::mutex mutex_;
  std::condition_variable viewersChanged_;
  int viewers_ = 0;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace live
