#pragma once
// The runner: plays the schedule a command line describes, several games at
// once, each at a table of its own whose engines stay from game to game;
// prints one line per event in the output form asked for, and the engines'
// warnings; opens every output file before any engine starts; appends every
// finished game to the PGN file with one write; keeps the result file up to
// date after every game; stops cleanly when asked to, with the figures of
// the games finished.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/run_log.h"
#include "cli/run_output.h"
#include "live/live_run.h"
#include "live/server.h"
#include "match/game_table.h"
#include "match/result_file.h"
#include "platform/process.h"

class Runner {
 public:
  // out takes the event lines, err the errors and the -debug lines; both
  // stay open while the runner lives.
  Runner(RunConfig config, std::FILE* out, std::FILE* err);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Plays the run and returns the exit status: 0 when it is done (or a test
  // decided), 1 when an engine failed to start or a file could not be
  // written during the run, 2 for openings, a result file or an output file
  // that cannot be used (found before any engine starts), or the status
  // given to Stop.
  int Run();

  // From any thread: the games in progress end without a result, their
  // engines are told to quit and killed if they do not, and Run prints the
  // figures of the finished games (already recorded) and returns status
  // once the engines are gone.
  void Stop(int status);

  // From any thread, when the program must end now: kills every engine.
  void KillEngines();

 private:
  struct Job;
  class TableEvents;
  // A slot of games at once: its index decides its processors.
  void Work(int slot);
  // Takes a finished game: its records, the result file, the event lines;
  // false when the run must end (a failure, or a test decided).
  bool Finish(const Job& job, const TableOutcome& outcome);
  // Writes the result file with every counted game; hold outputMutex_. On
  // a failure the games it could not take leave the figures, which stay
  // those of the games the file holds.
  ResultCheck WriteResults();
  // A write failed: the games numbered here leave the figures (whose
  // records or result-file entries are not whole), and the run is failed.
  void DropUnrecorded(const std::vector<int>& numbers);
  // Prints lines in order; hold outputMutex_. The lines of a game's start
  // (startLines) do not come between the figures a game printed and the
  // end block: a run stopped then does not print the same figures again.
  void Print(const std::vector<std::string>& lines, bool startLines = false);
  // On a terminal: the progress line below the event lines, drawn again;
  // hold outputMutex_.
  void DrawProgress();
  std::string ProgressText();
  void PrintError(const std::string& line);
  // Logs a warning and queues it for the output, on a line of its own
  // (with its details on their own lines, or on the same one joined by
  // " :: " with -testEnv). From any thread, whatever locks of a game it
  // holds: it takes no lock but the queue's.
  void QueueWarning(const std::string& text, const std::vector<std::string>& details = {});
  // Lines a game's events bring, printed with the next lines printed.
  void QueueLines(std::vector<std::string> lines);
  void StopTables();
  bool PrepareResume();
  // Before any engine starts: every output file opened (created when
  // missing, emptied when asked to start empty), the result file written;
  // false, with the file named, when one cannot be.
  bool PrepareOutputs();
  // Opens the -log file and joins the logs; false when it cannot be opened.
  bool OpenLogs();
  // The processors of each slot with -use-affinity, empty when the machine
  // has too few of them for every slot.
  std::vector<std::vector<int>> SlotProcessors();
  std::vector<std::string> Summary();
  // -live: serves the run's page and prints its address once; a resumed
  // run's page shows the games recorded before. False when the address
  // cannot be bound.
  bool StartLive();
  // The page's figures of the games in results.
  live::RunFigures LiveFigures(const ResultSet& results) const;
  // The page ends: its viewers are told, the server stops.
  void EndLive();

  const RunConfig config_;
  std::FILE* out_;
  std::FILE* err_;
  std::unique_ptr<StampedLog> debugLog_;  // -debug: standard error
  std::unique_ptr<StampedLog> fileLog_;   // -log file=
  std::unique_ptr<ProtocolLog> log_;      // what the tables log to
  std::vector<std::vector<int>> slotCpus_;
  ChildReaper reaper_;
  ProcessRoster roster_;

  std::vector<std::string> engineNames_;
  std::string fingerprint_;
  int totalGames_ = 0;
  std::unique_ptr<RunOutput> output_;
  // -live: the page's feed and its server, which goes first.
  std::unique_ptr<live::LiveRun> live_;
  std::unique_ptr<live::LiveServer> liveServer_;

  // The run's state: the queue of games, the tables, the counters and the
  // exit status. Never held while a file is written or a line printed.
  std::mutex mutex_;
  std::vector<Job> jobs_;
  std::size_t nextJob_ = 0;
  std::vector<GameTable*> tables_;
  int running_ = 0;                 // games at a table now
  std::atomic<bool> stopping_{false};
  std::condition_variable stopped_;  // wakes a slot's pause between games when the run stops
  int status_ = 0;

  // What the run has recorded and prints: the results, the files and the
  // output, in the order games finish. Taken before mutex_ when both are.
  std::mutex outputMutex_;
  RunResults results_;
  int finished_ = 0;
  bool writeFailed_ = false;        // a record or the result file could not be written
  // The result file is rewritten whole, so at most once a second and at
  // the run's end, not after every game: these are the counted games it
  // does not hold yet (a resume replays them and drops their records).
  std::vector<int> unwritten_;
  std::chrono::steady_clock::time_point resultFileWritten_;
  bool progress_ = false;           // out is a terminal
  bool progressShown_ = false;      // a progress line stands on the terminal
  std::chrono::steady_clock::time_point started_;
  std::condition_variable done_;    // wakes the progress thread at the end
  std::vector<std::string> sinceGame_;  // the lines printed since the last "Finished game"

  // Lines of the games' events waiting to be printed: queued by a game's
  // threads, which may hold the game's locks, and printed by whoever
  // prints next. A lock of its own, taken after every other.
  std::mutex pendingMutex_;
  std::vector<std::string> pending_;
};
