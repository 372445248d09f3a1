#pragma once
// The main window: board, clocks, move list, engine panel, message area,
// main menu and the controller's timer.

#include <QImage>
#include <QMainWindow>
#include <QWidget>

#include <memory>
#include <random>

#include "app/position_list.h"
#include "connection/debug_log.h"
#include "connection/engine_process.h"
#include "engines/registry.h"
#include "match/match_view.h"
#include "platform/open_dialog.h"
#include "platform/ui_dispatcher.h"
#include "rules/position.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTimer;
class TAboutBox;
class TEnginesDialogForm;
class TMatchDialogForm;
class TTournamentDialogForm;
class GameController;

// An image control: shows the picture it holds, nothing else.
class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent) : QWidget(parent) {}
  QImage Picture;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The windows the main window opens; they are created after it.
struct MainFormDialogs {
  TAboutBox* aboutBox = nullptr;
  TEnginesDialogForm* enginesDialog = nullptr;
  TMatchDialogForm* matchDialog = nullptr;
  TTournamentDialogForm* tournamentDialog = nullptr;
};

class TMainForm : public QMainWindow, public MatchView {
  Q_OBJECT
 public:
  // Creates the window and runs its create steps: the log opened, the
  // settings file read into registry. waits are the fixed waits around
  // engine starts and ends (tests shorten them; the program never does).
  explicit TMainForm(EngineRegistry& registry, QWidget* parent = nullptr, EngineWaits waits = {});
  ~TMainForm() override;

  // Hands over the dialogs created after the main window.
  void SetDialogs(const MainFormDialogs& dialogs);

  // Rebuilds the board picture from the position and shows it at once.
  void FormPaint();

  // What the controller shows (see MatchView).
  void SetClockText(Side side, const std::string& text) override;
  void SetClockRunning(Side side, bool running) override;
  void SetTimePanelText(const std::string& text) override;
  void SetGameCaption(const std::string& text) override;
  void SetEngineCaption(const std::string& text) override;
  void SetMessage(const std::string& text) override;
  void SetMessageFontPoints(int points) override;
  void ShowIdleMessage() override;
  void SetMovesText(const std::string& text) override;
  void AppendMovesText(const std::string& text) override;
  void ShowThinkingTexts(const ThinkingTexts& texts) override;
  void ResetEnginePanel(const std::string& engineName) override;
  void ShowPosition(const Position& position) override;
  void RepaintNow() override;
  // Switches the main menu between idle and running.
  void SetMenuState(MenuState state) override;
  void SetTimerInterval(int milliseconds) override;
  void SetTimerEnabled(bool enabled) override;
  MessageAnswer ShowBox(const std::string& text, const std::string& caption, MessageButtons buttons) override;

  // The menu actions, named as the menu items.
  void Newgame1Click();
  void Exit1Click();
  void Loadposition1Click();
  void Loadnextposition1Click();
  void Loadpreviousposition1Click();
  void Reloadposition1Click();
  void Flipview1Click();
  void Installengine1Click();
  void AboutMenuItemClick();
  void EngineEngine1Click();
  void Tournament1Click();
  void StopMenuItemClick();
  void Timer1Timer();

  // Controls.
  QFrame* MainPanel;
  QFrame* BoardPanel;
  TImage* ViewBoard;
  TImage* DrawBoard;
  TImage* BoardImage;
  TImage* PieceImage;
  QFrame* ClockPanel;
  QLabel* WhiteClockLabel;
  QLabel* BlackClockLabel;
  QFrame* MovesPanel;
  QLabel* GameCaptionLabel;
  QPlainTextEdit* MovesBox;
  QFrame* EnginePanel;
  QLabel* EngineCaptionLabel;
  QFrame* EvalPanel;
  QLabel* ScorePanel;
  QLabel* DepthPanel;
  QLabel* SpeedPanel;
  QLabel* TimePanel;
  QFrame* PVPanel;
  QLabel* PVLabel;
  QFrame* MessagePanel;
  QLabel* MessageLabel;
  QTimer* Timer1;
  ::OpenDialog OpenDialog;

  // Main menu.
  QMenu* FileMenuItem;
  QAction* Newgame1;
  QAction* Loadposition1;
  QAction* Loadnextposition1;
  QAction* Loadpreviousposition1;
  QAction* Reloadposition1;
  QAction* Saveposition1;
  QAction* Exit1;
  QMenu* GameMenuItem;
  QAction* EngineEngine1;
  QAction* Tournament1;
  QMenu* OptionsMenuItem;
  QAction* Flipview1;
  QAction* Installengine1;
  QAction* AboutMenuItem;
  QAction* TableMenuItem;
  QAction* StopMenuItem;

  PositionList positionList;

  // The protocol log, open while the window lives.
  DebugLog debugLog;
  // Steps the reader threads hand to this thread.
  UiDispatcher dispatcher;
  std::unique_ptr<GameController> controller;
  // The position the board shows.
  Position shownPosition;

  // The run's pseudo-random generator, seeded at creation with the time.
  std::minstd_rand random;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenu();
  void LayOutControls();
  void FormCreate();
  void FormClose();
  void ShowPositionEntry();

  EngineRegistry& registry_;
  MainFormDialogs dialogs_;
  bool closed_ = false;
};
