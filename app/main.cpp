// Quorvel: chess engines playing each other.

#include <QApplication>

#include <exception>

#include "app/program.h"
#include "app/qt_dialogs.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Only the application's name: a display name would be added to the
  // title of every window and box.
  QApplication::setApplicationName("Quorvel");
  QtMessageBoxes messageBoxes;
  QtFileDialogs fileDialogs;
  SetMessageBoxes(&messageBoxes);
  SetFileDialogs(&fileDialogs);
  try {
    Program program;
    program.Show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    messageBoxes.Show(error.what(), "Quorvel", MessageButtons::Ok);
    return 1;
  }
}
