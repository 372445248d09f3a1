#include "app/tournament_dialog.h"

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cstring>

#include "app/fonts.h"
#include "app/line_break_filter.h"
#include "app/plain_text.h"
#include "app/engines_dialog.h"
#include "engines/registry.h"
#include "app/sorted_list.h"
#include "match/controller.h"
#include "app/time_control_box.h"
#include "platform/message_box.h"
#include "platform/open_dialog.h"
#include "tournament/pairing.h"
#include "tournament/tournament_file.h"

namespace {

// Each list item keeps the registry's own bytes of its name beside the text
// it shows, so that a name that is not UTF-8 is written back unchanged.
constexpr int kNameBytesRole = Qt::UserRole;

// The registry's bytes of the name an item shows.
std::string NameBytes(const QListWidgetItem& item) {
  return item.data(kNameBytesRole).toByteArray().toStdString();
}

// A new list item for name, not yet in any list.
QListWidgetItem* MakeItem(const std::string& name) {
  auto* item = new QListWidgetItem(QString::fromStdString(name));
  item->setData(kNameBytesRole, QByteArray::fromStdString(name));
  return item;
}

// Adds name at its sorted place.
void ListSorted(QListWidget& list, const std::string& name) {
  const int row = InsertSorted(list, QString::fromStdString(name));
  list.item(row)->setData(kNameBytesRole, QByteArray::fromStdString(name));
}

// Whether bytes are valid UTF-8 text.
bool IsUtf8(const std::string& bytes) {
  return QString::fromStdString(bytes).toStdString() == bytes;
}

// Whether two names are the same when case is not regarded: as text for
// UTF-8 names, otherwise byte by byte with ASCII letters folded.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (IsUtf8(a) && IsUtf8(b))
    return QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive) == 0;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(x) == fold(y);
         });
}

// The row of the engine called name when case is not regarded, or -1. An
// engine spelt exactly so wins over one that differs in case only, so that
// two engines whose names differ only in case are told apart.
int FindEngine(const QListWidget& list, const std::string& name) {
  int caseOnlyMatch = -1;
  for (int row = 0; row < list.count(); ++row) {
    const std::string listed = NameBytes(*list.item(row));
    if (listed == name) return row;
    if (caseOnlyMatch < 0 && SameNameIgnoringCase(listed, name)) caseOnlyMatch = row;
  }
  return caseOnlyMatch;
}

// The names of list, as bytes, in list order.
std::vector<std::string> ListNames(const QListWidget& list) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(list.count()));
  for (int row = 0; row < list.count(); ++row) names.push_back(NameBytes(*list.item(row)));
  return names;
}

// The selected item of list, or nullptr.
QListWidgetItem* SelectedItem(const QListWidget& list) {
  const QList<QListWidgetItem*> selected = list.selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

// The PGN file the games go to: the field's name up to any zero byte (no
// file name can hold one), "games.pgn" when that is empty, cut to what the
// match state holds.
std::string PgnFileName(std::string name) {
  name.erase(std::min(name.find('\0'), name.size()));
  if (name.empty()) name = kDefaultPgnFileName;
  return CutAtCharBoundary(name, kPgnFileNameSize - 1);
}

}  // namespace

TTournamentDialogForm::TTournamentDialogForm(GameController& gameController, MatchView& gameView,
                                             OpenDialog& sharedOpenDialog,
                                             const TEnginesDialogForm& engineListDialog, QWidget* parent)
    : QDialog(parent),
      controller(gameController),
      view(gameView),
      openDialog(sharedOpenDialog),
      enginesDialog(engineListDialog) {
  setWindowTitle("Tournament");
  setFont(DesignFont("MS Sans Serif", 11));
  setFixedSize(460, 372);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  // Widgets are made in tab order; the lists and the arrow buttons are
  // reached by the mouse only.
  EventLabel = new QLabel("Event", this);
  EventLabel->setFont(DesignFont("MS Sans Serif", 11, true));
  EventLabel->setGeometry(8, 8, 200, 16);
  EventEdit = new QLineEdit(this);
  EventEdit->setGeometry(8, 26, 444, 21);
  EventEdit->setMaxLength(static_cast<int>(kTournamentLineMax));

  PGNLabel = new QLabel("PGN", this);
  PGNLabel->setGeometry(8, 54, 200, 16);
  PGNEdit = new QLineEdit(this);
  PGNEdit->setGeometry(8, 72, 444, 21);
  PGNEdit->setMaxLength(kPgnFileNameSize - 1);
  // Each field is one line of the tournament file.
  auto* lineBreakFilter = new LineBreakFilter(this);
  for (QLineEdit* edit : {EventEdit, PGNEdit}) edit->setValidator(lineBreakFilter);

  ParticipantsLabel = new QLabel("Participants", this);
  ParticipantsLabel->setGeometry(8, 100, 190, 16);
  ParticipantsListBox = new QListWidget(this);
  ParticipantsListBox->setGeometry(8, 118, 190, 160);
  EnginesLabel = new QLabel("Available engines", this);
  EnginesLabel->setGeometry(262, 100, 190, 16);
  EnginesListBox = new QListWidget(this);
  EnginesListBox->setGeometry(262, 118, 190, 160);
  for (QListWidget* list : {ParticipantsListBox, EnginesListBox}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFocusPolicy(Qt::ClickFocus);
  }

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setArrowType(Qt::LeftArrow);
  SpeedButton1->setGeometry(214, 146, 32, 25);
  SpeedButton2 = new QToolButton(this);
  SpeedButton2->setText("<<");
  SpeedButton2->setGeometry(214, 184, 32, 25);
  SpeedButton3 = new QToolButton(this);
  SpeedButton3->setArrowType(Qt::RightArrow);
  SpeedButton3->setGeometry(214, 222, 32, 25);
  for (QToolButton* button : {SpeedButton1, SpeedButton2, SpeedButton3}) button->setFocusPolicy(Qt::NoFocus);

  TimeControlGroupBox = new TTimeControlGroupBox(this, 10, 18, 80);
  TimeControlGroupBox->setGeometry(8, 288, 250, 44);
  Game1RadioButton = TimeControlGroupBox->Game1RadioButton;
  Game5RadioButton = TimeControlGroupBox->Game5RadioButton;
  Game25RadioButton = TimeControlGroupBox->Game25RadioButton;

  CyclesLabel = new QLabel("Cycles", this);
  CyclesLabel->setGeometry(274, 292, 80, 16);
  CyclesEdit = new QSpinBox(this);
  CyclesEdit->setGeometry(274, 310, 80, 21);
  CyclesEdit->setRange(0, INT_MAX);
  CyclesEdit->setWrapping(false);
  CyclesEdit->setValue(kDefaultCycles);

  RunButton = new QPushButton("Run", this);
  RunButton->setGeometry(56, 340, 75, 25);
  Button2 = new QPushButton("Cross table", this);
  Button2->setGeometry(139, 340, 75, 25);
  Button2->setEnabled(false);
  OKBtn = new QPushButton("OK", this);
  OKBtn->setGeometry(246, 340, 75, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setGeometry(329, 340, 75, 25);

  connect(ParticipantsListBox, &QListWidget::itemDoubleClicked, this, [this] { SpeedButton3Click(); });
  connect(EnginesListBox, &QListWidget::itemDoubleClicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  // OK and Run close the dialog with OK whatever their handler did.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    OKBtnClick();
    accept();
  });
  connect(RunButton, &QPushButton::clicked, this, [this] {
    RunButtonClick();
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  MakeLabelsPlain(*this);
}

void TTournamentDialogForm::showEvent(QShowEvent* event) {
  if (QScreen* shownOn = screen()) move(shownOn->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void TTournamentDialogForm::Tournament1Click() {
  openDialog.request = {"Tournament files", "*.trn", "trn", false};
  if (!openDialog.Execute()) return;
  tournamentFileName = openDialog.FileName;

  // A new or unreadable file gives the defaults.
  const TournamentFileData file = ReadTournamentFile(tournamentFileName);
  loadedEvent = file.event;
  EventEdit->setText(QString::fromStdString(file.event));
  loadedPgn = file.pgn;
  PGNEdit->setText(QString::fromStdString(file.pgn));
  CyclesEdit->setValue(std::max(file.cycles, 0));

  if (!FillLists(file.participants)) return;
  if (runModal)
    runModal();
  else
    exec();
}

bool TTournamentDialogForm::FillLists(const std::vector<std::string>& participants) {
  ParticipantsListBox->clear();
  EnginesListBox->clear();
  // The engine list dialog's order is already the sorted order.
  for (const std::string& name : enginesDialog.EngineNameBytes()) EnginesListBox->addItem(MakeItem(name));

  for (const std::string& name : participants) {
    ParticipantsListBox->addItem(MakeItem(name));
    const int row = FindEngine(*EnginesListBox, name);
    if (row < 0) {
      // Not installed, or named twice in the file.
      ShowMessage("Unknown engine", name);
      return false;
    }
    delete EnginesListBox->takeItem(row);
  }
  return true;
}

std::string TTournamentDialogForm::FieldBytes(const QLineEdit& edit, const std::string& loadedBytes) {
  const QString text = edit.text();
  if (text == QString::fromStdString(loadedBytes)) return loadedBytes;
  return text.toStdString();
}

void TTournamentDialogForm::OKBtnClick() {
  CyclesEdit->interpretText();  // a number still being typed counts

  TournamentFileData file;
  file.event = CutAtCharBoundary(FieldBytes(*EventEdit, loadedEvent), kTournamentLineMax);

  // The file names the PGN file the games really go to.
  file.pgn = PgnFileName(FieldBytes(*PGNEdit, loadedPgn));
  savedPgn = file.pgn;

  file.cycles = CyclesEdit->value();
  file.participants = ParticipantNames();

  // A file that cannot be written is passed over: the dialog goes on as if
  // it had been saved.
  WriteTournamentFile(tournamentFileName, file);
}

void TTournamentDialogForm::RunButtonClick() {
  view.SetTimerEnabled(false);
  OKBtnClick();
  TournamentRequest request;
  request.eventName = FieldBytes(*EventEdit, loadedEvent);
  request.pgnFileName = savedPgn;
  request.cycles = Cycles();
  request.timeControl = TimeControl();
  request.participants = ParticipantNames();
  controller.StartTournament(request);
  view.SetTimerEnabled(true);
}

void TTournamentDialogForm::SpeedButton1Click() {
  QListWidgetItem* item = SelectedItem(*EnginesListBox);
  if (!item) return;
  const std::string name = NameBytes(*item);
  delete item;
  EnginesListBox->clearSelection();
  ParticipantsListBox->addItem(MakeItem(name));
}

void TTournamentDialogForm::SpeedButton2Click() {
  // The available engines join the participants already chosen, so no
  // engine drops out of both lists.
  for (const std::string& name : ListNames(*EnginesListBox)) ParticipantsListBox->addItem(MakeItem(name));
  EnginesListBox->clear();
}

void TTournamentDialogForm::SpeedButton3Click() {
  QListWidgetItem* item = SelectedItem(*ParticipantsListBox);
  if (!item) return;
  const std::string name = NameBytes(*item);
  delete item;
  ParticipantsListBox->clearSelection();
  ListSorted(*EnginesListBox, name);
}

int TTournamentDialogForm::Cycles() const { return CyclesEdit->value(); }

int TTournamentDialogForm::TimeControl() const { return TimeControlGroupBox->TimeControl(); }

std::vector<std::string> TTournamentDialogForm::ParticipantNames() const { return ListNames(*ParticipantsListBox); }

std::vector<std::string> TTournamentDialogForm::AvailableNames() const { return ListNames(*EnginesListBox); }
