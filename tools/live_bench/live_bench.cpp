// Measures the live page's cost to a run and its speed to a viewer:
//  - the time a game thread spends in one feed call (a move and a thinking
//    line), with no viewer and with N viewers reading the event stream;
//  - the time from a move's feed call to its arrival at each viewer over a
//    loopback socket (median and 99th percentile), against the goal of
//    250 ms.
//
//   live-bench [--viewers N] [--moves N]
//
// Prints figures; never fails on one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/live_run.h"
#include "live/server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kFen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Each move's SAN is its number ("m123"); a viewer notes when it sees each.
struct Viewer {
  int fd = -1;
  std::vector<Clock::time_point> seen;
  std::thread thread;
};

void Read(Viewer& viewer, int moves) {
  std::string pending;
  char buffer[65536];
  const std::string last = "\"m" + std::to_string(moves) + "\"";
  for (;;) {
    const ssize_t got = ::recv(viewer.fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    const Clock::time_point now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(got));
    // Every "mN" is a move's SAN: a move event lists the moves since the
    // viewer's last read, and a full state (after falling behind) carries
    // them too; a move counts when it is first seen.
    std::size_t at = 0;
    while ((at = pending.find("\"m", at)) != std::string::npos) {
      at += 2;
      char* end = nullptr;
      const long number = std::strtol(pending.c_str() + at, &end, 10);
      if (end == pending.c_str() + at || *end != '"') continue;
      if (number >= 1 && number <= moves && viewer.seen[static_cast<std::size_t>(number)] == Clock::time_point{}) {
        viewer.seen[static_cast<std::size_t>(number)] = now;
      }
    }
    if (pending.find(last) != std::string::npos) return;
    const std::size_t keep = std::min<std::size_t>(pending.size(), 64);
    pending.erase(0, pending.size() - keep);
  }
}

struct Figures {
  double callMicros = 0;   // wall time of one move + one thinking call
  double cpuMicros = 0;    // the whole process's CPU per move, viewers' threads included
  std::vector<double> latencies;  // ms, every viewer's every move
};

Figures Run(int viewers, int moves) {
  live::LiveRun run;
  live::ServerLimits limits;
  limits.viewers = std::max(viewers, 1);
  live::LiveServer server(run, limits);
  const live::StartResult started = server.Start({"127.0.0.1", 0});
  if (!started.ok) {
    std::fprintf(stderr, "live-bench: %s\n", started.error.c_str());
    std::exit(1);
  }
  const int port = std::stoi(started.address.substr(started.address.rfind(':') + 1));
  run.GameStarted({1, "Alpha", "Beta", kFen, 60000, 60000, "60+0.5"});

  std::vector<Viewer> readers(static_cast<std::size_t>(viewers));
  for (Viewer& viewer : readers) {
    viewer.fd = Connect(port);
    viewer.seen.assign(static_cast<std::size_t>(moves) + 1, Clock::time_point{});
    viewer.thread = std::thread(Read, std::ref(viewer), moves);
  }
  server.WaitForViewers(viewers);

  std::vector<Clock::time_point> sent(static_cast<std::size_t>(moves) + 1);
  const double cpuBefore = CpuSeconds();
  double callSeconds = 0;
  for (int move = 1; move <= moves; ++move) {
    const Clock::time_point start = Clock::now();
    sent[static_cast<std::size_t>(move)] = start;
    run.Thinking({1, move % 2 ? live::Side::White : live::Side::Black, 20, false, 31, 123456789, 2500000,
                  "e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6 c3 O-O h3"});
    run.MovePlayed({1, "m" + std::to_string(move), "e7e5", kFen, 60000 - move, 60000,
                    move % 2 ? live::Side::White : live::Side::Black});
    callSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    // A move every millisecond: a busy run at high concurrency.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1));
  }
  Figures figures;
  for (Viewer& viewer : readers) viewer.thread.join();
  figures.cpuMicros = (CpuSeconds() - cpuBefore) * 1e6 / moves;
  figures.callMicros = callSeconds * 1e6 / moves;
  for (Viewer& viewer : readers) {
    for (int move = 1; move <= moves; ++move) {
      const Clock::time_point seen = viewer.seen[static_cast<std::size_t>(move)];
      if (seen == Clock::time_point{}) continue;  // never seen: counted below
      figures.latencies.push_back(
          std::chrono::duration<double, std::milli>(seen - sent[static_cast<std::size_t>(move)]).count());
    }
    ::close(viewer.fd);
  }
  server.Stop();
  return figures;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  int viewers = 20;
  int moves = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--viewers") == 0) viewers = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--moves") == 0) moves = std::atoi(argv[i + 1]);
  }
  viewers = std::clamp(viewers, 1, 32);
  moves = std::clamp(moves, 10, 1000000);

  const Figures alone = Run(0, moves);
  const Figures watched = Run(viewers, moves);
  std::printf("feed call (move + thinking), no viewer:      %.2f us wall, process CPU %.2f us per move\n",
              alone.callMicros, alone.cpuMicros);
  std::printf("feed call (move + thinking), %2d viewers:     %.2f us wall, process CPU %.2f us per move"
              " (viewers' threads included)\n",
              viewers, watched.callMicros, watched.cpuMicros);
  const double median = Percentile(watched.latencies, 0.5);
  const double p99 = Percentile(watched.latencies, 0.99);
  const std::size_t expected = static_cast<std::size_t>(viewers) * static_cast<std::size_t>(moves);
  std::printf("move to viewer over loopback, %d viewers:    median %.2f ms, 99th percentile %.2f ms, max %.2f ms"
              " (%zu of %zu arrivals)\n",
              viewers, median, p99, Percentile(watched.latencies, 1.0), watched.latencies.size(), expected);
  // A move that never arrived is a miss, not a fast one.
  const bool met = watched.latencies.size() == expected && p99 <= 250;
  std::printf("goal: every move reaches an open page within 250 ms: %s\n", met ? "met" : "NOT met");
  return 0;
}
