// quorvel-cli: chess engines playing each other without a window.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "cli/merge.h"
#include "cli/options.h"
#include "cli/runner.h"
#include "cli/stats.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "version/quorvel_version.h"

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.error.empty()) {
    std::fprintf(stderr, "quorvel-cli: %s\n", line.error.c_str());
    return 2;
  }
  switch (line.action) {
    case CommandLine::Action::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case CommandLine::Action::Version:
      std::printf("quorvel-cli %s\n", kQuorvelVersion);
      return 0;
    case CommandLine::Action::Merge:
      return RunMerge(line.mergeFiles, line.mergePgnOut, stdout, stderr);
    case CommandLine::Action::Stats:
      return RunStats(line.stats, stdout);
    case CommandLine::Action::Run:
      break;
  }

  // A write to an engine that has gone must fail, not end the program; the
  // end signals are read by a thread of their own, so every other thread
  // starts with them blocked.
  IgnoreSigpipe();
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  // What an engine leaves running when it ends comes to the runner, which
  // ends it before it ends itself: nothing the run started outlives it.
  AdoptOrphans();
  Runner runner(line.run, stdout, stderr);
  std::atomic<bool> over{false};
  std::thread signals([&runner, &over, endSignals] {
    int signal = 0;
    bool first = true;
    while (sigwait(&endSignals, &signal) == 0) {
      if (over) return;
      if (first) {
        // The games in progress end; finished ones are already recorded.
        runner.Stop(128 + signal);
        first = false;
        continue;
      }
      // A second signal: now, without waiting for any engine.
      runner.KillEngines();
      std::_Exit(128 + signal);
    }
  });
  const int status = runner.Run();
  // Whatever the engines left running (made ours above) is killed and
  // waited for, however long the machine takes to end it.
  EndLeftChildren();
  // The signal thread is done with the runner before the runner goes: a
  // signal of our own wakes it, and it ends once it has seen the run over.
  over = true;
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  return status;
}
