// The main program of the widget test suites: a fresh working folder (the
// program writes its settings, log and games there) and a Qt application.

#include <gtest/gtest.h>

#include <QApplication>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  EnterTempWorkingDir();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
