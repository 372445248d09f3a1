// The tournament dialog driven as a user drives it: the file it opens and
// writes, the two engine lists and their moving buttons, and what Run hands
// over to the game controller.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "connection/protocol_log.h"
#include "match/controller.h"
#include "platform/ui_dispatcher.h"
#include "support/recording_views.h"
#include "app/edit_engine_dialog.h"
#include "app/engines_dialog.h"
#include "engines/registry.h"
#include "support/quick_waits.h"
#include "platform/open_dialog.h"
#include "support/seams.h"
#include "support/temp_dir.h"
#include "app/time_control_box.h"
#include "app/tournament_dialog.h"
#include "tournament/tournament_file.h"

namespace {

std::string workDir;  // the test's own working folder

using Names = std::vector<std::string>;
using Message = std::pair<std::string, std::string>;  // text, caption

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string PathOf(const std::string& name) { return workDir + "/" + name; }

// The bytes of a literal, zero bytes included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

const Names kInstalled = {"Alpha", "beta", "Crafty", "delta", "Echo"};

class TournamentDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(kInstalled); }

  // Installs exactly these engines and builds the dialogs anew.
  void Install(const Names& names) {
    dialog.reset();
    enginesDialog.reset();
    editDialog.reset();
    controller.reset();
    registry = std::make_unique<EngineRegistry>();
    for (const std::string& name : names)
      ASSERT_TRUE(AddEngine(*registry, {name, "/usr/games/" + name, std::nullopt}));
    controller = std::make_unique<GameController>(view, dispatcher, log, *registry);
    editDialog = std::make_unique<TEditEngineDialogForm>(openDialog);
    enginesDialog = std::make_unique<TEnginesDialogForm>(*registry, *editDialog);
    dialog = std::make_unique<TTournamentDialogForm>(*controller, view, openDialog, *enginesDialog);
  }

  // Runs "Tournament..." on the file at path. While the dialog is up it is
  // shown for real and user() plays the user, who must close it. Returns
  // how often the dialog was shown.
  int Open(const std::string& path, const std::function<void()>& user) {
    int showings = 0;
    dialog->runModal = [&] {
      ++showings;
      dialog->setResult(-1);
      dialog->show();
      user();
      EXPECT_FALSE(dialog->isVisible()) << "the user left the dialog open";
      dialog->hide();
    };
    fileDialogs.choices.push_back(path);
    dialog->Tournament1Click();
    return showings;
  }

  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Selects the row showing text in list.
  void Select(QListWidget* list, const QString& text) {
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    list->setCurrentItem(found.front());
  }

  void DoubleClick(QListWidget* list, const QString& text) {
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    const QPoint at = list->visualItemRect(found.front()).center();
    // What the mouse sends: press, release, double click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  std::vector<Message> Messages() const {
    std::vector<Message> shown;
    for (const ShownMessage& message : boxes.shown) shown.emplace_back(message.text, message.caption);
    return shown;
  }

  // Every installed engine is in exactly one of the two lists.
  void ExpectEveryEngineOnce() const {
    std::multiset<std::string> listed;
    for (const std::string& name : dialog->ParticipantNames()) listed.insert(name);
    for (const std::string& name : dialog->AvailableNames()) listed.insert(name);
    EXPECT_EQ(listed, std::multiset<std::string>(kInstalled.begin(), kInstalled.end()));
  }

  RecordingMessageBoxes boxes;
  ScriptedFileDialogs fileDialogs;
  RecordingMatchView view;
  UiDispatcher dispatcher;
  SilentProtocolLog log;
  OpenDialog openDialog;
  std::unique_ptr<EngineRegistry> registry;
  std::unique_ptr<GameController> controller;
  std::unique_ptr<TEditEngineDialogForm> editDialog;
  std::unique_ptr<TEnginesDialogForm> enginesDialog;
  std::unique_ptr<TTournamentDialogForm> dialog;
};

TEST_F(TournamentDialogTest, ControlsAsTheUserFindsThem) {
  EXPECT_EQ(dialog->windowTitle(), "Tournament");
  EXPECT_EQ(dialog->EventLabel->text(), "Event");
  EXPECT_TRUE(dialog->EventLabel->font().bold());
  EXPECT_EQ(dialog->PGNLabel->text(), "PGN");
  EXPECT_EQ(dialog->ParticipantsLabel->text(), "Participants");
  EXPECT_EQ(dialog->EnginesLabel->text(), "Available engines");
  EXPECT_EQ(dialog->CyclesLabel->text(), "Cycles");
  EXPECT_EQ(dialog->TimeControlGroupBox->title(), "Time control");
  EXPECT_EQ(dialog->Game1RadioButton->text(), "1 min");
  EXPECT_EQ(dialog->Game5RadioButton->text(), "5 min");
  EXPECT_EQ(dialog->Game25RadioButton->text(), "25 min");
  EXPECT_TRUE(dialog->Game5RadioButton->isChecked());
  EXPECT_EQ(dialog->RunButton->text(), "Run");
  EXPECT_EQ(dialog->Button2->text(), "Cross table");
  EXPECT_FALSE(dialog->Button2->isEnabled());
  EXPECT_EQ(dialog->OKBtn->text(), "OK");
  EXPECT_TRUE(dialog->OKBtn->isDefault());
  EXPECT_EQ(dialog->CancelBtn->text(), "Cancel");
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  // The lists are skipped by the Tab key.
  EXPECT_FALSE(dialog->ParticipantsListBox->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(dialog->EnginesListBox->focusPolicy() & Qt::TabFocus);
}

TEST_F(TournamentDialogTest, NewFileOpensWithDefaultsAndOkCreatesIt) {
  const std::string path = PathOf("new.trn");
  const int showings = Open(path, [&] {
    EXPECT_EQ(dialog->EventEdit->text(), "");
    EXPECT_EQ(dialog->PGNEdit->text(), "");
    EXPECT_EQ(dialog->CyclesEdit->value(), 2);
    EXPECT_EQ(dialog->ParticipantsListBox->count(), 0);
    EXPECT_EQ(dialog->AvailableNames(), (Names{"Alpha", "beta", "Crafty", "delta", "Echo"}));
    Click(dialog->OKBtn);
  });
  EXPECT_EQ(showings, 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  ASSERT_EQ(fileDialogs.requests.size(), 1u);
  const OpenDialogRequest& request = fileDialogs.requests.front();
  EXPECT_EQ(request.filterName, "Tournament files");
  EXPECT_EQ(request.filterPattern, "*.trn");
  EXPECT_EQ(request.defaultExt, "trn");
  EXPECT_FALSE(request.fileMustExist);

  EXPECT_EQ(ReadAll(path), "\ngames.pgn\n2\n0\n");
  EXPECT_EQ(dialog->SavedPgnFileName(), "games.pgn");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TournamentDialogTest, CancelledFileDialogShowsNothing) {
  EXPECT_EQ(Open("", [] {}), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TournamentDialogTest, SavedTournamentReadsBackExactly) {
  const std::string path = PathOf("spring.trn");
  Open(path, [&] {
    Type(dialog->EventEdit, "Spring Cup");
    Type(dialog->PGNEdit, "spring.pgn");
    dialog->CyclesEdit->setValue(3);
    DoubleClick(dialog->EnginesListBox, "delta");
    Select(dialog->EnginesListBox, "Alpha");
    Click(dialog->SpeedButton1);
    Select(dialog->EnginesListBox, "Echo");
    Click(dialog->SpeedButton1);
    Click(dialog->Game25RadioButton);
    Click(dialog->OKBtn);
  });
  EXPECT_EQ(ReadAll(path), "Spring Cup\nspring.pgn\n3\n3\ndelta\nAlpha\nEcho\n");
  EXPECT_EQ(dialog->SavedPgnFileName(), "spring.pgn");

  // Change everything, cancel, and open the file again.
  Open(path, [&] {
    Type(dialog->EventEdit, "changed");
    Click(dialog->SpeedButton2);
    Click(dialog->CancelBtn);
  });
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(ReadAll(path), "Spring Cup\nspring.pgn\n3\n3\ndelta\nAlpha\nEcho\n");

  Open(path, [&] {
    EXPECT_EQ(dialog->EventEdit->text(), "Spring Cup");
    EXPECT_EQ(dialog->PGNEdit->text(), "spring.pgn");
    EXPECT_EQ(dialog->CyclesEdit->value(), 3);
    EXPECT_EQ(dialog->ParticipantNames(), (Names{"delta", "Alpha", "Echo"}));
    EXPECT_EQ(dialog->AvailableNames(), (Names{"beta", "Crafty"}));
    // The time control keeps the last choice; it is not in the file.
    EXPECT_TRUE(dialog->Game25RadioButton->isChecked());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
  });
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TournamentDialogTest, CancelWritesNothing) {
  const std::string existing = PathOf("keep.trn");
  const std::string original = "Old\nold.pgn\n5\n1\nbeta\n";
  WriteAll(existing, original);
  Open(existing, [&] {
    Type(dialog->EventEdit, "New");
    Click(dialog->SpeedButton2);
    Click(dialog->CancelBtn);
  });
  EXPECT_EQ(ReadAll(existing), original);

  const std::string fresh = PathOf("never.trn");
  Open(fresh, [&] { Click(dialog->CancelBtn); });
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(dialog->SavedPgnFileName(), "");
  EXPECT_TRUE(view.calls.empty());
}

TEST_F(TournamentDialogTest, ParticipantsTheEngineListLacksStopTheDialog) {
  struct Case {
    const char* what;
    std::string participants;  // the file's lines from line 4 on
    std::string caption;       // the name reported
  };
  const Case cases[] = {
      {"not installed", "2\nAlpha\nZeta\n", "Zeta"},
      {"named twice", "3\nAlpha\nbeta\nAlpha\n", "Alpha"},
      {"twice in other case", "2\nbeta\nBETA\n", "BETA"},
      {"empty name", "2\n\nAlpha\n", ""},
      {"trailing blank", "1\nAlpha \n", "Alpha "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.shown.clear();
    const std::string path = PathOf("unknown.trn");
    const std::string content = "Ev\nev.pgn\n2\n" + c.participants;
    WriteAll(path, content);
    EXPECT_EQ(Open(path, [] {}), 0);
    EXPECT_EQ(Messages(), (std::vector<Message>{{"Unknown engine", c.caption}}));
    EXPECT_EQ(ReadAll(path), content);
  }
}

TEST_F(TournamentDialogTest, NameDifferingInCaseOnlyPassesTheDialogButNotRun) {
  const std::string path = PathOf("case.trn");
  WriteAll(path, "Case\n\n2\n2\nalpha\nbeta\n");
  const int showings = Open(path, [&] {
    EXPECT_EQ(dialog->ParticipantNames(), (Names{"alpha", "beta"}));
    EXPECT_EQ(dialog->AvailableNames(), (Names{"Crafty", "delta", "Echo"}));
    Click(dialog->RunButton);
  });
  EXPECT_EQ(showings, 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // The registry reports the name it lacks, then the controller refuses to
  // start.
  EXPECT_EQ(Messages(), (std::vector<Message>{{"Internal error. GetEngine()", "Message"}}));
  EXPECT_EQ(ReadAll(path), "Case\ngames.pgn\n2\n2\nalpha\nbeta\n");
  EXPECT_FALSE(controller->tournament.running);
  EXPECT_TRUE(controller->tournament.participants.empty());
  EXPECT_EQ(controller->game.phase.load(), MatchPhase::Idle);
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"timer off", "box Internal error: Can't find engine", "timer on"}));
}

TEST_F(TournamentDialogTest, ExactSpellingWinsOverCaseOnlyMatch) {
  // Two engines whose names differ in case only are two engines: the one
  // the file names exactly becomes the participant, the other stays
  // available and can join as well.
  Install({"Alpha", "ALPHA", "beta"});
  const std::string path = PathOf("twins.trn");
  WriteAll(path, "\n\n1\n2\nAlpha\nbeta\n");
  ASSERT_EQ(Open(path, [&] {
              EXPECT_EQ(dialog->AvailableNames(), (Names{"ALPHA"}));
              DoubleClick(dialog->EnginesListBox, "ALPHA");
              Click(dialog->RunButton);
            }),
            1);
  EXPECT_TRUE(Messages().empty());
  ASSERT_TRUE(controller->tournament.running);
  ASSERT_EQ(controller->tournament.participants.size(), 3u);
  EXPECT_EQ(controller->tournament.participants[0]->name, "Alpha");
  EXPECT_EQ(controller->tournament.participants[1]->name, "beta");
  EXPECT_EQ(controller->tournament.participants[2]->name, "ALPHA");
}

TEST_F(TournamentDialogTest, RunWithFewerThanTwoParticipantsOnlySaves) {
  struct Case {
    const char* what;
    std::string file;
    std::string written;
  };
  const Case cases[] = {
      {"one participant", "One\n\n2\n1\nCrafty\n", "One\ngames.pgn\n2\n1\nCrafty\n"},
      {"none", "None\nx.pgn\n4\n0\n", "None\nx.pgn\n4\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(kInstalled);
    view.calls.clear();
    const std::string path = PathOf("few.trn");
    WriteAll(path, c.file);
    Open(path, [&] { Click(dialog->RunButton); });
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(ReadAll(path), c.written);
    EXPECT_FALSE(controller->tournament.running);
    EXPECT_EQ(controller->game.phase.load(), MatchPhase::Idle);
    EXPECT_EQ(controller->match.timeControl, 0);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"timer off", "timer on"}));
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TournamentDialogTest, RunHandsTheTournamentToTheController) {
  MatchState& match = controller->match;
  match.gameNumber = 7;
  match.firstWins = 3;
  match.draws = 2;
  match.secondWins = 1;
  controller->tournament.cycle = 4;
  controller->tournament.round = 3;
  controller->tournament.firstIndex = 2;
  controller->tournament.secondIndex = 1;

  const std::string path = PathOf("autumn.trn");
  Open(path, [&] {
    Type(dialog->EventEdit, "Autumn");
    Type(dialog->PGNEdit, "autumn.pgn");
    // Not the sorted order: the participant list's order is the playing order.
    for (const QString name : {"Crafty", "Alpha", "Echo"}) DoubleClick(dialog->EnginesListBox, name);
    Click(dialog->Game1RadioButton);
    Click(dialog->RunButton);
  });
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadAll(path), "Autumn\nautumn.pgn\n2\n3\nCrafty\nAlpha\nEcho\n");

  const TournamentState& tournament = controller->tournament;
  EXPECT_TRUE(tournament.running);
  EXPECT_EQ(tournament.participantCount, 3);
  ASSERT_EQ(tournament.participants.size(), 3u);
  const char* const order[] = {"Crafty", "Alpha", "Echo"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(tournament.participants[i], nullptr);
    EXPECT_EQ(tournament.participants[i]->name, order[i]);
    // The table refers to the registry's own entries.
    EXPECT_EQ(tournament.participants[i], GetEngine(*registry, order[i]));
  }
  EXPECT_EQ(tournament.cycle, 1);
  EXPECT_EQ(tournament.round, 1);
  EXPECT_EQ(tournament.firstIndex, 0);
  EXPECT_EQ(tournament.secondIndex, 0);
  EXPECT_EQ(tournament.eventName, "Autumn");
  EXPECT_EQ(match.timeControl, 60000);
  EXPECT_EQ(match.gameNumber.load(), 1);
  EXPECT_EQ(match.firstWins, 0);
  EXPECT_EQ(match.draws, 0);
  EXPECT_EQ(match.secondWins, 0);
  EXPECT_EQ(controller->game.phase.load(), MatchPhase::StartNext);
  EXPECT_EQ(tournament.cycles, 2);
  EXPECT_STREQ(match.pgnFileName, "autumn.pgn");
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"timer off", "menus tournament", "interval 100", "timer on"}));
  EXPECT_EQ(dialog->Cycles(), 2);
}

TEST_F(TournamentDialogTest, RunTakesTheTimeControlOfTheChosenButton) {
  struct Case {
    QRadioButton* TTournamentDialogForm::*button;
    int milliseconds;
  };
  const Case cases[] = {{&TTournamentDialogForm::Game1RadioButton, 60000},
                        {&TTournamentDialogForm::Game5RadioButton, 300000},
                        {&TTournamentDialogForm::Game25RadioButton, 1500000}};
  const std::string path = PathOf("clock.trn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    Install(kInstalled);
    WriteAll(path, "\n\n1\n2\nbeta\nAlpha\n");
    Open(path, [&] {
      Click((*dialog).*c.button);
      Click(dialog->RunButton);
    });
    EXPECT_TRUE(controller->tournament.running);
    EXPECT_EQ(controller->match.timeControl, c.milliseconds);
  }
}

TEST_F(TournamentDialogTest, EmptyEventIsWrittenEmptyAndPlayedAsQuestionMark) {
  const std::string path = PathOf("noevent.trn");
  WriteAll(path, "Old event\n\n1\n2\nAlpha\nbeta\n");
  Open(path, [&] {
    dialog->EventEdit->clear();
    Click(dialog->RunButton);
  });
  EXPECT_EQ(ReadAll(path), "\ngames.pgn\n1\n2\nAlpha\nbeta\n");
  EXPECT_TRUE(controller->tournament.running);
  EXPECT_EQ(controller->tournament.eventName, "?");
}

TEST_F(TournamentDialogTest, UnwritableFileStillRuns) {
  const std::string path = PathOf("no-such-folder/cup.trn");
  Open(path, [&] {
    Click(dialog->SpeedButton2);
    Click(dialog->RunButton);
  });
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(controller->tournament.running);
  EXPECT_STREQ(dialog->SavedPgnFileName().c_str(), "games.pgn");
}

TEST_F(TournamentDialogTest, CyclesNeverBelowZeroAndZeroIsWritten) {
  const std::string path = PathOf("cycles.trn");
  WriteAll(path, "\n\n1\n0\n");
  Open(path, [&] {
    EXPECT_EQ(dialog->CyclesEdit->value(), 1);
    dialog->CyclesEdit->stepDown();
    dialog->CyclesEdit->stepDown();  // the arrows stop at 0, no wrapping
    EXPECT_EQ(dialog->CyclesEdit->value(), 0);
    Click(dialog->OKBtn);
  });
  EXPECT_EQ(ReadAll(path), "\ngames.pgn\n0\n0\n");
  EXPECT_EQ(dialog->Cycles(), 0);

  // Letters are refused; digits typed count even before the field is left.
  Open(path, [&] {
    dialog->CyclesEdit->setFocus();
    dialog->CyclesEdit->selectAll();
    QTest::keyClicks(dialog->CyclesEdit, "x-7");
    EXPECT_EQ(dialog->CyclesEdit->value(), 7);
    Click(dialog->OKBtn);
  });
  EXPECT_EQ(ReadAll(path), "\ngames.pgn\n7\n0\n");

  WriteAll(path, "\n\n-3\n0\n");
  Open(path, [&] {
    EXPECT_EQ(dialog->CyclesEdit->value(), 0);
    Click(dialog->CancelBtn);
  });
}

TEST_F(TournamentDialogTest, MovingButtonsKeepEveryEngineInOneList) {
  enum Action { Add, AddAll, Remove, AddByDoubleClick, RemoveByDoubleClick };
  struct Step {
    Action action;
    QString name;  // the item selected first; empty: no selection
    Names participants;
    Names available;
  };
  const Step steps[] = {
      {Add, "", {}, {"Alpha", "beta", "Crafty", "delta", "Echo"}},
      {Remove, "", {}, {"Alpha", "beta", "Crafty", "delta", "Echo"}},
      {Add, "Echo", {"Echo"}, {"Alpha", "beta", "Crafty", "delta"}},
      {Add, "", {"Echo"}, {"Alpha", "beta", "Crafty", "delta"}},  // the selection went with the engine
      {AddByDoubleClick, "beta", {"Echo", "beta"}, {"Alpha", "Crafty", "delta"}},
      {RemoveByDoubleClick, "Echo", {"beta"}, {"Alpha", "Crafty", "delta", "Echo"}},
      {Remove, "beta", {}, {"Alpha", "beta", "Crafty", "delta", "Echo"}},
      {Add, "delta", {"delta"}, {"Alpha", "beta", "Crafty", "Echo"}},
      {AddAll, "", {"delta", "Alpha", "beta", "Crafty", "Echo"}, {}},
      {AddAll, "", {"delta", "Alpha", "beta", "Crafty", "Echo"}, {}},
      {Remove, "Alpha", {"delta", "beta", "Crafty", "Echo"}, {"Alpha"}},
      {Remove, "Crafty", {"delta", "beta", "Echo"}, {"Alpha", "Crafty"}},
  };
  Open(PathOf("moves.trn"), [&] {
    int number = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE("step " + std::to_string(++number));
      const bool fromAvailable = step.action == Add || step.action == AddByDoubleClick;
      QListWidget* list = fromAvailable ? dialog->EnginesListBox : dialog->ParticipantsListBox;
      if (!step.name.isEmpty() && step.action != AddByDoubleClick && step.action != RemoveByDoubleClick)
        Select(list, step.name);
      switch (step.action) {
        case Add: Click(dialog->SpeedButton1); break;
        case AddAll: Click(dialog->SpeedButton2); break;
        case Remove: Click(dialog->SpeedButton3); break;
        case AddByDoubleClick:
        case RemoveByDoubleClick: DoubleClick(list, step.name); break;
      }
      EXPECT_EQ(dialog->ParticipantNames(), step.participants);
      EXPECT_EQ(dialog->AvailableNames(), step.available);
      ExpectEveryEngineOnce();
    }
    Click(dialog->CancelBtn);
  });
}

TEST_F(TournamentDialogTest, NamesAndTextsThatAreNotUtf8SurviveUnchanged) {
  const std::string latin = "Ol\xe9";  // Latin-1, not UTF-8
  Install({latin, "Alpha"});
  const std::string path = PathOf("latin.trn");
  const std::string content = "Caf\xe9 Cup\nr\xe9sultats.pgn\n1\n2\n" + latin + "\nAlpha\n";
  WriteAll(path, content);
  ASSERT_EQ(Open(path, [&] { Click(dialog->RunButton); }), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadAll(path), content);
  EXPECT_STREQ(dialog->SavedPgnFileName().c_str(), "r\xe9sultats.pgn");
  EXPECT_EQ(controller->tournament.eventName, "Caf\xe9 Cup");
  ASSERT_TRUE(controller->tournament.running);
  EXPECT_EQ(controller->tournament.participants[0]->name, latin);
}

TEST_F(TournamentDialogTest, PastedLineBreaksCannotSplitTheFileOrTheEventTag) {
  const std::string path = PathOf("paste.trn");
  Open(path, [&] {
    for (QLineEdit* edit : {dialog->EventEdit, dialog->PGNEdit}) {
      QApplication::clipboard()->setText("first\r\nsecond\n");
      edit->setFocus();
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      EXPECT_EQ(edit->text(), "firstsecond");
    }
    Click(dialog->OKBtn);
  });
  EXPECT_EQ(ReadAll(path), "firstsecond\nfirstsecond\n2\n0\n");
  EXPECT_EQ(dialog->SavedPgnFileName(), "firstsecond");
}

TEST_F(TournamentDialogTest, LongPgnNameIsCutWhereTheGamesGo) {
  const std::string path = PathOf("long.trn");
  const std::string longName = std::string(300, 'p');
  WriteAll(path, std::string(3000, 'e') + "\n" + longName + "\n2\n0\n");
  Open(path, [&] { Click(dialog->OKBtn); });
  const std::string cut(127, 'p');
  EXPECT_STREQ(dialog->SavedPgnFileName().c_str(), cut.c_str());
  // The file names the PGN file the games really go to.
  EXPECT_EQ(ReadAll(path), std::string(1023, 'e') + "\n" + cut + "\n2\n0\n");

  // A multi-byte character at the cut is never split.
  std::string accented;
  while (accented.size() < 200) accented += "\xc3\xa9";  // "é"
  WriteAll(path, "\n" + accented + "\n2\n0\n");
  Open(path, [&] { Click(dialog->OKBtn); });
  EXPECT_EQ(dialog->SavedPgnFileName().size(), 126u);
  EXPECT_EQ(dialog->SavedPgnFileName(), accented.substr(0, 126));
}

TEST_F(TournamentDialogTest, HostileFilesNeverBreakTheDialog) {
  std::mt19937 random(20240607);
  std::string noise;
  for (int i = 0; i < 20000; ++i) noise += static_cast<char>(random() % 256);
  const std::string noiseWithNames = Bytes("\x01\xff\n\x00\x7f\n2\n3\nAlpha\n\x00\x01\n");

  struct Case {
    const char* what;
    std::string file;
    std::optional<Names> participants;  // nullopt: refused as an unknown engine
  };
  const Case cases[] = {
      {"empty file", "", Names{}},
      {"huge count, names end with the file", "E\nP\n2\n2147483647\nAlpha\nbeta\n", Names{"Alpha", "beta"}},
      {"count beyond int", "E\nP\n99999999999999999999\n99999999999999999999\nEcho", Names{"Echo"}},
      {"negative count", "E\nP\n2\n-5\nAlpha\n", Names{}},
      {"count not a number", "E\nP\nmany\nsome\nAlpha\n", Names{}},
      {"CR LF line ends", "E\r\nP\r\n3\r\n1\r\nbeta\r\n", Names{"beta"}},
      {"binary and zero bytes", Bytes("\x00\xff\xfe\n\x00pgn\n1\n1\nCrafty\n"), Names{"Crafty"}},
      {"zero byte in a name", noiseWithNames, std::nullopt},
      {"very long name", "E\nP\n1\n1\n" + std::string(100000, 'n') + "\n", std::nullopt},
      {"random bytes", noise, std::nullopt},
  };
  const std::string path = PathOf("hostile.trn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.shown.clear();
    WriteAll(path, c.file);
    const int showings = Open(path, [&] { Click(dialog->OKBtn); });
    if (c.participants) {
      ASSERT_EQ(showings, 1);
      EXPECT_TRUE(Messages().empty());
      // What was saved reads back as the dialog showed it.
      const TournamentFileData saved = ReadTournamentFile(path);
      EXPECT_EQ(saved.participants, *c.participants);
      EXPECT_EQ(saved.cycles, dialog->Cycles());
      EXPECT_GE(saved.cycles, 0);
      // The games go to a file with a usable name, and the file says which.
      EXPECT_GT(dialog->SavedPgnFileName().size(), 0u);
      EXPECT_LT(dialog->SavedPgnFileName().size(), 128u);
      EXPECT_EQ(saved.pgn, dialog->SavedPgnFileName());
    } else if (showings == 0) {
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown.front().text, "Unknown engine");
      EXPECT_LE(boxes.shown.front().caption.size(), 1023u);
    }
  }
}

TEST_F(TournamentDialogTest, RealModalRunEndsWithEnterOrEscape) {
  const std::string path = PathOf("modal.trn");
  // Never leave a test hanging on a dialog nobody closes.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, dialog.get(), [d = dialog.get()] {
    if (d->isVisible()) d->reject();
  });
  guard.start(5000);

  // Enter in the event field presses the default button, OK.
  QTimer::singleShot(0, dialog.get(), [&] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_EQ(modal, dialog.get());
    dialog->EventEdit->setFocus();
    QTest::keyClicks(dialog->EventEdit, "Typed");
    QTest::keyClick(dialog->EventEdit, Qt::Key_Return);
  });
  fileDialogs.choices.push_back(path);
  dialog->Tournament1Click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(ReadAll(path), "Typed\ngames.pgn\n2\n0\n");

  QTimer::singleShot(0, dialog.get(), [&] {
    ASSERT_EQ(QApplication::activeModalWidget(), dialog.get());
    dialog->EventEdit->setText("Not saved");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
  });
  fileDialogs.choices.push_back(path);
  dialog->Tournament1Click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(ReadAll(path), "Typed\ngames.pgn\n2\n0\n");
}

}  // namespace

int main(int argc, char** argv) {
  workDir = EnterTempWorkingDir();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
