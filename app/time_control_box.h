#pragma once
// The "Time control" group of the match and tournament dialogs: 1, 5 or 25
// minutes a side for the whole game, "5 min" chosen at first. The choice
// stays from one showing of its dialog to the next.

#include <QGroupBox>

class QRadioButton;

class TTimeControlGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  // The three buttons stand on one line at (left, top), step pixels apart.
  TTimeControlGroupBox(QWidget* parent, int left, int top, int step);

  // The time per side of the chosen button, in ms: 60000, 300000 or 1500000.
  int TimeControl() const;

  QRadioButton* Game1RadioButton;
  QRadioButton* Game5RadioButton;
  QRadioButton* Game25RadioButton;
};
