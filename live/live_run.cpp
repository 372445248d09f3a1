#include "live/live_run.h"

#include <algorithm>

namespace live {

std::string FrameEvent(const std::string& name, const std::string& data) {
  std::string text;
  text.reserve(name.size() + data.size() + 16);
  text += "event: ";
  text += name;
  text += "\ndata: ";
  text += data;
  text += "\n\n";
  return text;
}

LiveRun::LiveRun(LiveLimits limits) : limits_(limits), state_(limits.state) {}

void LiveRun::Publish(std::unique_lock<std::mutex>& lock, const std::optional<PageEvent>& event) {
  if (!event) return;
  ++sequence_;
  Event kept{sequence_, std::make_shared<const std::string>(FrameEvent(event->name, event->data)), event->game};
  if (event->sanEnd > event->sanBegin) {
    // FrameEvent puts "event: NAME\ndata: " before the data.
    const std::size_t offset = 14 + event->name.size();
    kept.sanBegin = offset + event->sanBegin;
    kept.sanEnd = offset + event->sanEnd;
  }
  backlog_.push_back(std::move(kept));
  while (backlog_.size() > std::max<std::size_t>(limits_.backlog, 1)) {
    dropped_ = backlog_.front().sequence;
    backlog_.pop_front();
  }
  lock.unlock();
  changed_.notify_all();
}

void LiveRun::GameStarted(const StartedGame& game) {
  std::unique_lock lock(mutex_);
  Publish(lock, state_.Apply(game, Clock::now()));
}

void LiveRun::MovePlayed(const PlayedMove& move) {
  std::unique_lock lock(mutex_);
  Publish(lock, state_.Apply(move, Clock::now()));
}

void LiveRun::Thinking(const EngineThinking& thinking) {
  std::unique_lock lock(mutex_);
  const auto event = state_.Apply(thinking);
  if (!event) return;
  ++sequence_;
  thinking_[{thinking.game, thinking.side == Side::White ? 0 : 1}] =
      LatestThinking{sequence_, std::make_shared<const std::string>(FrameEvent(event->name, event->data))};
  lock.unlock();
  changed_.notify_all();
}

void LiveRun::GameEnded(const EndedGame& game) {
  std::unique_lock lock(mutex_);
  const auto event = state_.Apply(game);
  if (event) {
    thinking_.erase({game.game, 0});
    thinking_.erase({game.game, 1});
  }
  Publish(lock, event);
}

void LiveRun::Figures(const RunFigures& figures) {
  std::unique_lock lock(mutex_);
  Publish(lock, state_.Apply(figures));
}

ViewerUpdate LiveRun::StateUpdate() {
  ViewerUpdate update;
  update.text = FrameEvent("state", state_.StateJson(Clock::now()));
  update.cursor = sequence_;
  update.fullState = true;
  update.closed = closed_;
  return update;
}

ViewerUpdate LiveRun::Subscribe() {
  std::lock_guard lock(mutex_);
  return StateUpdate();
}

void LiveRun::AppendEvents(std::string& out, const std::vector<Event>& events) {
  // Each run of moves of one game becomes one event at the place of its
  // first move: the last move's event with the SANs of all of them. A game
  // is only ever started before its moves and ended after them, and games
  // are independent, so the page sees every game's changes in order.
  std::vector<std::vector<const Event*>> runs;
  std::map<int, std::size_t> openRun;  // game -> its run of moves in runs
  std::vector<std::pair<const Event*, std::size_t>> order;  // an event, or a run (event null)
  for (const Event& event : events) {
    if (event.sanEnd > event.sanBegin) {
      const auto found = openRun.find(event.game);
      if (found != openRun.end()) {
        runs[found->second].push_back(&event);
        continue;
      }
      openRun[event.game] = runs.size();
      order.emplace_back(nullptr, runs.size());
      runs.push_back({&event});
      continue;
    }
    openRun.erase(event.game);
    order.emplace_back(&event, 0);
  }

  for (const auto& [event, run] : order) {
    if (event != nullptr) {
      out += *event->text;
      continue;
    }
    const auto& moves = runs[run];
    const Event& last = *moves.back();
    out.append(*last.text, 0, last.sanBegin);
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (i > 0) out += ',';
      out.append(*moves[i]->text, moves[i]->sanBegin, moves[i]->sanEnd - moves[i]->sanBegin);
    }
    out.append(*last.text, last.sanEnd, std::string::npos);
  }
}

ViewerUpdate LiveRun::Next(std::uint64_t cursor, std::chrono::milliseconds wait) {
  std::vector<std::shared_ptr<const std::string>> texts;
  std::vector<Event> events;
  ViewerUpdate update;
  {
    std::unique_lock lock(mutex_);
    const std::uint64_t wakes = wakes_;
    changed_.wait_for(lock, wait, [&] { return closed_ || sequence_ > cursor || wakes_ != wakes; });
    if (closed_) {
      update.closed = true;
      update.cursor = cursor;
      return update;
    }
    if (cursor < dropped_) return StateUpdate();

    // The events after cursor, at most a batch of them; the thinking that
    // changed up to the last of those.
    std::uint64_t upTo = sequence_;
    std::size_t taken = 0;
    const auto first = std::upper_bound(backlog_.begin(), backlog_.end(), cursor,
                                        [](std::uint64_t value, const Event& event) { return value < event.sequence; });
    for (auto event = first; event != backlog_.end(); ++event) {
      if (taken == limits_.batch) {
        upTo = event->sequence - 1;
        break;
      }
      events.push_back(*event);
      ++taken;
    }
    for (const auto& [key, latest] : thinking_) {
      if (latest.sequence > cursor && latest.sequence <= upTo) texts.push_back(latest.text);
    }
    update.cursor = std::max(cursor, upTo);
  }
  AppendEvents(update.text, events);
  for (const auto& text : texts) update.text += *text;
  return update;
}

std::string LiveRun::StateJson() {
  std::lock_guard lock(mutex_);
  return state_.StateJson(Clock::now());
}

std::optional<std::string> LiveRun::Record(int game) {
  std::lock_guard lock(mutex_);
  const std::string* record = state_.Record(game);
  if (record == nullptr) return std::nullopt;
  return *record;
}

void LiveRun::Wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  changed_.notify_all();
}

void LiveRun::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::uint64_t LiveRun::Sequence() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

}  // namespace live
