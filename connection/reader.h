#pragma once
// The reader threads: one per running engine. A reader reads everything its
// engine writes, cuts it into lines, logs every line and handles it: a
// resignation, a move (charged to the mover's clock, checked and played by
// the rules core, shown, and relayed with the clock lines to the other
// engine) or thinking output. Window updates are handed to the UI thread.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "connection/engine_process.h"
#include "connection/game_view.h"
#include "platform/pipe_io.h"
#include "platform/ui_dispatcher.h"

struct Position;
struct GameHistory;
struct MatchState;

// Data sizes of the read loop.
inline constexpr int kPendingBufferSize = 4096;  // an unfinished line plus new data, with its zero
inline constexpr int kMoveBufferSize = 128;      // a move text and its newline

// What the readers share with the rest of the program.
struct ReaderContext {
  Position& position;
  GameHistory& history;
  MatchState& match;
  UiDispatcher& dispatcher;
  GameView& view;
  // The controller's tick in its clock-only form, run on the UI thread
  // before a move is accepted: it may declare a loss on time, never more.
  std::function<void()> clockTick;
  // The user's decimal separator, for the score.
  std::string decimalSeparator = ".";
};

// The timer interval that brings the next tick 25 ms after the display's
// next whole second of the remaining time t (ms).
int TickInterval(int remaining);

// Sends "time" and "otim" to engine, the engine that moves next: its own and
// its opponent's remaining time in centiseconds.
void SendClocks(const EngineProcess& engine, const MatchState& match, const Position& position);

class TComThread {
 public:
  // A reader of own's output that relays to other. Copies both records.
  TComThread(const EngineProcess& own, const EngineProcess& other, ReaderContext& context);
  ~TComThread();
  TComThread(const TComThread&) = delete;
  TComThread& operator=(const TComThread&) = delete;

  // Starts the read loop on its own thread; false when it cannot.
  bool Start();

  // Tells the thread to stop: it wakes from its read, abandons any step it
  // handed to the UI thread and unwinds. Any thread, any number of times.
  void RequestStop();

  // Waits until the thread has ended.
  void Join();

  const EngineProcess Own;    // the engine this reader listens to
  const EngineProcess Other;  // the opposing engine

  // The engine panel texts of the last thinking line; only this reader's
  // thread writes them, and the UI thread gets copies.
  std::string ScoreText, DepthText, SpeedText, PvText;

 private:
  void Execute();
  void HandleLineLocked(char* line);
  void HandleEngineLine(char* line);
  void ShowThinking(const char* line, uint32_t elapsed);
  void Resignation(bool speakerIsWhite, Side labelSide);
  void IllegalMove(const char* moveBuffer, bool moverIsWhite);
  void ForwardMove(char* moveBuffer);
  bool OnUi(std::function<void()> step);

  ReaderContext& context_;
  PipeReader pipe_;
  HandOverToken token_;
  std::thread thread_;
};

// The two readers of a game.
class EngineReaders {
 public:
  explicit EngineReaders(ReaderContext& context) : context_(context) {}
  ~EngineReaders() { StopReaders(); }

  // Creates the first reader (of the first slot) and the second; on failure
  // shows "Can't create reading thread", ends what was started and returns
  // false.
  bool StartReaders(const EngineSlots& engineSlots);

  // Makes both readers stop handling lines at once; StopReaders ends them.
  void RequestStop();

  // Ends both readers cooperatively and waits for them. No lock stays held.
  void StopReaders();

  bool Running() const { return first_ != nullptr || second_ != nullptr; }

 private:
  ReaderContext& context_;
  std::unique_ptr<TComThread> first_;
  std::unique_ptr<TComThread> second_;
};

struct EngineEntry;

// Sets up the engines of a game: first in the first slot and second in the
// second, each started and sent its opening lines, then both readers. On a
// failure the engines started so far are unloaded again, in slot order, and
// the result is false.
bool StartEnginePair(const EngineEntry& first, const EngineEntry& second, EngineSlots& engineSlots,
                     EngineReaders& readers, GameView& view);
