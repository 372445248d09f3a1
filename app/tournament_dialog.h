#pragma once
// The "Tournament" dialog: a tournament file's event name, PGN file, cycles
// and participants, edited and saved; Run also starts the tournament.
//
// Every installed engine is in exactly one of the two lists: among the
// participants (in playing order) or among the available engines (sorted).
// The one way out of that is a participant whose name differs from the
// installed engine's only in case, which the file may hold; Run then refuses
// to start.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class GameView;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TEnginesDialogForm;
class TTimeControlGroupBox;
struct OpenDialog;
struct ProgramRecords;

class TTournamentDialogForm : public QDialog {
  Q_OBJECT

 public:
  // records, view, openDialog (the main window's shared file dialog) and
  // enginesDialog (whose list gives the installed engines) must outlive
  // this dialog.
  TTournamentDialogForm(ProgramRecords& records, GameView& view, OpenDialog& openDialog,
                        const TEnginesDialogForm& enginesDialog, QWidget* parent = nullptr);

  // The main window's "Tournament..." action: asks for a tournament file
  // (a new name makes a new tournament), fills the dialog from it and shows
  // the dialog modally. A participant the engine list does not hold shows
  // "Unknown engine" under that name, and the dialog is not shown.
  void Tournament1Click();

  // Saves the dialog to the file chosen in Tournament1Click and sets the
  // participant count and the PGN file of the coming games. A file that
  // cannot be written is passed over silently.
  void OKBtnClick();

  // Saves as OKBtnClick does, then starts the tournament unless it has
  // fewer than two participants or one of them is not installed; in those
  // cases the timer simply runs on.
  void RunButtonClick();

  // Moves the selected available engine to the end of the participants.
  void SpeedButton1Click();
  // Moves every available engine, in sorted order, to the end of the
  // participants.
  void SpeedButton2Click();
  // Moves the selected participant back among the available engines.
  void SpeedButton3Click();

  // The number of cycles to play; the tournament asks again at the end of
  // every cycle.
  int Cycles() const;

  // The time per side of the chosen radio button, in ms.
  int TimeControl() const;

  // The participant names, in playing order, as the registry spells them.
  std::vector<std::string> ParticipantNames() const;
  // The available engine names, in list order.
  std::vector<std::string> AvailableNames() const;

  // Runs the dialog modally for Tournament1Click. Unset, it is exec(); tests
  // put the user's part here.
  std::function<void()> runModal;

  QLabel* EventLabel;
  QLineEdit* EventEdit;
  QLabel* PGNLabel;
  QLineEdit* PGNEdit;
  QLabel* ParticipantsLabel;
  QListWidget* ParticipantsListBox;
  QLabel* EnginesLabel;
  QListWidget* EnginesListBox;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QToolButton* SpeedButton3;
  TTimeControlGroupBox* TimeControlGroupBox;
  QRadioButton* Game1RadioButton;
  QRadioButton* Game5RadioButton;
  QRadioButton* Game25RadioButton;
  QLabel* CyclesLabel;
  QSpinBox* CyclesEdit;
  QPushButton* RunButton;
  QPushButton* Button2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  // Centres the dialog on its screen each time it is shown.
  void showEvent(QShowEvent* event) override;

 private:
  // Fills both lists from the file's participants; false (after the
  // message) at the first name that is not available.
  bool FillLists(const std::vector<std::string>& participants);
  // The text of a field as bytes: the bytes it was filled with while the
  // user has not changed it, so that text which is not UTF-8 survives.
  static std::string FieldBytes(const QLineEdit& edit, const std::string& loadedBytes);

  ProgramRecords& records;                   // the match and tournament state Run sets up
  GameView& view;                            // the main window: timer and menus
  OpenDialog& openDialog;                    // shared file dialog; its FileName is the tournament file
  const TEnginesDialogForm& enginesDialog;   // source of the installed engine names
  std::string tournamentFileName;            // the file chosen in Tournament1Click
  std::string loadedEvent;                   // line 1 of the file as read
  std::string loadedPgn;                     // line 2 of the file as read
};
