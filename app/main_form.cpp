#include "app/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <ctime>

#include "app/about_box.h"
#include "app/board_view.h"
#include "app/fonts.h"
#include "app/idle_messages.h"
#include "app/plain_text.h"
#include "connection/debug_log.h"
#include "connection/thinking.h"
#include "app/engines_dialog.h"
#include "engines/registry.h"
#include "match/controller.h"
#include "app/match_dialog.h"
#include "platform/message_box.h"
#include "platform/pipe_io.h"
#include "rules/position.h"
#include "app/tournament_dialog.h"

namespace {

const QColor kTeal(0, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kYellow(255, 255, 0);

QString FromBytes(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QFrame* Panel(QWidget* parent, QFrame::Shadow shadow = QFrame::Raised, int lineWidth = 1) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::Panel | shadow);
  frame->setLineWidth(lineWidth);
  return frame;
}

// A panel that shows a caption, as the small thinking-output panels do.
QLabel* CaptionPanel(QWidget* parent, const QFont& font) {
  auto* label = new QLabel(parent);
  label->setFrameStyle(QFrame::Panel | QFrame::Raised);
  label->setLineWidth(1);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(font);
  return label;
}

void SetColours(QWidget* widget, const QColor& text, const QColor* background = nullptr) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  if (background) {
    palette.setColor(QPalette::Window, *background);
    widget->setAutoFillBackground(true);
  }
  widget->setPalette(palette);
}

}  // namespace

void TImage::paintEvent(QPaintEvent*) {
  if (Picture.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, Picture);
}

TMainForm::TMainForm(EngineRegistry& registry, QWidget* parent, EngineWaits waits)
    : QMainWindow(parent, Qt::FramelessWindowHint), registry_(registry) {
  setWindowTitle("Quorvel");
  setFont(DesignFont("MS Sans Serif", 11));
  CreateControls();
  CreateMenu();
  Timer1 = new QTimer(this);
  Timer1->setInterval(kIdleTickInterval);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  auto* handOver = new QSocketNotifier(dispatcher.WakeFd(), QSocketNotifier::Read, this);
  connect(handOver, &QSocketNotifier::activated, this, [this] { dispatcher.RunPending(); });
  controller = std::make_unique<GameController>(*this, dispatcher, debugLog, registry_,
                                                QLocale::system().decimalPoint().toStdString(), waits);
  // Alt+O is both the "&Options" mnemonic and the "Tournament..." shortcut;
  // the shortcut must win, so the key is taken before Qt finds it ambiguous.
  qApp->installEventFilter(this);
  FormCreate();
  Timer1->start();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  FormClose();
  controller.reset();
}

void TMainForm::SetDialogs(const MainFormDialogs& dialogs) { dialogs_ = dialogs; }

void TMainForm::CreateControls() {
  MainPanel = Panel(this, QFrame::Sunken, 3);
  setCentralWidget(MainPanel);

  BoardPanel = Panel(MainPanel, QFrame::Raised, 3);
  ViewBoard = new TImage(BoardPanel);
  DrawBoard = new TImage(BoardPanel);
  DrawBoard->hide();
  BoardImage = new TImage(BoardPanel);
  BoardImage->hide();
  PieceImage = new TImage(this);
  PieceImage->hide();
  PieceImage->Picture = LoadPieceSheet();

  ClockPanel = Panel(MainPanel);
  const QColor silver(192, 192, 192);
  const QColor black(0, 0, 0);
  for (QLabel** clock : {&WhiteClockLabel, &BlackClockLabel}) {
    *clock = new QLabel("0:05:00", ClockPanel);
    (*clock)->setAlignment(Qt::AlignCenter);
    (*clock)->setFont(DesignFont("Abadi MT Condensed Light", 35));
    SetColours(*clock, silver, &black);
  }

  MovesPanel = Panel(MainPanel);
  GameCaptionLabel = new QLabel(MovesPanel);
  GameCaptionLabel->setAlignment(Qt::AlignCenter);
  GameCaptionLabel->setFont(DesignFont("MS Sans Serif", 16, true));
  SetColours(GameCaptionLabel, black);
  MovesBox = new QPlainTextEdit(MovesPanel);
  MovesBox->setReadOnly(true);
  MovesBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MovesBox->setFont(DesignFont("Times New Roman", 19));
  MovesBox->setAttribute(Qt::WA_InputMethodEnabled, false);

  EnginePanel = Panel(MainPanel);
  EngineCaptionLabel = new QLabel("Quorvel", EnginePanel);
  EngineCaptionLabel->setAlignment(Qt::AlignCenter);
  EngineCaptionLabel->setFont(DesignFont("Arial", 19));
  const QColor grey(128, 128, 128);
  SetColours(EngineCaptionLabel, Qt::white, &grey);
  EvalPanel = Panel(EnginePanel, QFrame::Raised, 2);
  const QFont evalFont = DesignFont("MS Sans Serif", 13, true);
  ScorePanel = CaptionPanel(EvalPanel, evalFont);
  DepthPanel = CaptionPanel(EvalPanel, evalFont);
  SpeedPanel = CaptionPanel(EvalPanel, evalFont);
  TimePanel = CaptionPanel(EvalPanel, evalFont);
  PVPanel = Panel(EnginePanel, QFrame::Sunken, 1);
  PVPanel->setFont(DesignFont("Arial Narrow", 19));
  const QColor white(255, 255, 255);
  SetColours(PVPanel, black, &white);
  PVLabel = new QLabel(PVPanel);
  PVLabel->setFont(DesignFont("Arial", 16));
  PVLabel->setWordWrap(true);
  PVLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  MessagePanel = Panel(MainPanel, QFrame::Raised, 3);
  MessagePanel->setFont(DesignFont("Arial Narrow", 19));
  MessageLabel = new QLabel("Hi there !!!", MessagePanel);
  MessageLabel->setAlignment(Qt::AlignCenter);
  MessageLabel->setWordWrap(true);
  MessageLabel->setFont(DesignFont("Times New Roman", 19));
  SetColours(MessageLabel, kTeal);
  // Captions, thinking output and messages show engine output and names.
  MakeLabelsPlain(*this);
}

void TMainForm::CreateMenu() {
  QMenuBar* bar = menuBar();

  FileMenuItem = bar->addMenu("&File");
  Newgame1 = FileMenuItem->addAction("New game", this, &TMainForm::Newgame1Click);
  FileMenuItem->addSeparator();
  Loadposition1 = FileMenuItem->addAction("Load position...", this, &TMainForm::Loadposition1Click);
  Loadnextposition1 = FileMenuItem->addAction("Load next position", this, &TMainForm::Loadnextposition1Click);
  Loadnextposition1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  Loadnextposition1->setEnabled(false);
  Loadpreviousposition1 =
      FileMenuItem->addAction("Load previous position", this, &TMainForm::Loadpreviousposition1Click);
  Loadpreviousposition1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  Loadpreviousposition1->setEnabled(false);
  Reloadposition1 = FileMenuItem->addAction("Reload position", this, &TMainForm::Reloadposition1Click);
  Reloadposition1->setEnabled(false);
  Saveposition1 = FileMenuItem->addAction("Save position...");
  Saveposition1->setEnabled(false);
  FileMenuItem->addSeparator();
  Exit1 = FileMenuItem->addAction("Exit", this, &TMainForm::Exit1Click);
  Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));

  GameMenuItem = bar->addMenu("&Game");
  EngineEngine1 = GameMenuItem->addAction("Engine-Engine...", this, &TMainForm::EngineEngine1Click);
  EngineEngine1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
  Tournament1 = GameMenuItem->addAction("Tournament...", this, &TMainForm::Tournament1Click);
  Tournament1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));

  OptionsMenuItem = bar->addMenu("&Options");
  // Qt toggles a checkable action's mark itself before it signals.
  Flipview1 = OptionsMenuItem->addAction("Flip view", this, [this] { FormPaint(); });
  Flipview1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  Flipview1->setCheckable(true);
  Installengine1 = OptionsMenuItem->addAction("Engines...", this, &TMainForm::Installengine1Click);
  Installengine1->setShortcut(QKeySequence(Qt::Key_F3));

  AboutMenuItem = bar->addAction("&About", this, &TMainForm::AboutMenuItemClick);
  TableMenuItem = bar->addAction("&Table");
  StopMenuItem = bar->addAction("&Stop", this, &TMainForm::StopMenuItemClick);
  TableMenuItem->setVisible(false);
  TableMenuItem->setEnabled(false);
  StopMenuItem->setVisible(false);
  StopMenuItem->setEnabled(false);
}

void TMainForm::SetMenuState(MenuState state) {
  const bool idle = state == MenuState::Idle;
  for (QMenu* menu : {FileMenuItem, GameMenuItem, OptionsMenuItem}) {
    menu->menuAction()->setVisible(idle);
    menu->menuAction()->setEnabled(idle);
  }
  StopMenuItem->setVisible(!idle);
  StopMenuItem->setEnabled(!idle);
  TableMenuItem->setVisible(state == MenuState::Tournament);
  TableMenuItem->setEnabled(false);
}

void TMainForm::LayOutControls() {
  BoardPanel->setGeometry(15, 15, 8 * kSquareSize + 6, 8 * kSquareSize + 6);
  ClockPanel->setGeometry(430, 10, 350, 80);
  MovesPanel->setGeometry(430, 100, 350, 300);
  EnginePanel->setGeometry(430, 410, 350, 150);
  // The engine caption sits on top, the variation panel at the bottom from
  // 80 pixels down.
  EngineCaptionLabel->setGeometry(1, 1, EnginePanel->width() - 2, 24);
  PVPanel->setGeometry(1, 80, EnginePanel->width() - 2, EnginePanel->height() - 1 - 80);
  PVLabel->setGeometry(PVPanel->contentsRect());
  EvalPanel->setGeometry(5, 30, EnginePanel->width() - 10, 42);
  ScorePanel->setGeometry(15, 9, 60, 24);
  DepthPanel->setGeometry(90, 9, 80, 24);
  SpeedPanel->setGeometry(185, 9, 80, 24);
  TimePanel->setGeometry(275, 9, 50, 24);
  MessagePanel->setGeometry(15, 480, 410, 80);
  MessageLabel->setGeometry(MessagePanel->contentsRect());
  WhiteClockLabel->setGeometry(70, 20, 100, 40);
  BlackClockLabel->setGeometry(190, 20, 100, 40);
  GameCaptionLabel->setGeometry(10, 10, 330, 30);
  MovesBox->setGeometry(10, 50, 330, 230);
  for (TImage* image : {ViewBoard, DrawBoard, BoardImage}) image->setGeometry(3, 3, kBoardPixels, kBoardPixels);
}

void TMainForm::FormCreate() {
  // A write to an engine that has died must fail, not end the program.
  IgnoreSigpipe();
  debugLog.Open();
  LoadSettings(registry_);
  random.seed(static_cast<unsigned>(std::time(nullptr)));
  positionList.lastIndex = 0;
  LayOutControls();
  BoardImage->Picture = PaintEmptyBoard();
  ViewBoard->Picture = QImage(kBoardPixels, kBoardPixels, QImage::Format_RGB32);
  DrawBoard->Picture = QImage(kBoardPixels, kBoardPixels, QImage::Format_RGB32);
  Newgame1Click();
}

void TMainForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  // A match or tournament still running is stopped first, as "&Stop" does,
  // so that no reader or tick uses the log after it is closed.
  if (controller && controller->Running()) controller->StopMenuItemClick();
  Timer1->stop();
  debugLog.Close();
  SaveSettings(registry_);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A close that comes up while a tick or a game start is under way (a box
  // of theirs runs its own event loop) waits until it has finished.
  if (controller && controller->Busy()) {
    event->ignore();
    controller->WhenIdle([this] { close(); });
    return;
  }
  FormClose();
  event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_O && key->modifiers() == Qt::AltModifier && isActiveWindow() &&
        Tournament1->isEnabled() && GameMenuItem->menuAction()->isEnabled() &&
        GameMenuItem->menuAction()->isVisible()) {
      if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps Qt's shortcut map out of it; the key
        // then arrives as an ordinary press below.
        event->accept();
        return true;
      }
      Tournament1->trigger();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormPaint() {
  ComposeBoard(ViewBoard->Picture, BoardImage->Picture, PieceImage->Picture, shownPosition, Flipview1->isChecked());
  ViewBoard->repaint();
}

void TMainForm::ShowPosition(const Position& position) {
  // Drawing is left to the event loop, which comes to it right after the
  // step that shows a move.
  shownPosition = position;
  ComposeBoard(ViewBoard->Picture, BoardImage->Picture, PieceImage->Picture, shownPosition, Flipview1->isChecked());
  ViewBoard->update();
}

void TMainForm::RepaintNow() {
  FormPaint();
  repaint();
}

void TMainForm::SetClockText(Side side, const std::string& text) {
  (side == Side::White ? WhiteClockLabel : BlackClockLabel)->setText(FromBytes(text));
}

void TMainForm::SetClockRunning(Side side, bool running) {
  QLabel* clock = side == Side::White ? WhiteClockLabel : BlackClockLabel;
  const QColor black(0, 0, 0);
  SetColours(clock, running ? kYellow : kSilver, &black);
}

void TMainForm::SetTimePanelText(const std::string& text) { TimePanel->setText(FromBytes(text)); }
void TMainForm::SetGameCaption(const std::string& text) { GameCaptionLabel->setText(FromBytes(text)); }
void TMainForm::SetEngineCaption(const std::string& text) { EngineCaptionLabel->setText(FromBytes(text)); }
void TMainForm::SetMessage(const std::string& text) { MessageLabel->setText(FromBytes(text)); }

void TMainForm::SetMessageFontPoints(int points) {
  QFont font = MessageLabel->font();
  font.setPointSize(points);
  MessageLabel->setFont(font);
}


void TMainForm::AppendMovesText(const std::string& text) {
  QTextCursor end(MovesBox->document());
  end.movePosition(QTextCursor::End);
  end.insertText(FromBytes(text));
  MovesBox->moveCursor(QTextCursor::End);
  MovesBox->ensureCursorVisible();
}

void TMainForm::SetMovesText(const std::string& text) {
  MovesBox->setPlainText(FromBytes(text));
  MovesBox->moveCursor(QTextCursor::End);
  MovesBox->ensureCursorVisible();
}

void TMainForm::ShowThinkingTexts(const ThinkingTexts& texts) {
  ScorePanel->setText(FromBytes(texts.ScoreText));
  DepthPanel->setText(FromBytes(texts.DepthText));
  SpeedPanel->setText(FromBytes(texts.SpeedText));
  PVLabel->setText(FromBytes(texts.PvText));
}

void TMainForm::ResetEnginePanel(const std::string& engineName) {
  EngineCaptionLabel->setText(FromBytes(engineName));
  TimePanel->setText("0:00");
  PVLabel->clear();
  SpeedPanel->clear();
  DepthPanel->clear();
  ScorePanel->clear();
}

void TMainForm::SetTimerInterval(int milliseconds) { Timer1->setInterval(milliseconds); }

MessageAnswer TMainForm::ShowBox(const std::string& text, const std::string& caption, MessageButtons buttons) {
  return ShowMessage(text, caption, buttons);
}

void TMainForm::SetTimerEnabled(bool enabled) {
  if (enabled)
    Timer1->start();
  else
    Timer1->stop();
}

void TMainForm::Newgame1Click() {
  GameHistory history;
  SetupPosition(shownPosition, history, InitialFen);
  FormPaint();
}

void TMainForm::Exit1Click() { close(); }

void TMainForm::Flipview1Click() {
  Flipview1->setChecked(!Flipview1->isChecked());
  FormPaint();
}

void TMainForm::Installengine1Click() {
  if (dialogs_.enginesDialog) dialogs_.enginesDialog->exec();
}

void TMainForm::AboutMenuItemClick() {
  if (dialogs_.aboutBox) dialogs_.aboutBox->exec();
}

void TMainForm::ShowPositionEntry() {
  GameHistory history;
  SetupPosition(shownPosition, history,
                positionList.entries[static_cast<std::size_t>(positionList.currentIndex)].c_str());
  FormPaint();
}

void TMainForm::Loadposition1Click() {
  OpenDialog.request = {"Position files", "*.epd", "epd", true};
  if (!OpenDialog.Execute()) return;
  switch (LoadPositionFile(positionList, OpenDialog.FileName)) {
    case PositionFileResult::CannotOpen:
      ShowMessage("File not found", "Message");
      return;
    case PositionFileResult::NoPositions:
      // Nothing to show: the board, the list and the items stay as they were.
      return;
    case PositionFileResult::Loaded:
      break;
  }
  ShowPositionEntry();
  Reloadposition1->setEnabled(true);
  Loadnextposition1->setEnabled(positionList.lastIndex > 0);
  Loadpreviousposition1->setEnabled(false);
}

void TMainForm::Loadnextposition1Click() {
  if (positionList.currentIndex >= positionList.lastIndex) return;
  ++positionList.currentIndex;
  ShowPositionEntry();
  Loadpreviousposition1->setEnabled(true);
  if (positionList.currentIndex == positionList.lastIndex) Loadnextposition1->setEnabled(false);
}

void TMainForm::Loadpreviousposition1Click() {
  if (positionList.currentIndex <= 0) return;
  --positionList.currentIndex;
  ShowPositionEntry();
  Loadnextposition1->setEnabled(true);
  if (positionList.currentIndex == 0) Loadpreviousposition1->setEnabled(false);
}

void TMainForm::Reloadposition1Click() { ShowPositionEntry(); }

void TMainForm::EngineEngine1Click() {
  TMatchDialogForm* dialog = dialogs_.matchDialog;
  if (!dialog) return;
  MovesBox->setCursorWidth(0);
  dialog->SetEngineNames(dialogs_.enginesDialog ? dialogs_.enginesDialog->EngineNameBytes()
                                                : std::vector<std::string>());
  if (dialog->exec() != QDialog::Accepted) return;
  Timer1->stop();
  controller->StartEngineMatch(dialog->FirstEngineName(), dialog->SecondEngineName(), dialog->TimeControl());
  Timer1->start();
  Timer1Timer();
}
void TMainForm::Tournament1Click() {
  if (dialogs_.tournamentDialog) dialogs_.tournamentDialog->Tournament1Click();
}
void TMainForm::StopMenuItemClick() { controller->StopMenuItemClick(); }

void TMainForm::ShowIdleMessage() {
  MessageLabel->setText(IdleMessages[random() % kIdleMessageCount]);
}

void TMainForm::Timer1Timer() { controller->Timer1Timer(); }
