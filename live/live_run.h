#pragma once
// The live side of a run: the feed the runner's game threads call, and what
// the viewers of its page read. A call of the feed updates the state under a
// short lock, keeps the event in a bounded backlog and wakes the viewers; it
// never waits for a viewer, which reads on its own thread at its own pace.
// A viewer that falls further behind than the backlog gets the present
// state instead of the events it missed, so a slow viewer costs the run
// nothing and still sees the latest. The engines' thinking is not kept as
// events: a viewer gets the latest thinking of each side, however often it
// changed since the viewer last read, and the moves of one game it has not
// yet read come as one event that lists them, so that what a viewer costs
// grows with how often it reads, not with how fast the engines move.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live/feed_events.h"
#include "live/run_state.h"

namespace live {

struct LiveLimits {
  StateLimits state;
  // Events kept for viewers that are behind: a few of their reads' worth
  // in a busy run (tens of thousands of moves a second).
  std::size_t backlog = 8192;
  std::size_t batch = 256;     // events at most in one viewer read, a game's moves counted as one
  // A read made this long ago is what viewers at the same cursor get too,
  // and a viewer behind it reads up to it: viewers that read at the same
  // moments share one read instead of making one each.
  std::chrono::milliseconds shareFor{25};
};

// What a viewer reads: text in the event-stream format, and the cursor to
// read on from.
struct ViewerUpdate {
  std::string text;          // "event: ...\ndata: ...\n\n" blocks; empty when nothing is new
  std::uint64_t cursor = 0;
  bool fullState = false;    // text is the whole state, not events
  bool closed = false;       // the run's page is closed: stop reading
};

class LiveRun final : public Feed {
 public:
  explicit LiveRun(LiveLimits limits = {});

  // Feed: from any thread.
  void GameStarted(const StartedGame& game) override;
  void MovePlayed(const PlayedMove& move) override;
  void Thinking(const EngineThinking& thinking) override;
  void GameEnded(const EndedGame& game) override;
  void Figures(const RunFigures& figures) override;

  // The present state as one "state" event and the cursor that follows it:
  // what a viewer reads first, at every (re)connection.
  ViewerUpdate Subscribe();

  // What happened after cursor: waits up to wait for something new (or for
  // Wake or Close). A viewer whose cursor is older than the backlog gets
  // the present state. The text is built in storage (cleared first), so
  // that a viewer reading again and again keeps one allocation. Viewers
  // that read at the same moment share the read: it may end before the
  // latest change, which the next read brings.
  ViewerUpdate Next(std::uint64_t cursor, std::chrono::milliseconds wait, std::string storage = {});

  // The present state as JSON.
  std::string StateJson();

  // The record of a finished game, when it is kept.
  std::optional<std::string> Record(int game);

  // Makes every Next that waits return now (with nothing new).
  void Wake();

  // Ends the page: every Next returns closed from now on.
  void Close();

  // The number of feed calls applied (ignored ones not counted).
  std::uint64_t Sequence();

 private:
  struct Event {
    std::uint64_t sequence = 0;
    std::shared_ptr<const std::string> text;  // framed for the event stream
    int game = 0;
    // A move's SAN as a JSON string, and where it stands in text:
    // [sanBegin, sanEnd). Empty and 0 for other events.
    std::string san;
    std::size_t sanBegin = 0;
    std::size_t sanEnd = 0;
  };
  // The latest read: what came after from up to upTo, made at made.
  struct SharedRead {
    std::uint64_t from = 0;
    std::uint64_t upTo = 0;
    Clock::time_point made;
    std::shared_ptr<const std::string> text;
  };
  struct LatestThinking {
    std::uint64_t sequence = 0;
    std::shared_ptr<const std::string> text;
  };

  // Keeps event as the next one and wakes the viewers; the lock is held.
  void Publish(std::unique_lock<std::mutex>& lock, const std::optional<PageEvent>& event);
  ViewerUpdate StateUpdate();
  // Appends to text the events after cursor up to end (fewer when a batch
  // is full) and the thinking that changed among them; returns the cursor
  // to read on from. The lock is held.
  std::uint64_t ReadEvents(std::uint64_t cursor, std::uint64_t end, std::string& text) const;

  const LiveLimits limits_;
  std::mutex mutex_;
  std::condition_variable changed_;
  RunState state_;
  std::deque<Event> backlog_;
  std::uint64_t sequence_ = 0;      // of the latest change
  std::uint64_t dropped_ = 0;       // sequence of the latest event no longer kept
  std::map<std::pair<int, int>, LatestThinking> thinking_;  // by game and side
  SharedRead shared_;
  std::uint64_t wakes_ = 0;
  bool closed_ = false;
};

// One block of the event stream: "event: name\ndata: data\n\n".
std::string FrameEvent(const std::string& name, const std::string& data);

}  // namespace live
