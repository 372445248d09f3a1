#include "match/game.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "match/pv_check.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/touched_room.h"
#include "rules/fen.h"
#include "rules/move_text.h"

namespace {

// The plies a game has room for at its start, before its record must grow.
constexpr std::size_t kPliesRoom = 512;

// An engine whose last move took at least this long is taken to think
// again: its answer will not come while the relay's handling goes on.
constexpr uint32_t kThinkingMs = 1;

int Index(Side side) { return static_cast<int>(side); }

}  // namespace

const char* MatchPhaseName(MatchPhase phase) {
  switch (phase) {
    case MatchPhase::Playing: return "Playing";
    case MatchPhase::GameOver: return "GameOver";
    case MatchPhase::StartNext: return "StartNext";
    case MatchPhase::Idle: return "Idle";
    case MatchPhase::Reporting: return "Reporting";
  }
  return "?";
}

Game::Game(GameEvents& events, GameOptions options) : events_(events), options_(std::move(options)) {
  clock_[0] = 0;
  clock_[1] = 0;
  SetupPosition(position_, history_, InitialFen);
  // The patterns were checked where they were given; one that still does
  // not compile watches for nothing.
  for (const std::string& pattern : options_.matchLines) {
    try {
      matchers_.emplace_back(pattern);
    } catch (const std::regex_error&) {
      matchers_.emplace_back("$^");
    }
  }
  matches_.resize(matchers_.size());
}

void Game::SetEngines(const EngineChannel& first, Protocol& firstProtocol, const EngineChannel& second,
                      Protocol& secondProtocol) {
  engines_[0] = first;
  engines_[1] = second;
  protocols_[0] = &firstProtocol;
  protocols_[1] = &secondProtocol;
  outputEnded_[0] = false;
  outputEnded_[1] = false;
}

void Game::SetEngine(int slot, const EngineChannel& engine, Protocol& protocol) {
  engines_[slot] = engine;
  protocols_[slot] = &protocol;
  outputEnded_[slot] = false;
}

Side Game::SideOfSlot(int slot) const { return (slot == 0) == start_.firstIsWhite ? Side::White : Side::Black; }

int Game::SlotOfSide(Side side) const { return (side == Side::White) == start_.firstIsWhite ? 0 : 1; }

uint32_t Game::ElapsedAt(uint32_t now) const {
  // A start tick taken after now (another thread read the clock first)
  // means no time has passed, not four billion milliseconds.
  const int32_t elapsed = static_cast<int32_t>(now - moveStartTick_.load());
  return elapsed < 0 ? 0u : static_cast<uint32_t>(elapsed);
}

bool Game::WantsLines() const {
  const MatchPhase current = phase.load();
  return current != MatchPhase::GameOver && current != MatchPhase::StartNext && !abandoned_.load();
}

void Game::Notify() {
  {
    std::lock_guard<std::mutex> hold(changeMutex_);
    ++changes_;
  }
  change_.notify_all();
}

void Game::NotifyMove(uint32_t flagTick) {
  {
    std::lock_guard<std::mutex> hold(changeMutex_);
    // A watch that looks again by itself before the new side's time can run
    // out sees the move then: waking it now would cost two thread switches
    // a move for nothing. A watch between its count and its sleep (none
    // sleeping yet) must see the change.
    if (watches_ == 1 && watchUntilKnown_ && static_cast<int32_t>(flagTick - watchUntil_) >= 0) return;
    ++changes_;
  }
  change_.notify_all();
}

uint64_t Game::ChangeCount() {
  std::lock_guard<std::mutex> hold(changeMutex_);
  return changes_;
}

bool Game::WaitForChange(uint64_t seen, uint32_t until) {
  std::unique_lock<std::mutex> hold(changeMutex_);
  const int32_t wait = static_cast<int32_t>(until - TickCount());
  if (wait <= 0 || changes_ != seen) return changes_ != seen;
  // With several watches asleep no single deadline stands for them all, so
  // every move wakes them.
  watchUntilKnown_ = watches_ == 0;
  watchUntil_ = until;
  ++watches_;
  Hook(HookPoint::WatchSleeps);
  const bool changed =
      change_.wait_for(hold, std::chrono::milliseconds(wait), [&] { return changes_ != seen; });
  --watches_;
  watchUntilKnown_ = false;
  return changed;
}

void Game::Reset(const GameStart& start) {
  std::lock_guard<ReentrantLock> clock(clockLock);
  start_ = start;
  // A game from an opening counts its moves and the fifty moves from the
  // opening's counters; the window's games start from the initial position.
  history_.profile = options_.profile;
  if (start.startFen.empty() || !ReadFen(start.startFen, position_, history_, options_.variant))
    SetupPosition(position_, history_, start.startFen.empty() ? InitialFen : start.startFen.c_str());
  // Room for a long game from the start, kept from game to game: a record
  // that grows is moved while a move waits for its relay.
  MakeTouchedRoom(plies_, kPliesRoom);
  MakeTouchedRoom(coordinates_, kPliesRoom);
  // The book's moves are the game's first plies, played by no engine.
  for (const std::string& move : start.bookMoves) {
    char buffer[kMoveBufferSize] = {};
    std::strncpy(buffer, move.c_str(), sizeof buffer - 2);
    const MoveVerdict verdict = PlayMoveText(position_, history_, buffer, sizeof buffer - 1);
    if (!verdict) break;
    coordinates_.emplace_back(buffer);
    PlyRecord ply;
    ply.book = true;
    plies_.push_back(ply);
    if (verdict.end) break;
  }
  std::fill(matches_.begin(), matches_.end(), std::string());
  lastThinkingText_.clear();
  lastPvCoordinates_ = false;
  result_ = ClaimedResult{};
  outcome_ = Outcome{};
  clock_[Index(Side::White)] = start.control[SlotOfSide(Side::White)].StartMs();
  clock_[Index(Side::Black)] = start.control[SlotOfSide(Side::Black)].StartMs();
  movesInSession_[0] = movesInSession_[1] = 0;
  relaying_ = false;
  goSent_ = false;
  haveThinking_ = false;
  abandoned_ = false;
  moveStartTick_ = TickCount();
  movesWatched_.store(events_.WantsMoves(), std::memory_order_relaxed);
  thinkingWatched_.store(events_.WantsThinking(), std::memory_order_relaxed);
  phase.store(MatchPhase::Playing);
  {
    std::lock_guard<std::mutex> hold(eventMutex_);
    endEmitted_ = false;
  }
  GameStartedEvent started;
  started.white = engines_[SlotOfSide(Side::White)].label.name;
  started.black = engines_[SlotOfSide(Side::Black)].label.name;
  started.startFen = start.startFen;
  started.bookMoves = coordinates_;
  started.whiteControl = start.control[SlotOfSide(Side::White)];
  started.blackControl = start.control[SlotOfSide(Side::Black)];
  started.whiteClockMs = clock_[Index(Side::White)].load();
  started.blackClockMs = clock_[Index(Side::Black)].load();
  EmitEvent([&] { events_.Started(started); });
  if (options_.endOnDisconnect) {
    // An engine that went before the game began would otherwise lose only
    // once its whole clock had run down; one that goes later claims the end
    // itself in OutputEnded.
    for (int slot : {0, 1}) {
      if (!outputEnded_[slot].load()) continue;
      ClaimLocked(LossOf(SideOfSlot(slot), EndCause::Disconnect), MatchPhase::GameOver);
      break;
    }
  }
  Notify();
}

SearchRequest Game::RequestFor(Side mover, const std::string* lastMoveSan, const std::string* lastMoveXboard) const {
  SearchRequest request;
  request.whiteToMove = mover == Side::White;
  request.whiteMs = clock_[Index(Side::White)].load();
  request.blackMs = clock_[Index(Side::Black)].load();
  request.whiteControl = &start_.control[SlotOfSide(Side::White)];
  request.blackControl = &start_.control[SlotOfSide(Side::Black)];
  const TimeControl& control = start_.control[SlotOfSide(mover)];
  request.movesToGo = control.movesPerSession > 0 ? control.movesPerSession - movesInSession_[Index(mover)] : 0;
  request.startFen = &start_.startFen;
  request.moves = &coordinates_;
  request.lastMoveSan = lastMoveSan;
  request.lastMoveXboard = lastMoveXboard;
  return request;
}

void Game::SendNewGame() {
  for (int slot : {0, 1}) {
    GameOpening opening;
    opening.control = &start_.control[slot];
    opening.startFen = start_.startFen;
    opening.engineIsWhite = SideOfSlot(slot) == Side::White;
    opening.chess960 = options_.variant == Variant::Chess960;
    opening.moves = coordinates_;
    for (std::size_t ply = 0; ply < coordinates_.size(); ++ply) opening.sanMoves.emplace_back(history_.sanMoves[ply]);
    protocols_[slot]->NewGame(engines_[slot], opening);
  }
}

void Game::SendGo() {
  const Side first = SideToMove();
  const int slot = SlotOfSide(first);
  goSent_ = true;
  protocols_[slot]->Go(engines_[slot], RequestFor(first));
  {
    std::lock_guard<ReentrantLock> clock(clockLock);
    moveStartTick_ = TickCount();
  }
  Notify();
}

bool Game::ClaimLocked(const Outcome& outcome, MatchPhase next) {
  if (!ClaimableLocked()) return false;
  // The result before the phase: other threads read it once they have seen
  // the phase change.
  GameEndedEvent ended;
  ended.outcome = outcome;
  ended.reason = ReasonText(outcome, options_.words);
  ended.sideToMove = SideToMove();
  outcome_ = outcome;
  result_.code = outcome.code;
  const std::size_t n = std::min<std::size_t>(ended.reason.size(), kResultTextSize - 1);
  if (n) std::memcpy(result_.text, ended.reason.data(), n);
  result_.text[n] = '\0';
  phase.store(next);
  Notify();
  EmitEvent([&] { events_.Ended(ended); }, true);
  return true;
}

bool Game::ClaimEnd(const Outcome& outcome, MatchPhase next) {
  std::lock_guard<ReentrantLock> clock(clockLock);
  return ClaimLocked(outcome, next);
}

void Game::Warn(const WarningEvent& warning) {
  EmitEvent([&] { events_.Warned(warning); });
}

std::vector<std::string> Game::WarningDetails(const std::string& engineLine) const {
  std::string moves;
  for (const std::string& move : coordinates_) moves += (moves.empty() ? "" : " ") + move;
  return {"Info; " + engineLine, "Position; " + (start_.startFen.empty() ? "startpos" : "fen " + start_.startFen),
          "Moves; " + moves};
}

void Game::MatchLine(const char* line) {
  for (std::size_t i = 0; i < matchers_.size(); ++i)
    if (std::regex_search(line, matchers_[i])) matches_[i] = line;
}

void Game::Abandon(MatchPhase next) {
  {
    std::lock_guard<ReentrantLock> clock(clockLock);
    const bool wasPlaying = ClaimableLocked();
    abandoned_ = true;
    phase.store(next);
    if (wasPlaying) {
      GameEndedEvent ended;
      ended.outcome.cause = EndCause::Stopped;
      ended.sideToMove = SideToMove();
      EmitEvent([&] { events_.Ended(ended); }, true);
    }
  }
  Notify();
}

bool Game::FlagLocked(Side side) {
  if (!ClaimableLocked()) return false;
  Outcome flagged = LossOf(side, EndCause::TimeForfeit);
  if (OutOfTimeIsDraw(position_, Index(side), history_.profile)) {
    // The opponent could never mate: running out of time draws.
    flagged.cause = EndCause::TimeoutDraw;
    flagged.code = kResultDraw;
  }
  ClaimLocked(flagged, MatchPhase::GameOver);
  const int slot = SlotOfSide(side);
  protocols_[slot]->MoveNow(engines_[slot]);
  return true;
}

Game::ClockReading Game::ClockTick(uint32_t now) {
  std::lock_guard<ReentrantLock> clock(clockLock);
  ClockReading reading;
  if (!ClaimableLocked()) return reading;
  reading.playing = true;
  reading.side = SideToMove();
  const int own = clock_[Index(reading.side)].load();
  if (start_.control[SlotOfSide(reading.side)].Unlimited()) {
    // No clock runs: the moves are limited by nodes or depth.
    reading.remainingMs = own;
    return reading;
  }
  if (relaying_) {
    // The side to move has not been told of the move yet: its clock stands.
    reading.remainingMs = own;
    return reading;
  }
  reading.elapsedMs = ElapsedAt(now);
  reading.remainingMs = static_cast<long long>(own) - reading.elapsedMs;
  if (reading.remainingMs < -static_cast<long long>(start_.marginMs[SlotOfSide(reading.side)]) &&
      !DeferFlagLocked(reading.side))
    reading.flagged = FlagLocked(reading.side);
  return reading;
}

bool Game::DeferFlagLocked(Side side) {
  const int slot = SlotOfSide(side);
  if (!options_.flagByReadTime || !pending_[slot].load()) return false;
  // A line read after the time ran out cannot save the engine.
  const long long allowed = static_cast<long long>(clock_[Index(side)].load()) + start_.marginMs[slot];
  if (static_cast<long long>(ElapsedAt(pendingTick_[slot].load())) > allowed) return false;
  flagDeferred_ = true;
  // The reader may have finished meanwhile, without seeing the request for
  // a wake-up: then nothing is in hand any more.
  return pending_[slot].load();
}

uint32_t Game::FlagTick() {
  std::lock_guard<ReentrantLock> clock(clockLock);
  const Side side = SideToMove();
  // Without a clock nothing runs out: a look an hour from now is enough.
  if (start_.control[SlotOfSide(side)].Unlimited()) return TickCount() + 3600u * 1000u;
  const long long allowed = static_cast<long long>(clock_[Index(side)].load()) + start_.marginMs[SlotOfSide(side)];
  if (allowed < 0) return TickCount();
  // While a move is relayed the side to move's clock has not started yet:
  // it starts when the relay is done, so it cannot run out before its full
  // time from now. Looking again at once would only spin beside the relay.
  // Likewise while the engine's reader handles a line read in time: it
  // wakes the watch once done.
  if (relaying_ || DeferFlagLocked(side)) return TickCount() + static_cast<uint32_t>(allowed) + 1u;
  return moveStartTick_.load() + static_cast<uint32_t>(allowed) + 1u;
}

void Game::ChargeSession(Side mover) {
  const TimeControl& control = start_.control[SlotOfSide(mover)];
  std::atomic<int>& clock = clock_[Index(mover)];
  if (control.FixedPerMove()) {
    clock = control.fixedMoveMs;
    return;
  }
  clock += control.incrementMs;
  int& moves = movesInSession_[Index(mover)];
  if (control.movesPerSession > 0 && ++moves == control.movesPerSession) {
    moves = 0;
    clock += control.baseMs;
  }
}

void Game::HandleLine(int source, char* line, uint32_t readTick) {
  Protocol* const protocol = protocols_[source];
  // Handshakes and syncs are answered whatever the game is doing, and
  // without its locks: a client may wait for an answer while it holds them.
  if (protocol != nullptr && protocol->TakeControlLine(engines_[source], line)) return;
  if (!WantsLines()) return;
  Hook(HookPoint::LinePhaseChecked);
  // A line the engine wrote before it took the start of this game (its
  // sync is not answered yet) belongs to no move of it. Looked at after the
  // phase: the client holds the lines before a new game makes the phase
  // take lines, so a line that finds the new game here finds the hold too,
  // and never waits for the lock the client keeps while it waits for the
  // sync.
  if (protocol != nullptr && !protocol->Synced()) return;
  // The line is in hand from here: a look at the clock while it is
  // handled leaves the decision to it (see DeferFlagLocked).
  pendingTick_[source] = readTick;
  pending_[source] = true;
  struct Done {
    Game& game;
    int source;
    ~Done() {
      game.pending_[source] = false;
      if (game.flagDeferred_.exchange(false)) game.Notify();
    }
  } done{*this, source};
  std::lock_guard<ReentrantLock> hold(gameLock);
  // The game may have ended, or been stopped, while this reader waited for
  // the lock: then the line stands only in the log.
  if (!WantsLines() || protocols_[source] == nullptr) return;
  const Side speaker = SideOfSlot(source);
  const bool onMove = speaker == SideToMove();
  if (onMove && !matchers_.empty()) MatchLine(line);
  const EngineLine meaning = protocols_[source]->Read(engines_[source], line, speaker == Side::White, onMove);
  switch (meaning.kind) {
    case EngineLine::Resign:
      HandleResignation(speaker, onMove);
      break;
    case EngineLine::Claim:
      if (options_.incorrectClaimsLose) HandleClaim(speaker, meaning.claimedCode);
      break;
    case EngineLine::Move:
      if (goSent_) HandleMove(speaker, meaning.moveText, meaning.ponderMove, readTick);
      break;
    case EngineLine::Thinking:
      // Only the engine on move thinks about the game's position.
      if (onMove && goSent_) HandleThinking(speaker, meaning, line, readTick);
      break;
    case EngineLine::Other:
      break;
  }
}

void Game::OutputEnded(int source) {
  // Before the claim: a Reset that comes after this sees the engine gone.
  outputEnded_[source] = true;
  if (!options_.endOnDisconnect || protocols_[source] == nullptr) return;
  std::lock_guard<ReentrantLock> hold(gameLock);
  ClaimEnd(LossOf(SideOfSlot(source), EndCause::Disconnect));
}

void Game::HandleResignation(Side speaker, bool onMove) {
  Hook(HookPoint::ResignationSeen);
  {
    std::lock_guard<ReentrantLock> clock(clockLock);
    if (!ClaimLocked(LossOf(speaker, EndCause::Resignation), MatchPhase::GameOver)) return;
  }
  if (!onMove) {
    // The engine on move is told to move at once.
    const int slot = SlotOfSide(Opponent(speaker));
    protocols_[slot]->MoveNow(engines_[slot]);
  }
}

void Game::HandleClaim(Side speaker, int claimedCode) {
  Hook(HookPoint::ResignationSeen);
  std::lock_guard<ReentrantLock> clock(clockLock);
  if (!ClaimableLocked()) return;
  // A claim the rules support ends the game as the rules say; any other
  // loses the claimer's game.
  const GameEnd verdict = FindGameEnd(position_, history_);
  if (verdict && verdict.code == claimedCode) {
    ClaimLocked(OutcomeOfRules(verdict, SideToMove()), MatchPhase::GameOver);
    return;
  }
  ClaimLocked(LossOf(speaker, EndCause::IncorrectClaim), MatchPhase::GameOver);
}

void Game::HandleThinking(Side speaker, const EngineLine& line, const char* text, uint32_t readTick) {
  const EngineThinking& thinking = line.thinking;
  haveThinking_ = true;
  lastThinking_ = thinking;
  lastPvCoordinates_ = line.pvCoordinates;
  if (options_.checkPvs && line.pvCoordinates) {
    lastThinkingText_ = text;
  }
  // Only a mate score's line is replayed: a replay of every line would cost
  // the reader time that is charged to the engine's clock.
  if (options_.checkPvs && line.pvCoordinates && thinking.mate) {
    const PvFinding finding = CheckPv(position_, history_, thinking);
    if (finding)
      Warn({PvWarningText(finding, engines_[SlotOfSide(speaker)].label.name), WarningDetails(lastThinkingText_)});
  }
  if (!thinkingWatched_.load(std::memory_order_relaxed)) return;
  ThinkingEvent event;
  event.side = speaker;
  event.numbers = thinking;
  event.elapsedMs = ElapsedAt(readTick);
  EmitEvent([&] { events_.Thinking(event); });
}

MoveEvent Game::Shown(Side mover, const std::string& coordinates, uint32_t elapsedMs) const {
  MoveEvent shown;
  shown.mover = mover;
  shown.ply = history_.plyCount;
  shown.san = history_.sanMoves[static_cast<std::size_t>(history_.plyCount - 1)];
  shown.coordinates = coordinates;
  shown.position = position_;
  shown.elapsedMs = elapsedMs;
  shown.moverClockMs = clock_[Index(mover)].load();
  shown.nextClockMs = clock_[Index(Opponent(mover))].load();
  shown.nextEngineName = engines_[SlotOfSide(Opponent(mover))].label.name;
  shown.record = plies_.back();
  return shown;
}

void Game::HandleMove(Side mover, const std::string& text, const std::string& ponderMove, uint32_t readTick) {
  char buffer[kMoveBufferSize];
  std::strncpy(buffer, text.c_str(), sizeof buffer - 2);
  buffer[sizeof buffer - 2] = '\0';
  const int slot = SlotOfSide(mover);
  const int other = 1 - slot;
  std::string coordinates;  // as the other engine is told the move
  std::string xboardText;
  uint32_t elapsed = 0;
  bool opponentThinks = false;  // its last move took it a while
  Hook(HookPoint::BeforeClockLock);
  {
    std::unique_lock<ReentrantLock> clock(clockLock);
    // A loss on time or a stop came first: the move is dropped.
    if (!ClaimableLocked()) return;
    // The mover is charged up to the moment its line was read, not for the
    // program's own work since then.
    elapsed = ElapsedAt(readTick);
    std::atomic<int>& moverClock = clock_[Index(mover)];
    const bool timed = !start_.control[slot].Unlimited();
    const long long remaining = timed ? static_cast<long long>(moverClock.load()) - elapsed : 0;
    if (remaining < -static_cast<long long>(start_.marginMs[slot])) {
      FlagLocked(mover);
      return;
    }
    moverClock = static_cast<int>(remaining);
    const MoveVerdict verdict = PlayMoveText(position_, history_, buffer, sizeof buffer - 1);
    if (!verdict) {
      // The clock lock is kept until the log and the phase tell the story,
      // so no tick sees the game half-ended.
      engines_[slot].log->Note("Illegal move\n");
      Hook(HookPoint::IllegalMoveLogged);
      ClaimLocked(LossOf(mover, EndCause::IllegalMove, buffer),
                  options_.confirmIllegalMove ? MatchPhase::Reporting : MatchPhase::GameOver);
      clock.unlock();
      if (options_.confirmIllegalMove) {
        events_.ConfirmIllegalMove(buffer);
        // Seen by the user: the game is over, unless it was stopped meanwhile.
        MatchPhase reporting = MatchPhase::Reporting;
        phase.compare_exchange_strong(reporting, MatchPhase::GameOver);
        Notify();
      }
      return;
    }
    if (options_.checkPvs && haveThinking_ && lastPvCoordinates_) {
      // A move that is not the first of the line the engine reported last.
      const PvFinding finding = CheckBestmove(lastThinking_, buffer);
      if (finding) Warn({PvWarningText(finding, engines_[slot].label.name), WarningDetails(lastThinkingText_)});
    }
    PlyRecord played;
    played.elapsedMs = elapsed;
    played.hasThinking = haveThinking_;
    // Moved, not copied: the variation's text was allocated as its line
    // came in, while the engine thought; a copy would allocate (and, while
    // the record grows, touch new memory) while the move waits for its relay.
    if (haveThinking_) played.thinking = std::move(lastThinking_);
    for (std::string& match : matches_) {
      if (!match.empty()) played.matchedLines.push_back(std::move(match));
      match.clear();
    }
    plies_.push_back(std::move(played));
    opponentThinks = plies_.size() >= 2 && plies_[plies_.size() - 2].elapsedMs >= kThinkingMs;
    haveThinking_ = false;
    coordinates_.emplace_back(buffer);
    ChargeSession(mover);
    plies_.back().clockMs = timed ? moverClock.load() : 0;
    moveStartTick_ = readTick;
    relaying_ = true;
    Hook(HookPoint::MovePlayed);

    coordinates = buffer;
    if (coordinates.size() >= 5)
      coordinates[4] = static_cast<char>(std::tolower(static_cast<unsigned char>(coordinates[4])));
    if (options_.variant == Variant::Chess960 && (MoveFlags(verdict.move) & kFlagCastling) != 0) {
      // xboard engines take a Chess960 castling as "O-O" or "O-O-O".
      char castling[kCoordinateTextSize];
      MoveToChess960XboardText(verdict.move, castling);
      xboardText = castling;
    }

    Outcome end;
    if (verdict.end) {
      end = OutcomeOfRules(verdict.end, SideToMove());
    } else if (adjudicator_) {
      std::optional<EngineScore> score;
      const PlyRecord& ply = plies_.back();
      if (ply.hasThinking)
        score = ply.thinking.mate ? EngineScore::MateIn(static_cast<int>(ply.thinking.score))
                                  : EngineScore::Centipawns(static_cast<int>(ply.thinking.score));
      end = adjudicator_->AfterPly(Index(mover), score);
    }
    if (end.Ended()) {
      // The move ends the game: it is shown, never relayed. Its event goes
      // out before the end, so whoever records the game finds the move's
      // display already on its way.
      relaying_ = false;
      if (movesWatched_.load(std::memory_order_relaxed)) {
        MoveEvent shown = Shown(mover, coordinates, elapsed);
        shown.gameOver = true;
        EmitEvent([&] { events_.Moved(shown); });
      }
      ClaimLocked(end, MatchPhase::GameOver);
      return;
    }
  }

  Hook(HookPoint::BeforeRelay);
  const std::string san = history_.sanMoves[static_cast<std::size_t>(history_.plyCount - 1)];
  protocols_[other]->RelayMove(engines_[other], coordinates,
                               RequestFor(Opponent(mover), &san, xboardText.empty() ? nullptr : &xboardText));
  if (!ponderMove.empty() && protocols_[slot]->Ponders()) {
    // The mover thinks on its opponent's time about the reply it expects,
    // when that reply is legal; the dialect decides whether it needs to be
    // told.
    Position after = position_;
    GameHistory record = history_;
    char reply[kMoveBufferSize] = {};
    std::strncpy(reply, ponderMove.c_str(), sizeof reply - 2);
    if (PlayMoveText(after, record, reply, sizeof reply - 1)) {
      std::vector<std::string> moves = coordinates_;
      moves.emplace_back(reply);
      // After the reply the mover is on move again, with the clocks as they
      // stand.
      SearchRequest request = RequestFor(mover);
      request.moves = &moves;
      protocols_[slot]->Ponder(engines_[slot], request);
    }
  }
  {
    // The opponent's clock starts once its move has been sent to it; the
    // time the relay took is charged to nobody.
    std::lock_guard<ReentrantLock> clock(clockLock);
    moveStartTick_ = TickCount();
  }
  // The write has just woken the opponent's engine, and the system tends to
  // put a task woken through a pipe on the writer's processor, taking the
  // writer to wait next. A reader that goes on with the rest of this line's
  // handling, which only tells the move's story, keeps the engine waiting
  // behind it or sends it to wake on another processor: giving the processor
  // away first halves the relay's median on two processors. Not where the
  // engines are bound to another processor than this one (none of them waits
  // here), nor for an engine that answered at once last time: its answer
  // would find this line's handling holding the game, and the two readers
  // would take turns at its lock, two thread switches a move.
  if (opponentThinks && (options_.engineProcessor < 0 || CurrentProcessor() == options_.engineProcessor))
    std::this_thread::yield();
  Hook(HookPoint::AfterRelay);
  // The event is made only now, so that the relay waits for nothing but
  // the check of the move. Nothing it shows can change meanwhile: the
  // opponent's answer waits for this line's handling to end.
  if (movesWatched_.load(std::memory_order_relaxed)) {
    const MoveEvent shown = Shown(mover, coordinates, elapsed);
    // While the move's event goes out no watch can flag the opponent (the
    // relay is not over for it yet), so the end of the game, if its time
    // runs out now, always comes after the move that led to it.
    EmitEvent([&] { events_.Moved(shown); });
  }
  uint32_t flagTick = 0;
  {
    std::lock_guard<ReentrantLock> clock(clockLock);
    relaying_ = false;
    flagTick = FlagTick();
  }
  NotifyMove(flagTick);
}
