#include "connection/reader.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <system_error>

#include "connection/debug_log.h"
#include "connection/game_view.h"
#include "connection/line_text.h"
#include "connection/thinking.h"
#include "match/match_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/position.h"

namespace {

bool StartsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

bool HandledInPhase(MatchPhase phase) {
  return phase != MatchPhase::GameOver && phase != MatchPhase::StartNext;
}

}  // namespace

int TickInterval(int remaining) {
  int interval = remaining % 1000 + 25;
  // A negative remaining time would give a negative interval.
  return interval > 0 ? interval : 1;
}

void SendClocks(const EngineProcess& engine, const MatchState& match, const Position& position) {
  const bool whiteToMove = position.sideToMove == 0;
  const int own = whiteToMove ? match.whiteClock.load() : match.blackClock.load();
  const int other = whiteToMove ? match.blackClock.load() : match.whiteClock.load();
  SendToEngine(engine, "time " + std::to_string(own / 10) + "\n");
  SendToEngine(engine, "otim " + std::to_string(other / 10) + "\n");
}

TComThread::TComThread(const EngineProcess& own, const EngineProcess& other, ReaderContext& context)
    : Own(own), Other(other), context_(context), pipe_(own.outputRead) {}

TComThread::~TComThread() {
  RequestStop();
  Join();
}

bool TComThread::Start() {
  if (!pipe_.IsValid()) return false;
  try {
    thread_ = std::thread([this] { Execute(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TComThread::RequestStop() {
  context_.dispatcher.Stop(token_);
  pipe_.RequestStop();
}

void TComThread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TComThread::OnUi(std::function<void()> step) {
  return context_.dispatcher.RunOnUi(token_, std::move(step));
}

void TComThread::Execute() {
  char pending[kPendingBufferSize];
  int pendingLength = 0;
  for (;;) {
    int room = kPendingBufferSize - 1 - pendingLength;
    if (room == 0) {
      // A line longer than the buffer: what is there is taken as a line of
      // its own, and the rest of the engine's line follows as the next.
      pending[pendingLength] = '\0';
      WriteDebugLog(ReceivedLineEntry(Own.slotDigit, pending));
      HandleLineLocked(pending);
      pendingLength = 0;
      continue;
    }
    ReadResult result = pipe_.Read(pending + pendingLength, static_cast<size_t>(room));
    if (result.status == ReadStatus::Stopped) return;
    if (result.status != ReadStatus::Data) {
      // The engine has closed its output (or the read failed): nothing more
      // will come, so the reader waits for its stop instead of spinning.
      // An engine that stops answering loses on time.
      pipe_.WaitForStop();
      return;
    }
    // Zero bytes would cut the data short; they carry nothing for us.
    char* data = pending + pendingLength;
    int kept = 0;
    for (size_t i = 0; i < result.size; ++i)
      if (data[i] != '\0') data[kept++] = data[i];
    pendingLength += kept;
    pending[pendingLength] = '\0';

    char* cursor = pending;
    char* currentLine = pending;
    while (SplitLine(cursor)) {
      WriteDebugLog(ReceivedLineEntry(Own.slotDigit, currentLine));
      HandleLineLocked(currentLine);
      if (pipe_.StopRequested()) return;
      currentLine = cursor;
    }
    pendingLength = static_cast<int>(std::strlen(currentLine));
    std::memmove(pending, currentLine, static_cast<size_t>(pendingLength) + 1);
  }
}

void TComThread::HandleLineLocked(char* line) {
  if (!HandledInPhase(context_.match.phase.load())) return;
  std::lock_guard<ReentrantLock> gameLock(GameLock);
  // The game may have ended, or the match been stopped, while this reader
  // waited for the lock.
  if (token_.StopRequested() || !HandledInPhase(context_.match.phase.load())) return;
  HandleEngineLine(line);
}

void TComThread::HandleEngineLine(char* line) {
  const uint32_t now = TickCount();
  MatchState& match = context_.match;
  const bool oddGame = match.gameNumber.load() % 2 != 0;
  const bool ownIsWhite = (Own.slotDigit == 1) == oddGame;
  const int sideToMove = context_.position.sideToMove;
  const bool onMove = (ownIsWhite ? 0 : 1) == sideToMove;
  const bool resigns = StartsWith(line, "resign") || StartsWith(line, ownIsWhite ? "0-1" : "1-0");

  if (!onMove) {
    if (resigns) {
      // The waiting engine gives up; the engine on move is told to move now.
      Resignation(ownIsWhite, Side::Black);
      if (!token_.StopRequested()) SendToEngine(Other, "?\n");
    }
    return;
  }
  if (resigns) {
    Resignation(ownIsWhite, ownIsWhite ? Side::White : Side::Black);
    return;
  }

  const uint32_t elapsed = now - match.moveStartTick.load();
  const char* moveText = FindMoveText(line);
  if (!moveText) {
    ShowThinking(line, elapsed);
    return;
  }
  char moveBuffer[kMoveBufferSize];
  std::strncpy(moveBuffer, moveText, sizeof moveBuffer - 2);
  moveBuffer[sizeof moveBuffer - 2] = '\0';

  // A loss on time wins over a late move. The tick and the mover's clock
  // colour are one hand-over, as the reader waits for both in turn anyway.
  GameView& view = context_.view;
  const Side mover = ownIsWhite ? Side::White : Side::Black;
  const std::function<void()>& clockTick = context_.clockTick;
  if (!OnUi([&view, &match, &clockTick, mover] {
        clockTick();
        if (match.phase.load() == MatchPhase::Playing) view.SetClockRunning(mover, false);
      }))
    return;
  if (match.phase.load() != MatchPhase::Playing) return;

  {
    std::unique_lock<ReentrantLock> clockLock(ClockLock);
    std::atomic<int>& moverClock = ownIsWhite ? match.whiteClock : match.blackClock;
    moverClock -= static_cast<int>(elapsed);
    const MoveVerdict verdict = PlayMoveText(context_.position, context_.history, moveBuffer, sizeof moveBuffer - 1);
    if (!verdict) {
      clockLock.unlock();
      IllegalMove(moveBuffer, ownIsWhite);
      return;
    }
    if (verdict.end) {
      SetResultText(match, verdict.end.text);
      match.ResultCode = verdict.end.code;
      match.phase = MatchPhase::GameOver;
    }
    match.moveStartTick = now;
  }

  Position& position = context_.position;
  GameHistory& history = context_.history;
  // The move list and the board picture, in one hand-over. The move list is
  // one running text: "1.e4 e5 2.Nf3".
  if (!OnUi([&view, &position, &history] {
        // The reader waits while this runs, so the record is stable.
        const int n = history.plyCount - 1;
        std::string text;
        if (position.sideToMove == 1) {
          if (n != 0) text += ' ';
          text += std::to_string(n / 2 + 1) + ".";
        } else {
          text += ' ';
        }
        text += history.sanMoves[static_cast<std::size_t>(n)];
        view.AppendMovesText(text);
        view.RepaintBoard();
      }))
    return;

  // Mate, stalemate and the draws end the game here: the move is not
  // relayed and no clock changes colour.
  if (match.phase.load() != MatchPhase::Playing) return;
  ForwardMove(moveBuffer);
  const int remaining = ownIsWhite ? match.blackClock.load() : match.whiteClock.load();
  const int interval = TickInterval(remaining);
  context_.dispatcher.Post(token_, [&view, interval] { view.SetTimerInterval(interval); });
  const Side next = ownIsWhite ? Side::Black : Side::White;
  OnUi([&view, next] { view.SetClockRunning(next, true); });
}

void TComThread::ShowThinking(const char* line, uint32_t elapsed) {
  ThinkingTexts texts;
  if (!ParseThinkingLine(line, elapsed, context_.decimalSeparator, texts)) return;
  ScoreText = texts.ScoreText;
  DepthText = texts.DepthText;
  SpeedText = texts.SpeedText;
  PvText = texts.PvText;
  GameView& view = context_.view;
  OnUi([&view, texts] { view.ShowThinkingTexts(texts); });
}

void TComThread::Resignation(bool speakerIsWhite, Side labelSide) {
  GameView& view = context_.view;
  if (!OnUi([&view, labelSide] { view.SetClockRunning(labelSide, false); })) return;
  MatchState& match = context_.match;
  SetResultText(match, speakerIsWhite ? "White resigns" : "Black resigns");
  match.ResultCode = speakerIsWhite ? kResultBlackWins : kResultWhiteWins;
  match.phase = MatchPhase::GameOver;
}

void TComThread::IllegalMove(const char* moveBuffer, bool moverIsWhite) {
  // Entered with the clock lock just released: the text and code are
  // written before the phase, which other threads read first.
  WriteDebugLog(IllegalMoveEntry());
  MatchState& match = context_.match;
  match.ResultCode = moverIsWhite ? kResultBlackWins : kResultWhiteWins;
  SetResultText(match, (std::string("Illegal move: ") + moveBuffer).c_str());
  match.phase = MatchPhase::Reporting;
  const std::string text = moveBuffer;
  if (!OnUi([text] { ShowMessage(text, "Illegal move"); })) return;
  match.phase = MatchPhase::GameOver;
}

void TComThread::ForwardMove(char* moveBuffer) {
  SendClocks(Other, context_.match, context_.position);
  std::size_t length = std::strlen(moveBuffer);
  if (length >= 5) moveBuffer[4] = static_cast<char>(std::tolower(static_cast<unsigned char>(moveBuffer[4])));
  moveBuffer[length] = '\n';
  moveBuffer[length + 1] = '\0';
  SendToEngine(Other, moveBuffer);
  context_.match.moveStartTick = TickCount();
  GameView& view = context_.view;
  const std::string otherName = Other.name.value_or(std::string());
  OnUi([&view, otherName] { view.ResetEnginePanel(otherName); });
}

bool EngineReaders::StartReaders(const EngineSlots& engineSlots) {
  first_ = std::make_unique<TComThread>(engineSlots.firstEngine, engineSlots.secondEngine, context_);
  if (!first_->Start()) {
    first_.reset();
    ShowMessage("Can't create reading thread", "Message");
    return false;
  }
  second_ = std::make_unique<TComThread>(engineSlots.secondEngine, engineSlots.firstEngine, context_);
  if (!second_->Start()) {
    second_.reset();
    ShowMessage("Can't create reading thread", "Message");
    StopReaders();
    return false;
  }
  return true;
}

void EngineReaders::RequestStop() {
  if (first_) first_->RequestStop();
  if (second_) second_->RequestStop();
}

void EngineReaders::StopReaders() {
  RequestStop();
  if (first_) first_->Join();
  if (second_) second_->Join();
  first_.reset();
  second_.reset();
}

bool StartEnginePair(const EngineEntry& first, const EngineEntry& second, EngineSlots& engineSlots,
                     EngineReaders& readers, GameView& view) {
  if (!StartEngine(first, engineSlots.firstEngine, view)) return false;
  InitEngine(engineSlots.firstEngine);
  if (!StartEngine(second, engineSlots.secondEngine, view)) {
    UnloadEngine(engineSlots.firstEngine, view);
    return false;
  }
  InitEngine(engineSlots.secondEngine);
  if (!readers.StartReaders(engineSlots)) {
    UnloadEngine(engineSlots.firstEngine, view);
    UnloadEngine(engineSlots.secondEngine, view);
    return false;
  }
  return true;
}
