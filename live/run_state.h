#pragma once
// The run as its live page shows it: the games in progress with their
// positions, moves, clocks and the engines' latest thinking; the finished
// games with their records; the figures and their history for the chart.
// Each call of the feed changes it and yields the event that tells an open
// page the same change. Plain data, not thread-safe: LiveRun guards it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "live/feed_events.h"

namespace live {

using Clock = std::chrono::steady_clock;

// How much of a long run is kept, so that memory and the size of the state
// sent to a new page stay bounded however many games are played.
struct StateLimits {
  std::size_t finishedListed = 500;  // the latest finished games in the state
  std::size_t recordsKept = 2000;    // the latest games whose PGN can be fetched
  std::size_t historyPoints = 2000;  // chart points; beyond, every other old one goes
};

// One event for the page: its name and its JSON data.
struct PageEvent {
  std::string name;  // "start", "move", "think", "end", "figures"
  std::string data;
  int game = 0;      // the game it is about; 0 for "figures"
  // A "move" event lists its moves as "sans":[...], one SAN when it comes
  // from the feed; [sanBegin, sanEnd) is that SAN's JSON string in data, so
  // that the moves a viewer has not yet read can be sent as one event.
  std::size_t sanBegin = 0;
  std::size_t sanEnd = 0;
};

class RunState {
 public:
  explicit RunState(StateLimits limits = {});

  // Each applies one call of the feed at time now and returns the event for
  // the page; nothing when the call is ignored (a game that is unknown, or
  // started twice).
  std::optional<PageEvent> Apply(const StartedGame& game, Clock::time_point now);
  std::optional<PageEvent> Apply(const PlayedMove& move, Clock::time_point now);
  std::optional<PageEvent> Apply(const EngineThinking& thinking);
  std::optional<PageEvent> Apply(const EndedGame& game);
  std::optional<PageEvent> Apply(const RunFigures& figures);

  // The whole state as one JSON object, clocks as of now.
  std::string StateJson(Clock::time_point now) const;

  // The record of a finished game; nullptr when the game is unknown or its
  // record is no longer kept.
  const std::string* Record(int game) const;

  bool InProgress(int game) const { return games_.count(game) > 0; }
  std::size_t GamesInProgress() const { return games_.size(); }
  std::size_t HistorySize() const { return history_.size(); }

 private:
  struct Game {
    StartedGame start;
    std::string fen;
    std::vector<std::string> moves;  // SAN
    std::string lastMove;            // coordinates
    std::int64_t clockMs[2] = {0, 0};
    Side toMove = Side::White;
    Clock::time_point clockSince;    // when the clocks were last told
    std::optional<EngineThinking> thinking[2];
  };
  struct Finished {
    int game = 0;
    std::string white;
    std::string black;
    std::string result;
    std::string reason;
  };
  struct Point {
    int games = 0;
    double elo = 0;
    double eloError = 0;
    std::optional<double> llr;
  };

  void WriteGame(std::string& out, const Game& game, Clock::time_point now) const;
  void WriteFinished(std::string& out, const Finished& game) const;
  void WriteFigures(std::string& out, const RunFigures& figures) const;
  void WritePoint(std::string& out, const Point& point) const;
  void WriteThinking(std::string& out, const EngineThinking& thinking) const;

  StateLimits limits_;
  std::map<int, Game> games_;
  std::deque<Finished> finished_;  // the latest, oldest first
  int finishedTotal_ = 0;
  std::map<int, std::string> records_;
  std::deque<int> recordOrder_;    // the kept records' games, oldest first
  std::optional<RunFigures> figures_;
  std::vector<Point> history_;
};

}  // namespace live
