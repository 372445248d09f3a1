/*
 * Builds the fixed-size match set-up dialog (two engine lists, a time-control box, OK and Cancel)
 * and reads back what the user chose. SetEngineNames fills both lists, storing each name twice:
 * once as shown text and once as its raw bytes in a data role. FirstEngineName and
 * SecondEngineName return those bytes, so the caller gets the registry's exact spelling even where
 * decoding changed the shown text. OK closes the dialog only when both lists have a choice; Cancel
 * always rejects.
 */
#include "app/match_dialog.h"

#include <QByteArray>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/fonts.h"
#include "app/plain_text.h"
#include "app/time_control_box.h"

TMatchDialogForm::TMatchDialogForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Engine - Engine");
  setFont(DesignFont("MS Sans Serif", 11));
  setFixedSize(313, 246);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 297, 193);

  const QFont labelFont = DesignFont("Arial Narrow", 19);
  FirstLabel = new QLabel("First engine", this);
  FirstLabel->setFont(labelFont);
  FirstLabel->setGeometry(20, 14, 140, 24);
  FirstEngineComboBox = new QComboBox(this);
  FirstEngineComboBox->setEditable(false);
  FirstEngineComboBox->setGeometry(20, 40, 273, 22);
  SecondLabel = new QLabel("Second engine", this);
  SecondLabel->setFont(labelFont);
  SecondLabel->setGeometry(20, 68, 140, 24);
  SecondEngineComboBox = new QComboBox(this);
  SecondEngineComboBox->setEditable(false);
  SecondEngineComboBox->setGeometry(20, 94, 273, 22);

  TimeControlGroupBox = new TTimeControlGroupBox(this, 12, 26, 88);
  TimeControlGroupBox->setGeometry(20, 128, 273, 61);
  // The three radio buttons belong to the group box; these fields only point at them.
  Game1RadioButton = TimeControlGroupBox->Game1RadioButton;
  Game5RadioButton = TimeControlGroupBox->Game5RadioButton;
  Game25RadioButton = TimeControlGroupBox->Game25RadioButton;

  OKBtn = new QPushButton("OK", this);
  OKBtn->setGeometry(79, 211, 75, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setGeometry(159, 211, 75, 25);
  connect(OKBtn, &QPushButton::clicked, this, &TMatchDialogForm::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Runs last, once every label exists, including the group box's labels, which findChildren also
  // finds; a label made after this call would still read rich text.
  MakeLabelsPlain(*this);
}

namespace {

// Each item keeps the registry's bytes of its name beside the text it
// shows, so that a name that is not UTF-8 still finds its engine.
constexpr int kNameBytesRole = Qt::UserRole;

std::string ChosenName(const QComboBox& box) {
  // With no selection (index -1, as SetEngineNames leaves both lists), the result is "", which
  // OKBtnClick takes as no choice.
  if (box.currentIndex() < 0) return std::string();
  return box.currentData(kNameBytesRole).toByteArray().toStdString();
}

}  // namespace

void TMatchDialogForm::SetEngineNames(const std::vector<std::string>& names) {
  for (QComboBox* box : {FirstEngineComboBox, SecondEngineComboBox}) {
    box->clear();
    for (const std::string& name : names)
      box->addItem(QString::fromStdString(name), QByteArray::fromStdString(name));
    // Adding to an empty list selects its first item, so the selection is cleared again and no
    // engine counts as chosen until the user picks one.
    box->setCurrentIndex(-1);
  }
}

std::string TMatchDialogForm::FirstEngineName() const { return ChosenName(*FirstEngineComboBox); }

std::string TMatchDialogForm::SecondEngineName() const { return ChosenName(*SecondEngineComboBox); }

int TMatchDialogForm::TimeControl() const { return TimeControlGroupBox->TimeControl(); }

void TMatchDialogForm::OKBtnClick() {
  // An empty choice keeps the dialog open without a word.
  if (FirstEngineName().empty() || SecondEngineName().empty()) return;
  // Ends exec() with QDialog::Accepted; the caller then reads the names and TimeControl().
  accept();
}
