#include "app/time_control_box.h"

#include <QRadioButton>

TTimeControlGroupBox::TTimeControlGroupBox(QWidget* parent, int left, int top, int step)
    : QGroupBox("Time control", parent) {
  Game1RadioButton = new QRadioButton("1 min", this);
  Game1RadioButton->setGeometry(left, top, 70, 20);
  Game5RadioButton = new QRadioButton("5 min", this);
  Game5RadioButton->setGeometry(left + step, top, 70, 20);
  Game25RadioButton = new QRadioButton("25 min", this);
  Game25RadioButton->setGeometry(left + 2 * step, top, 75, 20);
  Game5RadioButton->setChecked(true);
}

int TTimeControlGroupBox::TimeControl() const {
  if (Game1RadioButton->isChecked()) return 60000;
  if (Game5RadioButton->isChecked()) return 300000;
  return 1500000;
}
