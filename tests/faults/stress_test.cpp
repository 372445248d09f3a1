// Many quick games in a row through the real window, controller and
// readers, with both engines played by the test at full speed: instant
// moves, resignations, illegal moves and losses on time mixed. No wait may
// hang (a watchdog ends the program otherwise), and every finished game is
// recorded exactly once, with the result it ended with.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <future>
#include <random>

#include "app/main_form.h"
#include "match/controller.h"
#include "match/program_records.h"
#include "platform/clock.h"
#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/movegen.h"
#include "support/files.h"
#include "support/pipe_engines.h"
#include "support/seams.h"
#include "support/temp_dir.h"

namespace {

constexpr int kGames = 40;
constexpr int kWatchdogSeconds = 300;
constexpr int kShortClock = 400;    // ms a side when a side is to stop answering
constexpr int kLongClock = 60000;   // ms a side otherwise: nobody loses on time
constexpr int kLongestGame = 60;    // plies before the side to move resigns

enum class Ending { Resigns, IllegalMove, StopsAnswering, PlaysOn };

// The game as the engines see it, to choose legal moves.
struct EngineBoard {
  Position position;
  GameHistory history;
  GameEnd end;  // how the game ended on this board, if it has

  void Reset() {
    SetupPosition(position, history, InitialFen);
    end = {};
  }
  // A legal move in coordinate form, chosen by random, or "" when none.
  std::string ChooseMove(std::mt19937& random) {
    MoveList moves;
    Move* last = GenerateMoves(position, moves.data(), moves.data() + moves.size());
    std::vector<Move> legal;
    for (Move* m = moves.data(); m != last; ++m)
      if (MakeMove(position, *m)) {
        UnmakeMove(position, *m);
        legal.push_back(*m);
      }
    if (legal.empty()) return "";
    char text[kCoordinateTextSize];
    MoveToCoordinates(legal[random() % legal.size()], text);
    return text;
  }
  void Play(const std::string& move) {
    char text[16];
    std::snprintf(text, sizeof text, "%s", move.c_str());
    const MoveVerdict verdict = PlayMoveText(position, history, text, sizeof text);
    if (verdict) end = verdict.end;
  }
};

TEST(StressTest, QuickGamesOfEveryEndingAreEachRecordedOnce) {
  std::promise<void> finished;
  std::thread watchdog([future = finished.get_future()] {
    if (future.wait_for(std::chrono::seconds(kWatchdogSeconds)) == std::future_status::timeout) {
      std::fprintf(stderr, "watchdog: the stress run hangs\n");
      std::_Exit(3);
    }
  });

  EnterTempWorkingDir();
  SetFixedWaitScale(5);
  RecordingMessageBoxes boxes;
  ProgramRecords records;
  auto form = std::make_unique<TMainForm>(records);
  PipeEngine first, second;
  first.Attach(records.engineSlots.firstEngine, "First");
  second.Attach(records.engineSlots.secondEngine, "Second");
  std::snprintf(records.match.pgnFileName, sizeof records.match.pgnFileName, "games.pgn");
  ASSERT_TRUE(form->controller->readers.StartReaders(records.engineSlots));
  form->SetMenuState(MenuState::Match);
  form->Timer1->stop();

  std::mt19937 random(20261212);
  EngineBoard board;
  std::vector<std::string> expectedResults;
  for (int game = 1; game <= kGames; ++game) {
    const Ending ending = static_cast<Ending>(random() % 4);
    const int lastPly = ending == Ending::PlaysOn ? kLongestGame : static_cast<int>(random() % 12);
    records.match.timeControl = ending == Ending::StopsAnswering ? kShortClock : kLongClock;
    form->controller->StartGame();
    form->Timer1->stop();
    board.Reset();
    PipeEngine& white = game % 2 ? first : second;
    PipeEngine& black = game % 2 ? second : first;
    white.NewLines();
    black.NewLines();

    for (int ply = 0; records.match.phase.load() == MatchPhase::Playing; ++ply) {
      PipeEngine& mover = ply % 2 ? black : white;
      PipeEngine& waiter = ply % 2 ? white : black;
      const bool moverIsWhite = ply % 2 == 0;
      if (ply == lastPly) {
        if (ending == Ending::Resigns || ending == Ending::PlaysOn) mover.Say("resign\n");
        if (ending == Ending::IllegalMove) mover.Say("move a1a1\n");
        if (ending == Ending::StopsAnswering) form->Timer1->start();
        ASSERT_TRUE(WaitUntil([&] { return records.match.phase.load() == MatchPhase::GameOver; }, 10000));
        const bool whiteLoses = moverIsWhite;
        expectedResults.push_back(whiteLoses ? "0-1" : "1-0");
        break;
      }
      const std::string move = board.ChooseMove(random);
      ASSERT_FALSE(move.empty());
      board.Play(move);
      waiter.NewLines();
      mover.Say("move " + move + "\n");
      // The other engine gets time, otim and the move, unless the move ended
      // the game.
      ASSERT_TRUE(WaitUntil([&] {
        return waiter.NewLineCount() >= 3 || records.match.phase.load() != MatchPhase::Playing;
      }, 10000));
      if (board.end) {
        ASSERT_TRUE(WaitUntil([&] { return records.match.phase.load() == MatchPhase::GameOver; }, 10000));
        const int code = board.end.code;
        expectedResults.push_back(code == 0 ? "1-0" : code == 1 ? "0-1" : "1/2-1/2");
        break;
      }
    }
    form->Timer1->stop();
    ASSERT_EQ(records.match.phase.load(), MatchPhase::GameOver) << "game " << game;
    form->Timer1Timer();  // records the game
    ASSERT_EQ(records.match.phase.load(), MatchPhase::StartNext);
  }

  form->controller->readers.StopReaders();
  PipeEngine::Detach(records.engineSlots.firstEngine);
  PipeEngine::Detach(records.engineSlots.secondEngine);
  form.reset();
  SetFixedWaitScale(100);

  // Every game once, in order, with its result.
  const std::string pgn = ReadFile("games.pgn");
  std::vector<std::string> recorded;
  for (size_t at = pgn.find("[Result \""); at != std::string::npos; at = pgn.find("[Result \"", at + 1))
    recorded.push_back(pgn.substr(at + 9, pgn.find('"', at + 9) - at - 9));
  EXPECT_EQ(recorded, expectedResults);
  for (int game = 1; game <= kGames; ++game)
    EXPECT_NE(pgn.find("[Round \"" + std::to_string(game) + "\"]"), std::string::npos) << game;

  finished.set_value();
  watchdog.join();
}

}  // namespace
