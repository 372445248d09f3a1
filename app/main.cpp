// Quorvel: chess engines playing each other.

#include <QApplication>

#include <exception>

#include "app/main_form.h"
#include "app/program.h"
#include "app/qt_dialogs.h"
#include "app/signal_watch.h"

int main(int argc, char** argv) {
  // Before any thread starts: every thread, Qt's and the engine readers,
  // inherits the blocked end signals, which the watch below then reads.
  (void)BlockEndSignals();  // failing, the signals simply end the program at once
  QApplication application(argc, argv);
  // Only the application's name: a display name would be added to the
  // title of every window and box.
  QApplication::setApplicationName("Quorvel");
  QtMessageBoxes messageBoxes;
  QtFileDialogs fileDialogs;
  SetMessageBoxes(&messageBoxes);
  SetFileDialogs(&fileDialogs);
  // Made before the windows, so that a signal that comes while a box is
  // open during the start is answered too.
  SignalWatch signalWatch;
  try {
    Program program;
    signalWatch.SetWindow(program.MainForm.get());
    program.Show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    messageBoxes.Show(error.what(), "Quorvel", MessageButtons::Ok);
    return 1;
  }
}
