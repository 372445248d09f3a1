#include "live/live_run.h"

#include <algorithm>
#include <string_view>

namespace live {

namespace {

// What comes before an event's name and before its data.
constexpr std::string_view kNameLead = "event: ";
constexpr std::string_view kDataLead = "\ndata: ";

}  // namespace

std::string FrameEvent(const std::string& name, const std::string& data) {
  std::string text;
  text.reserve(name.size() + data.size() + 16);
  text += kNameLead;
  text += name;
  text += kDataLead;
  text += data;
  text += "\n\n";
  return text;
}

LiveRun::LiveRun(LiveLimits limits) : limits_(limits), state_(limits.state) {}

void LiveRun::Publish(std::unique_lock<std::mutex>& lock, const std::optional<PageEvent>& event) {
  if (!event) return;
  ++sequence_;
  Event kept;
  kept.sequence = sequence_;
  kept.text = std::make_shared<const std::string>(FrameEvent(event->name, event->data));
  kept.game = event->game;
  if (event->sanEnd > event->sanBegin) {
    const std::size_t offset = kNameLead.size() + event->name.size() + kDataLead.size();
    kept.sanBegin = offset + event->sanBegin;
    kept.sanEnd = offset + event->sanEnd;
    kept.san = event->data.substr(event->sanBegin, event->sanEnd - event->sanBegin);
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

ViewerUpdate LiveRun::Next(std::uint64_t cursor, std::chrono::milliseconds wait, std::string storage) {
  ViewerUpdate update;
  storage.clear();
  update.text = std::move(storage);
  std::unique_lock lock(mutex_);
  const std::uint64_t wakes = wakes_;
  changed_.wait_for(lock, wait, [&] { return closed_ || sequence_ > cursor || wakes_ != wakes; });
  if (closed_) {
    update.closed = true;
    update.cursor = cursor;
    return update;
  }
  if (cursor < dropped_) return StateUpdate();

  // Viewers wake together, so the first of them reads for all: the others
  // at its cursor take its text, and one behind it reads up to where it
  // ended, which puts it at the same cursor for the next read. The text is
  // made under the lock so that the viewers waiting for it find it made.
  const Clock::time_point now = Clock::now();
  const bool fresh = shared_.text != nullptr && now - shared_.made < limits_.shareFor;
  if (fresh && shared_.from == cursor) {
    update.text.assign(*shared_.text);
    update.cursor = shared_.upTo;
    return update;
  }
  // A read behind the shared one leaves it for the viewers still to come.
  const bool behind = fresh && cursor < shared_.upTo;
  update.cursor = ReadEvents(cursor, behind ? shared_.upTo : sequence_, update.text);
  if (!behind && update.cursor > cursor)
    shared_ = {cursor, update.cursor, now, std::make_shared<const std::string>(update.text)};
  return update;
}

std::uint64_t LiveRun::ReadEvents(std::uint64_t cursor, std::uint64_t end, std::string& text) const {
  // What goes out, in order: an event's text, or a run of moves of one game
  // (no start or end of it between them) as the last move's event with the
  // SANs of all of them. A game is only ever started before its moves and
  // ended after them, and games are independent, so the page sees every
  // game's changes in order. A move adds only its SAN, kept beside it, so
  // that a read costs little per move however many the engines made.
  struct Piece {
    const std::string* text = nullptr;
    std::string sans;          // a run: the SANs' JSON strings, comma-separated
    std::size_t sanBegin = 0;  // a run: the last move's SAN in text
    std::size_t sanEnd = 0;
  };
  struct Run {
    int game;
    const Event* last;  // its last move so far
    std::size_t piece;  // its place in pieces
  };
  std::vector<Piece> pieces;
  std::vector<Run> runs;  // the runs still open
  // A run's event is the last move's, with the SANs in between.
  const auto close = [&pieces](const Run& run) {
    Piece& piece = pieces[run.piece];
    piece.text = run.last->text.get();
    piece.sanBegin = run.last->sanBegin;
    piece.sanEnd = run.last->sanEnd;
  };
  // At most a batch of events, a game's run of moves counted once.
  std::uint64_t upTo = end;
  std::size_t taken = 0;
  const auto first = std::upper_bound(backlog_.begin(), backlog_.end(), cursor,
                                      [](std::uint64_t value, const Event& event) { return value < event.sequence; });
  for (auto event = first; event != backlog_.end() && event->sequence <= end; ++event) {
    const bool move = !event->san.empty();
    std::size_t run = 0;
    while (run < runs.size() && runs[run].game != event->game) ++run;
    if (move && run < runs.size()) {
      Piece& piece = pieces[runs[run].piece];
      piece.sans += ',';
      piece.sans += event->san;
      runs[run].last = &*event;
      continue;
    }
    if (taken == limits_.batch) {
      upTo = event->sequence - 1;
      break;
    }
    ++taken;
    if (move) {
      runs.push_back({event->game, &*event, pieces.size()});
      pieces.emplace_back().sans = event->san;
      continue;
    }
    if (run < runs.size()) {
      close(runs[run]);
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(run));
    }
    pieces.emplace_back().text = event->text.get();
  }
  for (const Run& run : runs) close(run);

  // The thinking that changed up to the last event read.
  std::vector<const std::string*> thinking;
  for (const auto& [key, latest] : thinking_) {
    if (latest.sequence > cursor && latest.sequence <= upTo) thinking.push_back(latest.text.get());
  }
  std::size_t size = 0;
  for (const Piece& piece : pieces)
    size += piece.text->size() + (piece.sanEnd == 0 ? 0 : piece.sans.size() - (piece.sanEnd - piece.sanBegin));
  for (const std::string* latest : thinking) size += latest->size();
  text.reserve(size);
  for (const Piece& piece : pieces) {
    if (piece.sanEnd == 0) {
      text += *piece.text;
      continue;
    }
    text.append(*piece.text, 0, piece.sanBegin);
    text += piece.sans;
    text.append(*piece.text, piece.sanEnd, std::string::npos);
  }
  for (const std::string* latest : thinking) text += *latest;
  return std::max(cursor, upTo);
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
