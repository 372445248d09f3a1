#pragma once
// The protocol dialects the program speaks with engines. A game drives each
// engine through one Protocol object: the start-up and its handshake, the
// lines of a game's start, the request to move (with the clocks, and for
// dialects that need it the whole position), the relay of the opponent's
// move, and the reading of what the engine prints.
//
// Two dialects: xboard, in the window's fixed form (the lines the window has
// always sent) or in the runner's form (protocol 2 feature negotiation, with
// protocol 1 lines for engines that send no features), and UCI. Read is
// called on the engine's reader thread, everything else on the thread that
// runs the game; the handshake state is shared between them under a lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "connection/engine_process.h"
#include "connection/thinking.h"
#include "connection/time_control.h"

// Everything an engine on move may need to know to think.
struct SearchRequest {
  bool whiteToMove = true;
  int whiteMs = 0;  // remaining time of each side
  int blackMs = 0;
  const TimeControl* whiteControl = nullptr;  // each side's time control
  const TimeControl* blackControl = nullptr;
  int movesToGo = 0;                        // moves left in the mover's session; 0: no sessions
  const std::string* startFen = nullptr;    // the game's start; empty for the initial position
  const std::vector<std::string>* moves = nullptr;  // every move so far in coordinate form
  const std::string* lastMoveSan = nullptr;         // the opponent's move just played, in SAN
  // The same move as an xboard engine takes it when that differs from its
  // coordinates: "O-O" or "O-O-O" in a Chess960 game; else null.
  const std::string* lastMoveXboard = nullptr;
};

// What a game's start needs to tell an engine.
struct GameOpening {
  const TimeControl* control = nullptr;  // this engine's time control
  std::string startFen;                  // empty for the initial position
  bool engineIsWhite = true;
  bool chess960 = false;                 // a Chess960 (or double Chess960) game
  // Moves already played from startFen (an opening book's), in coordinate
  // form and in SAN: a dialect that keeps its own board is told them.
  std::vector<std::string> moves;
  std::vector<std::string> sanMoves;
};

// What an engine's line says.
struct EngineLine {
  enum Kind { Other, Move, Resign, Claim, Thinking };
  Kind kind = Other;
  std::string moveText;     // Move: the move text
  std::string ponderMove;   // Move: the reply the engine would ponder on (UCI "ponder"), or empty
  EngineThinking thinking;  // Thinking: the numbers
  bool pvCoordinates = false;  // Thinking: the pv is coordinate moves, one a word (UCI)
  int claimedCode = 0;      // Claim: the result the engine claims (kResult... of rules/game_record.h)
};

// An option the engine announced: UCI's "option name N type T ...", or
// xboard's "feature option=\"N -T ...\"", in UCI's words (spin, check,
// combo, button, string; xboard's slider is a spin, its file and path
// strings).
struct AnnouncedOption {
  std::string name;
  std::string type;
  int64_t min = 0;   // spin
  int64_t max = 0;
  std::vector<std::string> values;  // combo
};

// Whether value fits option: a whole number within a spin's range, one of a
// combo's values, true or false for a check; anything for the others.
bool OptionValueFits(const AnnouncedOption& option, const std::string& value);

// An option of the run that was not sent, and why.
struct OptionProblem {
  enum class Kind { NotAnnounced, InvalidValue };
  Kind kind = Kind::NotAnnounced;
  std::string name;
  std::string value;

  bool operator==(const OptionProblem&) const = default;
};

// The announced option called name, when value fits it; else nullptr, with
// the reason added to problems. UCI compares names without regard to case
// (ignoreCase), xboard exactly.
const AnnouncedOption* FittingOption(const std::vector<AnnouncedOption>& announced, const std::string& name,
                                     const std::string& value, bool ignoreCase,
                                     std::vector<OptionProblem>& problems);

// Where an engine's start-up stands.
enum class Readiness {
  Waiting,  // the handshake is still going on
  Ready,    // the engine can play
  Failed,   // the handshake did not end in time
};

class Protocol {
 public:
  virtual ~Protocol() = default;

  // The lines right after the engine has started.
  virtual void Open(const EngineChannel& engine) = 0;
  // Where the start-up handshake stands at tick now (ms); a handshake that
  // has run out of time is Failed.
  virtual Readiness StartupState(uint32_t now) { (void)now; return Readiness::Ready; }
  // The engine's options and initial lines, once it is ready. Options the
  // dialect can check against the engine's announcements and that do not
  // fit them are not sent: they come back, for the caller to tell.
  virtual std::vector<OptionProblem> Configure(const EngineChannel& engine,
                                               const std::vector<std::pair<std::string, std::string>>& options,
                                               const std::vector<std::string>& initLines) {
    (void)engine, (void)options, (void)initLines;
    return {};
  }
  // Whether the engine thinks on its opponent's time; set before Configure.
  void SetPonder(bool ponder) { ponder_ = ponder; }
  bool Ponders() const { return ponder_; }
  // After the engine's own move, while its opponent thinks: the engine
  // thinks about ponderMove, its opponent's expected reply, which request's
  // moves end with. The next RelayMove tells it whether the reply came.
  // Dialects that ponder by themselves do nothing here.
  virtual void Ponder(const EngineChannel& engine, const SearchRequest& request) { (void)engine, (void)request; }
  // The lines of a new game.
  virtual void NewGame(const EngineChannel& engine, const GameOpening& game) = 0;
  // From here until the next sync has been answered, Synced() is false: a
  // line the engine wrote for the last game (a late "bestmove") is taken for
  // no move of the next one. For the client to call before the next game
  // can take lines; the next RequestSync ends the hold, whether or not the
  // dialect can ask. Dialects without a sync hold nothing.
  virtual void HoldUntilSync() {}
  // True when the engine can play Chess960: an xboard engine must have
  // announced it ("feature variants"); a UCI engine is told so by its
  // UCI_Chess960 option.
  virtual bool PlaysChess960() { return true; }
  // Asks the engine to confirm that it has taken everything sent so far
  // ("ping", "isready"); false when the dialect has no such request.
  virtual bool RequestSync(const EngineChannel& engine) { (void)engine; return false; }
  // True once the last request has been answered.
  virtual bool Synced() { return true; }
  // Tells the engine on move to move now, at the start of the game.
  virtual void Go(const EngineChannel& engine, const SearchRequest& request) = 0;
  // Relays the opponent's move (coordinate form, lower-case promotion
  // letter) to the engine now on move, with what it needs to answer.
  virtual void RelayMove(const EngineChannel& engine, const std::string& coordinates,
                         const SearchRequest& request) = 0;
  // Asks the engine on move to move at once.
  virtual void MoveNow(const EngineChannel& engine) = 0;
  // Tells an engine that stays for another game that this one has ended
  // (result token and reason), and ends any search it is still running.
  virtual void GameOver(const EngineChannel& engine, const std::string& result, const std::string& reason) {
    (void)engine, (void)result, (void)reason;
  }
  // Takes a line of the engine's handshake or an answer to a sync
  // ("feature", "pong", "uciok", "readyok", "id name"), answering through
  // engine where the dialect wants it, and returns true; any other line is
  // left to Read. The reader calls it for every line, whatever the game is
  // doing, without the game's locks.
  virtual bool TakeControlLine(const EngineChannel& engine, const char* line) {
    (void)engine, (void)line;
    return false;
  }
  // Reads one whole line of the engine, which plays White when white is
  // true and is on move when onMove is true. A control line is taken as
  // TakeControlLine takes it, and means nothing more.
  virtual EngineLine Read(const EngineChannel& engine, const char* line, bool white, bool onMove) = 0;

  // Waits until ready() holds or until tick count deadline, whichever comes
  // first; ready is checked under the protocol's lock. For the thread that
  // runs the game, while a reader delivers the engine's answers.
  template <typename Ready>
  bool WaitFor(Ready ready, uint32_t deadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!ready()) {
      const int32_t left = static_cast<int32_t>(deadline - NowTick());
      if (left <= 0) return false;
      changed_.wait_for(hold, std::chrono::milliseconds(left));
    }
    return true;
  }

  // The number of changes of the handshake state so far.
  uint64_t ChangeCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return changes_;
  }
  // Waits until the number of changes differs from seen, or until tick
  // count deadline; true for a change. Take seen before looking at the
  // state, so that an answer in between ends the wait at once.
  bool WaitForChange(uint64_t seen, uint32_t deadline) {
    return WaitFor([&] { return changes_ != seen; }, deadline);
  }

 protected:
  // Call after changing the handshake state under mutex_, with mutex_ no
  // longer held.
  void Changed() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++changes_;
    }
    changed_.notify_all();
  }
  static uint32_t NowTick();

  bool ponder_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t changes_ = 0;  // under mutex_
};

// The xboard lines a face sends, as settings.
//
// The window's lines: "xboard" and "quorvel" at the start, "new", "level 0
// M 0", "easy" and "post" for a game, "time", "otim" and "go" to White, then
// "time", "otim" and the move after each move, "?" to move now.
//
// The runner's lines: "xboard" and "protover 2"; the engine's "feature"
// lines are answered "accepted" or "rejected" until "done=1" (an engine that
// sends no feature within two seconds is driven with protocol 1 lines). A
// game: "new", "force", the start position ("setboard", or edit mode), the
// time control, "post" and "easy"; "ping"/"pong" to make sure the engine has
// taken it all; the engine on move gets its clocks and "go", the other
// engine each move (with "usermove", in SAN when it asks for them) and, the
// first time, "go". A thinking score of 100000 + N is a mate in N moves,
// -100000 - N being mated in N.
struct XboardDialect {
  std::string greeting;         // the lines right after the start
  bool negotiate = false;       // protocol 2: features answered, "ping"/"pong", what the engine asked for
  bool forceModeStart = false;  // a game starts in force mode from its position; its first move to answer gets "go"
  bool moveWordAlone = false;   // "move" counts only as a word of its own, and the move is its next word
  bool readMateScores = false;  // 100000 + N is a mate in N moves

  // The window's lines, and the runner's.
  static XboardDialect Window();
  static XboardDialect Runner();
};

class XboardProtocol : public Protocol {
 public:
  explicit XboardProtocol(XboardDialect dialect = XboardDialect::Window()) : dialect_(std::move(dialect)) {}

  // How long an engine may take to announce its features: the first one, and
  // "done=1" after "done=0".
  static constexpr int kFirstFeatureMs = 2000;
  static constexpr int kFeaturesDoneMs = 10000;

  void Open(const EngineChannel& engine) override;
  Readiness StartupState(uint32_t now) override;
  std::vector<OptionProblem> Configure(const EngineChannel& engine,
                                       const std::vector<std::pair<std::string, std::string>>& options,
                                       const std::vector<std::string>& initLines) override;
  void NewGame(const EngineChannel& engine, const GameOpening& game) override;
  bool PlaysChess960() override;
  void HoldUntilSync() override;
  bool RequestSync(const EngineChannel& engine) override;
  bool Synced() override;
  void Go(const EngineChannel& engine, const SearchRequest& request) override;
  void RelayMove(const EngineChannel& engine, const std::string& coordinates, const SearchRequest& request) override;
  void MoveNow(const EngineChannel& engine) override;
  void GameOver(const EngineChannel& engine, const std::string& result, const std::string& reason) override;
  bool TakeControlLine(const EngineChannel& engine, const char* line) override;
  EngineLine Read(const EngineChannel& engine, const char* line, bool white, bool onMove) override;

  // What the engine asked for (with negotiation), for tests and the log.
  struct Features {
    bool negotiated = false;  // protocol 2: the engine sent features
    bool done = false;        // "done=1" came, or the wait for features is over
    bool usermove = false;
    bool san = false;
    bool setboard = false;
    bool ping = false;
    bool time = true;
    bool colors = true;
    bool nps = false;         // it takes "nps N", for node limits
    std::string myname;
    std::string variants;  // the variants it announced, comma-separated
    std::vector<AnnouncedOption> options;  // its "option" features
  };
  Features CurrentFeatures();

 private:
  // The lines "time" and "otim" for the engine on move, in centiseconds;
  // none for an engine that negotiated not to be told.
  std::string ClockLines(const SearchRequest& request, const Features& features) const;
  // Takes one "feature" line and answers each of its features.
  void TakeFeatures(const EngineChannel& engine, const char* text);
  // The lines that set the engine's board up at fen: "setboard", or edit mode.
  std::string PositionLines(const std::string& fen);

  const XboardDialect dialect_;
  Features features_;
  uint32_t openedTick_ = 0;
  bool sawDoneZero_ = false;
  int pingSent_ = 0;
  int pongSeen_ = 0;
  bool holding_ = false;  // HoldUntilSync: no "ping" sent since
  bool started_ = false;  // the engine has had its "go" in this game
};

// The UCI lines: "uci" until "uciok" (time-out: the engine failed to
// start), "setoption" for each option the engine announced (with a value
// that fits it), "ucinewgame" and "isready" until "readyok" before every
// game, "position ... moves ..." and "go" with the clocks (or "movetime",
// "nodes", "depth"; without a clock only the limits) for every move, "stop"
// to move now. "bestmove" answers; "info" lines are the thinking output.
// A pondering engine gets "go ponder" on its expected reply after its move,
// then "ponderhit" when the reply came, or "stop" (its answer to that is
// dropped) and the real position.
class UciProtocol : public Protocol {
 public:
  static constexpr int kStartupTimeoutMs = 10000;

  // startupTimeoutMs: how long "uciok" may take after "uci".
  explicit UciProtocol(int startupTimeoutMs = kStartupTimeoutMs) : startupTimeoutMs_(startupTimeoutMs) {}

  void Open(const EngineChannel& engine) override;
  Readiness StartupState(uint32_t now) override;
  std::vector<OptionProblem> Configure(const EngineChannel& engine,
                                       const std::vector<std::pair<std::string, std::string>>& options,
                                       const std::vector<std::string>& initLines) override;
  void NewGame(const EngineChannel& engine, const GameOpening& game) override;
  void HoldUntilSync() override;
  bool RequestSync(const EngineChannel& engine) override;
  bool Synced() override;
  void Go(const EngineChannel& engine, const SearchRequest& request) override;
  void RelayMove(const EngineChannel& engine, const std::string& coordinates, const SearchRequest& request) override;
  void MoveNow(const EngineChannel& engine) override;
  void GameOver(const EngineChannel& engine, const std::string& result, const std::string& reason) override;
  void Ponder(const EngineChannel& engine, const SearchRequest& request) override;
  bool TakeControlLine(const EngineChannel& engine, const char* line) override;
  EngineLine Read(const EngineChannel& engine, const char* line, bool white, bool onMove) override;

  // The engine's name from "id name", once it came.
  std::string EngineName();
  // The options it announced during its start-up.
  std::vector<AnnouncedOption> Options();

 private:
  const int startupTimeoutMs_;
  uint32_t openedTick_ = 0;
  bool uciok_ = false;
  int readyAsked_ = 0;
  int readyAnswered_ = 0;
  bool holding_ = false;  // HoldUntilSync: no "isready" asked since
  std::string idName_;
  std::vector<AnnouncedOption> options_;
  // Pondering: the reply it thinks about, and the answers to a "stop" of a
  // ponder that missed, which belong to no move.
  bool pondering_ = false;
  std::string ponderMove_;
  int dropBestmoves_ = 0;
  // The "position" line sent last is kept at the start of sendText_
  // (positionLength_ characters, without its line end), with its start and
  // how many moves it holds: the next line of the same game only adds the
  // moves played since, in place, so a move late in a long game costs no
  // more to relay than an early one. Dropped at every new game.
  bool positionKept_ = false;
  std::size_t positionLength_ = 0;
  std::string positionFen_;
  std::size_t positionMoves_ = 0;
  std::string positionLast_;  // its last move
  // The text of the last "position" and "go" write, kept with its room
  // from one write to the next: a relay allocates nothing. Only Go and
  // RelayMove use it (and headedText_), holding sendMutex_.
  std::mutex sendMutex_;
  std::string sendText_;
  std::string headedText_;

  // The text of a write: head, then the "position" and "go" lines of
  // request. It stays valid until the next call; hold sendMutex_.
  std::string_view MakePositionText(const SearchRequest& request, std::string_view head);
};

// Reads an "info" line of a UCI engine into its thinking numbers: depth,
// score (cp, or mate), nodes, time and pv. False when the line has no
// score (e.g. "info currmove", "info string") or is a line of MultiPV
// other than the first.
bool ParseUciInfo(const char* line, EngineThinking& out);

// The dialects an engine may speak.
enum class ProtocolKind { Xboard, Uci };

// A fresh protocol object for kind; xboard engines get the lines of dialect.
// startupTimeoutMs bounds a UCI engine's wait for "uciok".
std::unique_ptr<Protocol> MakeProtocol(ProtocolKind kind, const XboardDialect& dialect,
                                       int startupTimeoutMs = UciProtocol::kStartupTimeoutMs);
