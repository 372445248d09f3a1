// Measures what a running game costs the program while both engines are
// silent: one tick a second, the readers blocked in their reads. Prints the
// program's own CPU time (all threads) as a share of one core.
//
//   idle-cost [seconds]          (default 30)
//
// Runs the real windows on whatever platform QT_QPA_PLATFORM names; for a
// figure with a real X server use: xvfb-run -a build/idle-cost

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/main_form.h"
#include "app/program.h"
#include "match/controller.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string FolderOfThisProgram() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string text(path);
  return text.substr(0, text.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  char folder[] = "/tmp/quorvel-idle-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return 1;
  const std::string engine = FolderOfThisProgram() + "/fake-engine";
  std::ofstream("Quorvel.ini") << "[Engines]\nname = Silent A\nexecutable = " << engine
                               << "\ncommandline = --silent\nname = Silent B\nexecutable = " << engine
                               << "\ncommandline = --silent\n";
  QApplication application(argc, argv);
  Program program;
  program.Show();
  // 25 minutes a side: the clock runs for the whole measurement.
  if (!program.MainForm->controller->StartEngineMatch("Silent A", "Silent B", 1500000)) return 1;

  QApplication::processEvents();
  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
  QApplication::exec();
  const double cpu = CpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();

  std::printf("game running, both engines silent, %.1f s measured\n", wall);
  std::printf("program CPU time: %.3f s = %.2f %% of one core\n", cpu, 100.0 * cpu / wall);
  std::printf("white clock now: %s\n", program.MainForm->WhiteClockLabel->text().toStdString().c_str());
  program.MainForm->controller->StopMenuItemClick();
  return 0;
}
