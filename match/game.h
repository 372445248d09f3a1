#pragma once
// One game between two running engines: the official position and record,
// both clocks, the phase, and the handling of every line the engines print.
//
// The engines' reader threads hand their lines to HandleLine. The reader of
// the engine on move checks and plays its move, charges its clock and
// relays the move to the other engine itself; what happened goes out as
// events (game_events.h), which never hold the move up. A game's end is
// claimed once, under the clock lock and only from Playing: by the rules
// after a move, by a resignation, a result claim, an illegal move, a loss
// on time, an adjudication or the client's stop. Whoever comes later
// changes nothing. Events leave in order from one place: started, moves
// and thinking, then exactly one ended, after which nothing is emitted.
//
// Locks: gameLock is held while one line is handled (and by a client while
// it sets a game up); clockLock is held while the clocks, the move start or
// the phase change, and never while anyone waits for another thread. Order:
// gameLock before clockLock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "connection/engine_process.h"
#include "connection/protocol.h"
#include "connection/reader.h"
#include "connection/time_control.h"
#include "match/adjudication.h"
#include "match/game_events.h"
#include "match/match_phase.h"
#include "match/outcome.h"
#include "platform/reentrant_lock.h"
#include "rules/fen.h"
#include "rules/game_record.h"
#include "rules/position.h"

inline constexpr int kResultTextSize = 128;  // 127 characters and the zero
inline constexpr int kMoveBufferSize = 128;  // a move text and its newline

// What the end of a game says: its result code and its reason in the
// game's words.
struct ClaimedResult {
  int code = kResultDraw;  // kResultWhiteWins, kResultBlackWins or kResultDraw
  char text[kResultTextSize] = {};
};

// Settings that hold for every game a Game object plays: what differs
// between the faces, as data.
struct GameOptions {
  // An illegal move waits in Reporting until ConfirmIllegalMove returns;
  // otherwise it ends the game at once.
  bool confirmIllegalMove = true;
  // An engine whose output ends loses at once ("White disconnects");
  // otherwise it loses on time, as any engine that stops answering.
  bool endOnDisconnect = false;
  // A result claim ("1-0", "0-1", "1/2-1/2") that the position does not
  // support loses the claimer's game; otherwise only a side's claim of its
  // own loss counts (as a resignation) and other claims change nothing.
  bool incorrectClaimsLose = false;
  // The words of the reason texts.
  ReasonWords words = ReasonWords::Window;
  // The rules the game is judged by: the window's own, or the FIDE Laws.
  RulesProfile profile = RulesProfile::Window;
  // Standard chess, or Chess960 (double Chess960 included): castling from
  // any arrangement, read from Shredder-FEN or X-FEN starts.
  Variant variant = Variant::Standard;
  // A look at the clock that finds the time of the side to move run out
  // leaves the decision to a line its engine read in time and is still
  // handling (maybe its move); otherwise whoever takes the clock lock first
  // decides.
  bool flagByReadTime = false;
  // Replay the principal variations of the engines' mate scores
  // (coordinate ones) and warn of those that do not hold, and of a move
  // that is not the first of its engine's last line.
  bool checkPvs = false;
  // The one processor both engines are bound to; -1: none, or several.
  // A reader that has relayed a move to an engine that thinks gives its
  // processor away at once to the engine it woke, unless the engines are
  // bound to another one.
  int engineProcessor = -1;
  // Patterns (ECMAScript) an engine's lines are matched against while it is
  // on move: each ply records the last line that matched each of them.
  std::vector<std::string> matchLines;
};

// How one game starts.
struct GameStart {
  bool firstIsWhite = true;      // the engine of slot 0 plays White
  TimeControl control[2];        // the time control of slot 0 and slot 1
  int marginMs[2] = {0, 0};      // how far the engine of each slot may overstep its time
  std::string startFen;          // empty: the initial position
  // Moves played from startFen before the engines' first (an opening
  // book's), in coordinate form; they are plies of the game's record.
  std::vector<std::string> bookMoves;
};

class Game : public LineSink {
 public:
  explicit Game(GameEvents& events, GameOptions options = {});
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // The engines of slots 0 and 1 and the dialects they speak. The channels
  // and protocols must stay valid while readers hand lines to this game.
  void SetEngines(const EngineChannel& first, Protocol& firstProtocol, const EngineChannel& second,
                  Protocol& secondProtocol);
  // The engine of one slot, between games (no reader hands this game a
  // line that could be a move meanwhile); the other slot's engine stays.
  void SetEngine(int slot, const EngineChannel& engine, Protocol& protocol);

  // Sets up a new game: the start position and the book's moves played
  // from it, both clocks full, the result empty, phase Playing, and emits
  // its start. With endOnDisconnect, an engine whose output has already
  // ended loses at once. A book move that is not legal ends the book there.
  // Hold gameLock, or run no reader.
  void Reset(const GameStart& start);

  // Sends the game's opening lines to both engines in slot order, then
  // tells the engine on move to move. Its clock runs from here. Hold
  // gameLock, or run no reader.
  void SendStart() {
    SendNewGame();
    SendGo();
  }
  // The two halves of SendStart, for a client that makes sure both engines
  // have taken the start before the first clock runs.
  void SendNewGame();
  void SendGo();

  // The side the engine in slot plays in the game set up last.
  Side SideOfSlot(int slot) const;

  // The protocol of the engine in slot; valid while set.
  Protocol& ProtocolOf(int slot) { return *protocols_[slot]; }
  const EngineChannel& ChannelOf(int slot) const { return engines_[slot]; }

  // What a look at the clock found.
  struct ClockReading {
    bool playing = false;   // a clock runs
    Side side = Side::White;
    uint32_t elapsedMs = 0;  // since the side to move's time began
    long long remainingMs = 0;
    bool flagged = false;    // this look declared the loss on time
  };
  // Brings the clock of the side to move up to now; when its time has run
  // out (beyond its margin) the side loses on time, if the game is still
  // Playing: the result is claimed and the engine on move gets the request
  // to move at once. Takes clockLock.
  ClockReading ClockTick(uint32_t now);

  // The tick count at which the side to move loses on time, for a client
  // that sleeps until then; meaningful while playing. While a move is
  // relayed, the earliest tick at which that can happen.
  uint32_t FlagTick();

  // Ends a game that is still Playing with outcome, then phase next
  // (GameOver, or Reporting while an illegal move waits), and emits the
  // end. False, and nothing changed, when the game has already ended.
  bool ClaimEnd(const Outcome& outcome, MatchPhase next = MatchPhase::GameOver);

  // Emits a warning, in order with the game's other events; nothing once
  // the game's end has gone out.
  void Warn(const WarningEvent& warning);

  // Stops the game for good: no end can be claimed any more, lines are no
  // longer handled, and the phase becomes next. A game that had not ended
  // emits its end as stopped. Takes clockLock.
  void Abandon(MatchPhase next);

  // Sets the phase outside a running game (the window's match steps).
  void SetPhase(MatchPhase next) { phase.store(next); }

  // Lines are handled in every phase but GameOver and StartNext.
  bool WantsLines() const;

  // LineSink: the engines' lines, and the end of an engine's output.
  void HandleLine(int source, char* line, uint32_t readTick) override;
  void OutputEnded(int source) override;

  // True once the engine in slot has closed its output, since SetEngines.
  bool OutputHasEnded(int slot) const { return outputEnded_[slot].load(); }

  // The number of changes so far that matter to a watch of the clock: the
  // game's start, its end or stop, and a move after which the side to move
  // could run out of time before the watch looks again by itself.
  uint64_t ChangeCount();
  // Waits until the number of changes differs from seen, or until tick
  // count `until` has passed, whichever comes first; true for a change.
  // For a client that watches the clock from a thread of its own: it takes
  // the count before it works out until (FlagTick), so a change in between
  // is not missed. A move that leaves the flag at or after until does not
  // wake it: it sees that move when it looks at until.
  bool WaitForChange(uint64_t seen, uint32_t until);

  // The result and how the game ended; read them once the phase has left
  // Playing.
  const ClaimedResult& Result() const { return result_; }
  const Outcome& EndOutcome() const { return outcome_; }
  // The game record; read it while no reader handles lines or once the
  // game has ended.
  const Position& CurrentPosition() const { return position_; }
  const GameHistory& History() const { return history_; }
  // The plies played so far; takes gameLock, so any thread may ask while
  // the readers run.
  int PlayedPlies() {
    std::lock_guard<ReentrantLock> hold(gameLock);
    return history_.plyCount;
  }
  const std::vector<PlyRecord>& Plies() const { return plies_; }
  const std::vector<std::string>& CoordinateMoves() const { return coordinates_; }
  const GameStart& Start() const { return start_; }
  const GameOptions& Options() const { return options_; }
  int ClockMs(Side side) const { return clock_[static_cast<int>(side)].load(); }

  // Adjudicates the games from the next Reset on; nullptr for none. The
  // adjudicator must outlive the games it watches.
  void SetAdjudicator(Adjudicator* adjudicator) { adjudicator_ = adjudicator; }

  // The points of a line's handling where a test can hold a reader.
  enum class HookPoint {
    LinePhaseChecked,   // a line (no control line) found the game taking lines; its sync is looked at next; no lock held
    ResignationSeen,    // a resignation or result claim is about to claim the end; no clock lock held
    BeforeClockLock,    // a move line is about to be checked against the clock
    IllegalMoveLogged,  // an illegal move is logged, its end not yet claimed; both locks held
    MovePlayed,         // the move is played and charged; both locks held
    BeforeRelay,        // the move is about to be relayed; no clock lock held
    AfterRelay,         // the move is relayed, its event not yet emitted; no clock lock held
    WatchSleeps,        // a watch of the clock is about to sleep (its own thread); no game call allowed
  };
  // Test hook: runs on the reader's thread at each HookPoint (WatchSleeps:
  // on the watch's thread); any thread may set it. The program never does.
  void SetTestHook(std::function<void(HookPoint)> hook) {
    std::lock_guard<std::mutex> hold(hookMutex_);
    hasHook_ = static_cast<bool>(hook);
    testHook_ = std::move(hook);
  }

  std::atomic<MatchPhase> phase{MatchPhase::Idle};
  ReentrantLock gameLock;
  ReentrantLock clockLock;

 private:
  int SlotOfSide(Side side) const;
  Side SideToMove() const { return position_.sideToMove == 0 ? Side::White : Side::Black; }
  // Milliseconds since the clock of the side to move began, never negative.
  uint32_t ElapsedAt(uint32_t now) const;
  SearchRequest RequestFor(Side mover, const std::string* lastMoveSan = nullptr,
                           const std::string* lastMoveXboard = nullptr) const;
  // Wakes every watch of the clock.
  void Notify();
  // After a move: wakes the watch only when the side to move can run out
  // of time (at flagTick) before the watch looks again by itself.
  void NotifyMove(uint32_t flagTick);
  void Hook(HookPoint point) const {
    // Without a hook, as in the program, one atomic load is all it costs.
    if (!hasHook_.load()) return;
    std::function<void(HookPoint)> hook;
    {
      std::lock_guard<std::mutex> hold(hookMutex_);
      hook = testHook_;
    }
    if (hook) hook(point);
  }
  // True, and the watches woken once the line is handled, while the engine
  // of side has a line in hand that it read before its time ran out: that
  // line (maybe its move) decides, not who gets the clock lock first. Hold
  // clockLock.
  bool DeferFlagLocked(Side side);
  // True while an end can still be claimed; hold clockLock.
  bool ClaimableLocked() const { return phase.load() == MatchPhase::Playing && !abandoned_.load(); }

  void HandleResignation(Side speaker, bool onMove);
  void HandleClaim(Side speaker, int claimedCode);
  void HandleMove(Side mover, const std::string& text, const std::string& ponderMove, uint32_t readTick);
  // The event of the move just played by mover; the game's lock is held.
  // The mover's clock is read here: nothing changes it between the move's
  // charge and its event (the opponent is on move).
  MoveEvent Shown(Side mover, const std::string& coordinates, uint32_t elapsedMs) const;
  void HandleThinking(Side speaker, const EngineLine& line, const char* text, uint32_t readTick);
  // Keeps line as the latest match of each watched pattern it matches.
  void MatchLine(const char* line);
  // The details of a warning about the game so far: the engine's line, the
  // game's start and its moves.
  std::vector<std::string> WarningDetails(const std::string& engineLine) const;
  // Claims the loss on time of side; hold clockLock.
  bool FlagLocked(Side side);
  // Sets the mover's clock after its move: increment and new sessions.
  void ChargeSession(Side mover);
  bool ClaimLocked(const Outcome& outcome, MatchPhase next);
  // Runs send (which calls one of events_'s functions) unless the game's
  // end has already gone out; ending marks it as the end.
  template <typename Send>
  void EmitEvent(Send send, bool ending = false) {
    std::lock_guard<std::mutex> hold(eventMutex_);
    if (endEmitted_) return;
    endEmitted_ = ending;
    send();
  }

  GameEvents& events_;
  const GameOptions options_;
  EngineChannel engines_[2];
  Protocol* protocols_[2] = {nullptr, nullptr};
  Adjudicator* adjudicator_ = nullptr;
  mutable std::mutex hookMutex_;
  std::function<void(HookPoint)> testHook_;
  std::atomic<bool> hasHook_{false};

  GameStart start_;
  Position position_;
  GameHistory history_;
  std::vector<PlyRecord> plies_;
  std::vector<std::string> coordinates_;
  ClaimedResult result_;
  Outcome outcome_;

  std::atomic<int> clock_[2];               // ms left at the start of each side's move
  std::atomic<uint32_t> moveStartTick_{0};  // when the clock of the side to move began
  // True while a move is being relayed: no clock runs then, so the engine
  // that has not yet been told of the move cannot lose on time.
  bool relaying_ = false;
  // The engine on move has been asked to move: before that, a move or a
  // thinking line is left over from an earlier game of a kept engine.
  std::atomic<bool> goSent_{false};
  // Whether the events' consumer wants move and thinking events: asked as
  // each game is set up, and read by the readers, one of which may still be
  // handling a line of the game before.
  std::atomic<bool> movesWatched_{true};
  std::atomic<bool> thinkingWatched_{true};
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> outputEnded_[2] = {false, false};
  // A line of the engine in each slot that its reader has read (at
  // pendingTick_) and is still handling; a look at the clock that put off
  // a flag for it is owed a wake-up.
  std::atomic<bool> pending_[2] = {false, false};
  std::atomic<uint32_t> pendingTick_[2] = {0, 0};
  std::atomic<bool> flagDeferred_{false};
  int movesInSession_[2] = {0, 0};
  // The mover's last thinking line since its move began, and its text when
  // the PVs are checked.
  bool haveThinking_ = false;
  EngineThinking lastThinking_;
  bool lastPvCoordinates_ = false;
  std::string lastThinkingText_;
  // The watched patterns, and the mover's latest line matching each since
  // its move began.
  std::vector<std::regex> matchers_;
  std::vector<std::string> matches_;

  // Orders the events; once the end is out, nothing more goes.
  std::mutex eventMutex_;
  bool endEmitted_ = false;

  // The watches of the clock: the changes that wake them, how many sleep,
  // and until when, known while just one sleeps since it started to.
  std::mutex changeMutex_;
  std::condition_variable change_;
  uint64_t changes_ = 0;
  int watches_ = 0;
  bool watchUntilKnown_ = false;
  uint32_t watchUntil_ = 0;
};
