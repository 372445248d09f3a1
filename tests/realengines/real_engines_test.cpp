// Real chess engines from Debian playing through the whole program: the
// windows, the controller, the reader threads and the engine processes, with
// the offscreen platform. A two-game match between fairymax and phalanx, and
// a one-cycle round robin of fairymax, phalanx and stockfish (behind the
// polyglot adapter) started from the tournament dialog. Every game is short
// (ten seconds a side); the games files are checked move by move by the
// rules core and by pgn-extract.
//
// The engines and pgn-extract come from the Debian packages fairymax,
// phalanx, polyglot, stockfish and pgn-extract. Where they are not
// installed, leave these tests out with `ctest -LE real-engines`.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/main_form.h"
#include "app/program.h"
#include "connection/debug_log.h"
#include "engines/registry.h"
#include "match/controller.h"
#include "match/program_records.h"
#include "pgn_check.h"
#include "platform/clock.h"
#include "support/pipe_engines.h"
#include "support/files.h"
#include "support/seams.h"
#include "support/temp_dir.h"
#include "app/tournament_dialog.h"

namespace {

// Per side, for every game here. The engines see it in the "time" lines.
constexpr int kTimeControlMs = 10000;
// Longest a game can take: both clocks run down, plus the starts and ends
// of the engines.
constexpr int kGameDeadlineMs = 2 * kTimeControlMs + 60000;
// The program's fixed waits (a second after each engine start, a second
// per check while an engine quits) at a fifth of their length.
constexpr int kWaitScalePercent = 20;

const EngineEntry kFairymaxEntry{"Fairy-Max", kFairymax, std::nullopt};
const EngineEntry kPhalanxEntry{"Phalanx", kPhalanx, std::nullopt};
const EngineEntry kStockfishEntry{"Stockfish", kPolyglot, std::string("-noini -ec ") + kStockfish};

// The last count lines of text.
std::string Tail(const std::string& text, int count) {
  std::size_t start = text.size();
  for (int lines = 0; start > 0 && lines <= count;) {
    --start;
    if (text[start] == '\n') ++lines;
  }
  return start == 0 ? text : text.substr(start + 1);
}

// A tag's value, "" when the record lacks it.
std::string Tag(const PgnGame& game, const std::string& name) {
  const auto found = game.tags.find(name);
  return found == game.tags.end() ? std::string() : found->second;
}

class RealEnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = EnterTempWorkingDir();
    SetFixedWaitScale(kWaitScalePercent);
  }

  void TearDown() override {
    if (HasFailure()) ShowEvidence();
    program.reset();
    SetFixedWaitScale(100);
  }

  // Installs the engines as a user's settings file does, then creates the
  // program, which reads that file.
  void StartProgram(const std::vector<EngineEntry>& engines, const std::vector<std::string>& alsoNeeded = {}) {
    std::vector<std::string> needed = alsoNeeded;
    needed.push_back(kPgnExtract);
    for (const EngineEntry& entry : engines) needed.push_back(entry.executable);
    for (const std::string& path : needed)
      ASSERT_EQ(access(path.c_str(), X_OK), 0) << path << " is not installed; `ctest -LE real-engines` leaves these tests out";
    EngineRegistry registry;
    for (const EngineEntry& entry : engines) ASSERT_TRUE(AddEngine(registry, entry));
    SaveSettings(registry);
    program = std::make_unique<Program>();
    program->Show();
    ASSERT_EQ(program->records.registry.entries.size(), engines.size());
  }

  MatchPhase Phase() const { return program->records.match.phase.load(); }
  int Recorded() const {
    const MatchState& match = program->records.match;
    return match.firstWins + match.secondWins + match.draws;
  }

  // The main window as it is between matches: menus back, nothing running,
  // and no message box shown at any time.
  void ExpectIdle() {
    TMainForm& form = *program->MainForm;
    EXPECT_EQ(Phase(), MatchPhase::Idle);
    for (QMenu* menu : {form.FileMenuItem, form.GameMenuItem, form.OptionsMenuItem}) {
      EXPECT_TRUE(menu->menuAction()->isVisible()) << menu->title().toStdString();
      EXPECT_TRUE(menu->menuAction()->isEnabled()) << menu->title().toStdString();
    }
    EXPECT_FALSE(form.StopMenuItem->isVisible());
    EXPECT_FALSE(form.TableMenuItem->isVisible());
    EXPECT_FALSE(form.controller->Running());
    EXPECT_FALSE(program->records.tournament.running);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.size() << " message boxes, the first \"" << boxes.shown[0].text
                                     << "\" under \"" << boxes.shown[0].caption << "\"";
  }

  // Reads the games file and checks what every game must satisfy: the
  // record parses, the result tag and token agree with each other and with
  // the reason, the moves replay, pgn-extract finds nothing wrong.
  std::vector<PgnGame> CheckGamesFile(const std::string& path, std::size_t expectedGames) {
    std::string error;
    std::vector<PgnGame> games = ParsePgnFile(ReadFile(path), error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(games.size(), expectedGames);
    for (std::size_t i = 0; i < games.size(); ++i) {
      const PgnGame& game = games[i];
      SCOPED_TRACE("game " + std::to_string(i + 1) + ": " + Tag(game, "White") + " - " + Tag(game, "Black") +
                   ", " + game.token + " {" + game.reason + "} after " + std::to_string(game.sanMoves.size()) +
                   " plies");
      EXPECT_EQ(Tag(game, "Result"), game.token);
      EXPECT_EQ(TokenForReason(game.reason, game.sanMoves.size() % 2 == 1), game.token);
      // A real engine's move refused as illegal is a fault on one side or
      // the other; either way it has to be looked at.
      EXPECT_EQ(game.reason.rfind("Illegal move", 0), std::string::npos);
      EXPECT_EQ(Tag(game, "TimeControl"), std::to_string(kTimeControlMs / 1000));
      EXPECT_EQ(ReplayProblem(game), "");
    }
    EXPECT_EQ(PgnExtractProblem(path, games, expectedGames), "");
    return games;
  }

  void ShowEvidence() {
    if (!pgnPath.empty()) std::cout << "---- " << pgnPath << " ----\n" << ReadFile(pgnPath) << "\n";
    std::cout << "---- end of " << folder << "/" << kDebugLogFileName << " ----\n"
              << Tail(ReadFile(folder + "/" + kDebugLogFileName), 80) << "\n";
    for (const ShownMessage& message : boxes.shown)
      std::cout << "message box: \"" << message.text << "\" under \"" << message.caption << "\"\n";
    if (program) {
      const MatchState& match = program->records.match;
      std::cout << "phase " << MatchPhaseName(match.phase.load()) << ", game " << match.gameNumber.load()
                << ", result text \"" << match.ResultText << "\"\n";
    }
  }

  std::string folder;
  std::string pgnPath;
  RecordingMessageBoxes boxes;
  std::unique_ptr<Program> program;
};

// The games-file checks must not pass a broken record: each case spoils a
// good one in one way.
TEST(GamesFileChecks, RefuseRecordsThatAreWrong) {
  const std::string header =
      "[Event \"Match\"]\r\n[Date \"2024.01.01\"]\r\n[Round \"1\"]\r\n[White \"A\"]\r\n[Black \"B\"]\r\n"
      "[Result \"%R\"]\r\n[TimeControl \"10\"]\r\n\r\n";
  struct Case {
    const char* name;
    const char* result;
    const char* movetext;
    bool replayFails;
    bool pgnExtractFails;
  } const cases[] = {
      {"good", "0-1", "1. f3 e5 \r\n2. g4 Qh4# \r\n0-1 {Black mates}", false, false},
      {"illegal move", "1-0", "1. e4 e5 \r\n2. Ke3 Nf6 \r\n1-0 {Black resigns}", true, true},
      {"token against the mate", "1-0", "1. f3 e5 \r\n2. g4 Qh4# \r\n1-0 {Black mates}", false, true},
      {"mate not recorded", "0-1", "1. f3 e5 \r\n2. g4 0-1 {Black mates}", true, false},
      {"move after the mate", "0-1", "1. f3 e5 \r\n2. g4 Qh4# \r\n3. a3 0-1 {Black mates}", true, true},
  };
  const std::string folder = EnterTempWorkingDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = header;
    text.replace(text.find("%R"), 2, c.result);
    text += std::string(c.movetext) + "\r\n\r\n";
    const std::string path = folder + "/case.pgn";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::string error;
    const std::vector<PgnGame> games = ParsePgnFile(text, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(ReplayProblem(games[0]).empty(), !c.replayFails) << ReplayProblem(games[0]);
    EXPECT_EQ(PgnExtractProblem(path, games, 1).empty(), !c.pgnExtractFails) << PgnExtractProblem(path, games, 1);
  }
  // The reasons and their tokens; an illegal move loses for the side that
  // offered it, the side to move after the last ply.
  EXPECT_EQ(TokenForReason("White lost on time", true), "0-1");
  EXPECT_EQ(TokenForReason("Black resigns", false), "1-0");
  EXPECT_EQ(TokenForReason("Draw by threefold repetition", true), "1/2-1/2");
  EXPECT_EQ(TokenForReason("Illegal move: e2e5", false), "0-1");
  EXPECT_EQ(TokenForReason("Illegal move: e7e5", true), "1-0");
  EXPECT_EQ(TokenForReason("White wins", true), "");
}

TEST_F(RealEnginesTest, TwoGameMatchRecordsLegalGamesWithColoursSwapped) {
  ASSERT_NO_FATAL_FAILURE(StartProgram({kFairymaxEntry, kPhalanxEntry}));
  pgnPath = folder + "/games.pgn";
  TMainForm& form = *program->MainForm;
  form.Timer1->stop();  // as the menu action does before the match starts
  ASSERT_TRUE(form.controller->StartEngineMatch("Fairy-Max", "Phalanx", kTimeControlMs));
  ASSERT_EQ(Phase(), MatchPhase::Playing);

  for (int game = 1; game <= 2; ++game) {
    ASSERT_EQ(program->records.match.gameNumber.load(), game);
    // The timer runs the clocks; the engines play.
    ASSERT_TRUE(WaitUntil([&] { return Phase() == MatchPhase::GameOver || Recorded() >= game; }, kGameDeadlineMs))
        << "game " << game << " did not end";
    if (Phase() == MatchPhase::GameOver) form.Timer1Timer();  // records the game
    ASSERT_EQ(Recorded(), game);
    ASSERT_EQ(Phase(), MatchPhase::StartNext);
    if (game == 1) {
      form.Timer1Timer();  // the next game at once, not after the pause
      ASSERT_EQ(Phase(), MatchPhase::Playing);
    }
  }
  form.StopMenuItemClick();
  ExpectIdle();

  const std::vector<PgnGame> games = CheckGamesFile(pgnPath, 2);
  ASSERT_EQ(games.size(), 2u);
  const char* white[] = {"Fairy-Max", "Phalanx"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Tag(games[i], "Event"), "Match");
    EXPECT_EQ(Tag(games[i], "Round"), std::to_string(i + 1));
    EXPECT_EQ(Tag(games[i], "White"), white[i]);
    EXPECT_EQ(Tag(games[i], "Black"), white[1 - i]);
  }
}

TEST_F(RealEnginesTest, OneCycleRoundRobinOfThreeEnginesRunsToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(StartProgram({kFairymaxEntry, kPhalanxEntry, kStockfishEntry}, {kStockfish}));
  pgnPath = folder + "/cup.pgn";
  TMainForm& form = *program->MainForm;
  TTournamentDialogForm& dialog = *program->TournamentDialogForm;
  ProgramRecords& records = program->records;

  ScriptedFileDialogs fileDialogs;
  fileDialogs.choices.push_back(folder + "/cup.trn");
  std::vector<std::string> participants;
  int showings = 0;
  dialog.runModal = [&] {
    ++showings;
    dialog.show();
    dialog.EventEdit->setText("Debian Cup");
    dialog.PGNEdit->setText("cup.pgn");
    dialog.CyclesEdit->setValue(1);
    dialog.Game1RadioButton->click();
    dialog.SpeedButton2->click();  // every installed engine takes part
    participants = dialog.ParticipantNames();
    dialog.RunButton->click();
    // The dialog's shortest choice is a minute a side; the games here get
    // ten seconds, set before the first of them starts.
    records.match.timeControl = kTimeControlMs;
  };
  form.Tournament1Click();
  ASSERT_EQ(showings, 1);
  ASSERT_EQ(participants.size(), 3u);
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(records.tournament.running);
  EXPECT_TRUE(form.StopMenuItem->isVisible());
  EXPECT_TRUE(form.TableMenuItem->isVisible());

  // The timer alone plays the tournament: engines started for each game,
  // the game recorded, the engines shut down, and after the third game the
  // program goes back to idle.
  ASSERT_TRUE(WaitUntil([&] { return Phase() == MatchPhase::Idle; }, 3 * kGameDeadlineMs))
      << "the tournament did not end; " << Recorded() << " games recorded";
  ExpectIdle();

  const std::vector<PgnGame> games = CheckGamesFile(pgnPath, 3);
  ASSERT_EQ(games.size(), 3u);
  // Cycle 1 of the round robin of three: (2, 0), (1, 2), (0, 1), White
  // first, as numbered in the participant list.
  struct Pairing {
    const char* round;
    int white;
    int black;
  } const expected[] = {{"1.1", 2, 0}, {"1.2", 1, 2}, {"1.3", 0, 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("game " + std::to_string(i + 1));
    EXPECT_EQ(Tag(games[i], "Event"), "Debian Cup");
    EXPECT_EQ(Tag(games[i], "Round"), expected[i].round);
    EXPECT_EQ(Tag(games[i], "White"), participants[expected[i].white]);
    EXPECT_EQ(Tag(games[i], "Black"), participants[expected[i].black]);
  }
}

}  // namespace

