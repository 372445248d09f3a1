#pragma once
// The "Engine - Engine" dialog: two engines and a time control for a match.

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class TTimeControlGroupBox;

class TMatchDialogForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMatchDialogForm(QWidget* parent = nullptr);

  // Replaces the items of both engine lists with names, the registry's
  // bytes of each, in list order; neither list has a selection after.
  void SetEngineNames(const std::vector<std::string>& names);

  // The chosen engine of each list as the registry spells it, byte for
  // byte (a name that is not UTF-8 included); "" while none is chosen.
  std::string FirstEngineName() const;
  std::string SecondEngineName() const;

  // The time per side of the chosen radio button, in ms.
  int TimeControl() const;

  // Closes with OK only when both engines are chosen.
  void OKBtnClick();

  QFrame* Bevel1;
  QLabel* FirstLabel;
  QComboBox* FirstEngineComboBox;
  QLabel* SecondLabel;
  QComboBox* SecondEngineComboBox;
  TTimeControlGroupBox* TimeControlGroupBox;
  QRadioButton* Game1RadioButton;
  QRadioButton* Game5RadioButton;
  QRadioButton* Game25RadioButton;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
