// Quorvel: chess engines playing each other.

#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "app/program.h"
#include "app/qt_dialogs.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Quorvel");
  QApplication::setApplicationDisplayName("Quorvel");
  QtMessageBoxes messageBoxes;
  QtFileDialogs fileDialogs;
  SetMessageBoxes(&messageBoxes);
  SetFileDialogs(&fileDialogs);
  try {
    Program program;
    program.Show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, "Quorvel", QString::fromLocal8Bit(error.what()));
    return 1;
  }
}
