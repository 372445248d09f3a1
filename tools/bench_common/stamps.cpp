#include "tools/bench_common/stamps.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

bool ReadStamps(const std::string& path, std::vector<Stamp>& stamps, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  stamps.clear();
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, move, rest;
    long long ns = 0;
    if (!(words >> kind >> ns >> move) || (words >> rest) || (kind != "sent" && kind != "received")) {
      error = "unexpected line in " + path + ": " + line;
      return false;
    }
    stamps.push_back({kind == "sent", ns, move});
  }
  return true;
}

bool WalkGame(StampCursor& firstMover, StampCursor& other, int plies, bool lastRelayed,
              std::vector<PlyTiming>& timings, std::string& error) {
  StampCursor* engines[2] = {&firstMover, &other};
  std::optional<long long> lastReceived[2];
  for (int ply = 1; ply <= plies; ++ply) {
    StampCursor& mover = *engines[(ply - 1) % 2];
    StampCursor& waiting = *engines[ply % 2];
    const int moverIndex = (ply - 1) % 2;
    if (mover.AtEnd() || !(*mover.stamps)[mover.next].sent) {
      error = "ply " + std::to_string(ply) + ": the mover's stamps do not show its move";
      return false;
    }
    const Stamp& sent = (*mover.stamps)[mover.next++];
    PlyTiming timing;
    timing.ply = ply;
    if (lastReceived[moverIndex]) timing.thoughtMs = static_cast<double>(sent.ns - *lastReceived[moverIndex]) / 1e6;
    if (ply < plies || lastRelayed) {
      if (waiting.AtEnd() || (*waiting.stamps)[waiting.next].sent) {
        error = "ply " + std::to_string(ply) + ": the other engine's stamps do not show the move arriving";
        return false;
      }
      const Stamp& received = (*waiting.stamps)[waiting.next++];
      if (received.move != sent.move) {
        error = "ply " + std::to_string(ply) + ": \"" + sent.move + "\" was sent but \"" + received.move +
                "\" arrived";
        return false;
      }
      timing.relayMs = static_cast<double>(received.ns - sent.ns) / 1e6;
      lastReceived[1 - moverIndex] = received.ns;
    }
    timings.push_back(timing);
  }
  return true;
}

Figures Summarize(std::vector<double> values) {
  Figures figures;
  if (values.empty()) return figures;
  std::sort(values.begin(), values.end());
  auto percentile = [&](double percent) {
    const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
  };
  figures.count = values.size();
  figures.median = percentile(50);
  figures.p99 = percentile(99);
  figures.min = values.front();
  figures.max = values.back();
  return figures;
}
