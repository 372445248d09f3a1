#pragma once
// SIGTERM, SIGINT and SIGHUP end the program as closing its main window
// does: the match stops, the engines are told to quit and killed if they
// do not, and the settings file is written.
//
// The signals are blocked in every thread and read from a signalfd on the
// UI thread, so they arrive as ordinary events and the close runs where a
// click on the close button would run it. A second signal while the program
// is closing is ignored: the close under way already ends every engine.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/message_box.h"

class QSocketNotifier;
class QTimer;

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, so that they
// wait for a SignalWatch instead of ending the program at once. Call first
// thing in main, before any thread starts (Qt's own included): a thread
// inherits the mask of the thread that starts it, and one that had not
// blocked them would take them. Returns false when the mask cannot be set.
[[nodiscard]] bool BlockEndSignals();

class SignalWatch : public QObject {
 public:
  // Watches the signals BlockEndSignals blocked, from now on; a signal that
  // came before is taken as soon as the event loop runs.
  explicit SignalWatch(QObject* parent = nullptr);
  ~SignalWatch() override;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The window whose closing ends the program. Until it is set, a signal
  // answers the open boxes and waits for it.
  void SetWindow(QWidget* window);

  // False when the signals cannot be watched (no signalfd); the calling
  // thread then takes them unblocked again, and they end the program at
  // once as they would without the watch.
  bool Watching() const { return notifier_ != nullptr; }

  // Whether an end signal has come.
  bool Ending() const { return ending_; }

 private:
  // Answers every box the program asks from now on without showing it:
  // Yes to a question (so an engine that ignores "quit" is killed), Ok to a
  // message. Nobody is left to see them.
  class ShutdownAnswers : public MessageBoxes {
   public:
    MessageAnswer Show(const std::string& text, const std::string& caption,
                       MessageButtons buttons) override;
  };

  // Takes the signals waiting on the descriptor.
  void ReadSignals();
  // Closes the open modal windows and, once the UI thread is back in its
  // main loop, the main window.
  void CloseStep();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* closing_ = nullptr;
  QPointer<QWidget> window_;
  bool windowSet_ = false;
  bool ending_ = false;
  ShutdownAnswers answers_;
  MessageBoxes* previousBoxes_ = nullptr;
};
