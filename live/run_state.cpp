/*
 * Keeps the run as its live page shows it and turns each feed call into the page event for that
 * change. Each Apply overload updates the games in progress, the finished list, the kept PGN
 * records or the figure history, then writes its event with the same Write helpers StateJson uses,
 * so an event and a fresh state describe a game alike. Clock times come from the caller's now:
 * moves stamp it, and StateJson measures clock age against its own now. Nothing here locks, so
 * calls must not overlap.
 */
#include "live/run_state.h"

#include <algorithm>
#include <cmath>

#include "live/json.h"

namespace live {
namespace {

int Index(Side side) { return side == Side::White ? 0 : 1; }
const char* Letter(Side side) { return side == Side::White ? "w" : "b"; }

// The side to move of a FEN; White when the field is missing or unclear.
Side SideToMove(const std::string& fen) {
  // The side is read from the field after the first space: "... b KQkq - 0 1" gives Black, while a
  // FEN with no space, or any other letter there, gives White.
  const auto space = fen.find(' ');
  return space != std::string::npos && fen.compare(space + 1, 1, "b") == 0 ? Side::Black : Side::White;
}

std::int64_t MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  // A span that would be negative is reported as 0.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

RunState::RunState(StateLimits limits) : limits_(limits) {
  // The limit is raised to at least 4 whatever is configured, so the halving in Apply(RunFigures)
  // always leaves a chart of a few points.
  limits_.historyPoints = std::max<std::size_t>(limits_.historyPoints, 4);
}

std::optional<PageEvent> RunState::Apply(const StartedGame& start, Clock::time_point now) {
  // A second start for a game in progress is ignored; once that game has ended it is erased, so
  // its number can start again.
  if (games_.count(start.game) > 0) return std::nullopt;
  Game& game = games_[start.game];
  game.start = start;
  game.fen = start.startFen;
  game.clockMs[0] = start.whiteClockMs;
  game.clockMs[1] = start.blackClockMs;
  game.toMove = SideToMove(start.startFen);
  // The clock age in WriteGame counts from here until the first move resets it.
  game.clockSince = now;
  PageEvent event{"start", {}, start.game};
  WriteGame(event.data, game, now);
  return event;
}

std::optional<PageEvent> RunState::Apply(const PlayedMove& move, Clock::time_point now) {
  const auto found = games_.find(move.game);
  if (found == games_.end()) return std::nullopt;
  Game& game = found->second;
  // ply below is the count of SANs after this push, e.g. 3 for the game's third move.
  game.moves.push_back(move.san);
  game.lastMove = move.coordinates;
  game.fen = move.fenAfter;
  game.clockMs[0] = move.whiteClockMs;
  game.clockMs[1] = move.blackClockMs;
  game.toMove = move.toMove;
  game.clockSince = now;

  // "ply" is the ply of the last SAN listed.
  PageEvent event{"move", {}, move.game};
  JsonWriter json(event.data);
  json.BeginObject()
      .Key("game").Int(move.game)
      .Key("ply").Int(static_cast<std::int64_t>(game.moves.size()))
      .Key("sans").BeginArray();
  // The offsets bracket this SAN's quoted JSON string inside data, so that LiveRun can splice
  // several moves into one "sans" array.
  event.sanBegin = event.data.size();
  json.String(move.san);
  event.sanEnd = event.data.size();
  json.EndArray()
      .Key("last").String(move.coordinates)
      .Key("fen").String(move.fenAfter)
      .Key("toMove").String(Letter(move.toMove))
      .Key("clock").BeginObject()
      .Key("w").Int(move.whiteClockMs)
      .Key("b").Int(move.blackClockMs)
      .Key("age").Int(0)
      .EndObject()
      .EndObject();
  return event;
}

std::optional<PageEvent> RunState::Apply(const EngineThinking& thinking) {
  const auto found = games_.find(thinking.game);
  if (found == games_.end()) return std::nullopt;
  // Only the latest thinking per side is kept; each call overwrites the last.
  found->second.thinking[Index(thinking.side)] = thinking;
  PageEvent event{"think", {}, thinking.game};
  WriteThinking(event.data, thinking);
  return event;
}

std::optional<PageEvent> RunState::Apply(const EndedGame& ended) {
  const auto found = games_.find(ended.game);
  // An end for a game not in progress is kept only when it names both players, since otherwise the
  // names come from its start; when found is the end, both names are set and found is never
  // dereferenced below.
  if (found == games_.end() && (ended.white.empty() || ended.black.empty())) return std::nullopt;
  Finished finished;
  finished.game = ended.game;
  finished.white = !ended.white.empty() ? ended.white : found->second.start.white;
  finished.black = !ended.black.empty() ? ended.black : found->second.start.black;
  finished.result = ended.result;
  finished.reason = ended.reason;
  // Erased only after the names were copied from its start.
  if (found != games_.end()) games_.erase(found);

  finished_.push_back(finished);
  ++finishedTotal_;
  while (finished_.size() > limits_.finishedListed) finished_.pop_front();
  if (!ended.pgn.empty() && limits_.recordsKept > 0) {
    // A second PGN for the same game replaces the text but keeps the game's place in the eviction
    // order; the oldest records go first once recordsKept is passed.
    if (records_.count(ended.game) == 0) recordOrder_.push_back(ended.game);
    records_[ended.game] = ended.pgn;
    while (recordOrder_.size() > limits_.recordsKept) {
      records_.erase(recordOrder_.front());
      recordOrder_.pop_front();
    }
  }

  PageEvent event{"end", {}, ended.game};
  WriteFinished(event.data, finished);
  return event;
}

// Figures are never ignored; llr is set only when the figures carry an SPRT.
std::optional<PageEvent> RunState::Apply(const RunFigures& figures) {
  figures_ = figures;
  Point point{figures.games, figures.elo, figures.eloError, std::nullopt};
  if (figures.sprt) point.llr = figures.sprt->llr;
  // A new point replaces one for the same number of games (a figure that
  // was told again), so the chart never goes back on itself.
  if (!history_.empty() && history_.back().games >= point.games) history_.pop_back();
  history_.push_back(point);
  // Example with a limit of 4: points at 10, 20, 30, 40, 50 games become 10, 30, 50, as even
  // indices are kept, the last index is skipped by the loop, then the latest is appended.
  if (history_.size() > limits_.historyPoints) {
    // Every other point goes, the latest stays: the chart keeps its shape
    // over the whole run at half the resolution.
    std::vector<Point> thinned;
    thinned.reserve(history_.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < history_.size(); i += 2) thinned.push_back(history_[i]);
    thinned.push_back(history_.back());
    history_ = std::move(thinned);
  }

  // The event has game 0 and data {"figures":…,"point":…}, with the helpers writing straight into
  // event.data between the writer's keys.
  PageEvent event{"figures", {}};
  JsonWriter json(event.data);
  json.BeginObject().Key("figures").Next();
  WriteFigures(event.data, figures);
  json.Key("point").Next();
  WritePoint(event.data, point);
  json.EndObject();
  return event;
}

std::string RunState::StateJson(Clock::time_point now) const {
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("games").BeginArray();
  // games_ is a map, so games come in ascending number order; finished games below come oldest
  // first.
  for (const auto& [number, game] : games_) {
    json.Next();
    WriteGame(out, game, now);
  }
  json.EndArray().Key("finished").BeginArray();
  for (const Finished& game : finished_) {
    json.Next();
    WriteFinished(out, game);
  }
  json.EndArray().Key("finishedTotal").Int(finishedTotal_).Key("figures").Next();
  // Before the first figures the value is null.
  if (figures_) {
    WriteFigures(out, *figures_);
  } else {
    out += "null";
  }
  json.Key("history").BeginArray();
  for (const Point& point : history_) {
    json.Next();
    WritePoint(out, point);
  }
  json.EndArray().EndObject();
  return out;
}

// The pointer refers into records_: a later end may overwrite that text or evict it altogether.
const std::string* RunState::Record(int game) const {
  const auto found = records_.find(game);
  return found == records_.end() ? nullptr : &found->second;
}

void RunState::WriteGame(std::string& out, const Game& game, Clock::time_point now) const {
  JsonWriter json(out);
  json.BeginObject()
      .Key("game").Int(game.start.game)
      .Key("white").String(game.start.white)
      .Key("black").String(game.start.black)
      .Key("tc").String(game.start.timeControl)
      .Key("startFen").String(game.start.startFen)
      .Key("fen").String(game.fen)
      .Key("moves").BeginArray();
  for (const std::string& san : game.moves) json.String(san);
  json.EndArray()
      .Key("last").String(game.lastMove)
      .Key("toMove").String(Letter(game.toMove))
      .Key("clock").BeginObject()
      .Key("w").Int(game.clockMs[0])
      .Key("b").Int(game.clockMs[1])
      .Key("age").Int(MillisecondsBetween(game.clockSince, now))
      .EndObject()
      .Key("thinking").BeginObject();
  for (const Side side : {Side::White, Side::Black}) {
    json.Key(Letter(side)).Next();
    if (const auto& thinking = game.thinking[Index(side)]) {
      WriteThinking(out, *thinking);
    } else {
      out += "null";
    }
  }
  json.EndObject().EndObject();
}

void RunState::WriteFinished(std::string& out, const Finished& game) const {
  JsonWriter json(out);
  json.BeginObject()
      .Key("game").Int(game.game)
      .Key("white").String(game.white)
      .Key("black").String(game.black)
      .Key("result").String(game.result)
      .Key("reason").String(game.reason)
      .Key("record").Bool(records_.count(game.game) > 0)
      .EndObject();
}

void RunState::WriteFigures(std::string& out, const RunFigures& figures) const {
  JsonWriter json(out);
  json.BeginObject()
      .Key("first").String(figures.first)
      .Key("second").String(figures.second)
      .Key("elo").NumberOrInfinity(figures.elo, 2, true)
      .Key("eloError").NumberOrInfinity(figures.eloError, 2, false)
      .Key("los").Number(figures.los, 1)
      .Key("paired").Bool(figures.paired)
      .Key("ptnml").BeginArray();
  for (const int count : figures.pentanomial) json.Int(count);
  json.EndArray()
      .Key("games").Int(figures.games)
      .Key("wins").Int(figures.wins)
      .Key("losses").Int(figures.losses)
      .Key("draws").Int(figures.draws)
      .Key("sprt");
  if (figures.sprt) {
    json.BeginObject()
        .Key("llr").Number(figures.sprt->llr, 2)
        .Key("lower").Number(figures.sprt->lowerBound, 2)
        .Key("upper").Number(figures.sprt->upperBound, 2)
        .Key("elo0").Number(figures.sprt->elo0, 2)
        .Key("elo1").Number(figures.sprt->elo1, 2)
        .EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
}

void RunState::WritePoint(std::string& out, const Point& point) const {
  // The chart draws only finite values: an infinite Elo or interval is a gap.
  const bool band = std::isfinite(point.elo) && std::isfinite(point.eloError);
  JsonWriter json(out);
  json.BeginObject()
      .Key("games").Int(point.games)
      .Key("elo").Number(point.elo, 2)
      .Key("low").Number(band ? point.elo - point.eloError : NAN, 2)
      .Key("high").Number(band ? point.elo + point.eloError : NAN, 2)
      .Key("llr");
  if (point.llr) {
    // The chart's llr keeps three decimals, one more than the figures' SPRT block.
    json.Number(*point.llr, 3);
  } else {
    json.Null();
  }
  json.EndObject();
}

void RunState::WriteThinking(std::string& out, const EngineThinking& thinking) const {
  JsonWriter json(out);
  json.BeginObject()
      .Key("game").Int(thinking.game)
      .Key("side").String(Letter(thinking.side))
      .Key("depth").Int(thinking.depth)
      .Key("mate").Bool(thinking.mate)
      .Key("score").Int(thinking.score)
      .Key("nodes").Int(thinking.nodes)
      .Key("nps").Int(thinking.nps)
      .Key("pv").String(thinking.pv)
      .EndObject();
}

}  // namespace live
