#include "app/signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace {

// How often the close is tried again while a nested event loop unwinds.
constexpr int kCloseRetryInterval = 10;  // ms

sigset_t EndSignals() {
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGHUP);
  return endSignals;
}

// Ends the modal window the program is waiting on, as its user would: a
// question gets Yes, anything else is cancelled.
void AnswerModal(QWidget& modal) {
  if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
      yes->click();
      return;
    }
  }
  if (auto* dialog = qobject_cast<QDialog*>(&modal)) {
    dialog->reject();
    return;
  }
  modal.close();
}

}  // namespace

bool BlockEndSignals() {
  const sigset_t endSignals = EndSignals();
  return ::pthread_sigmask(SIG_BLOCK, &endSignals, nullptr) == 0;
}

MessageAnswer SignalWatch::ShutdownAnswers::Show(const std::string&, const std::string&,
                                                 MessageButtons buttons) {
  return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
  const sigset_t endSignals = EndSignals();
  fd_ = ::signalfd(-1, &endSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ >= 0) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
  } else {
    // Unwatched, a blocked signal would never end the program: this thread
    // takes them again and ends at once, as without the watch.
    ::pthread_sigmask(SIG_UNBLOCK, &endSignals, nullptr);
  }
  closing_ = new QTimer(this);
  closing_->setInterval(kCloseRetryInterval);
  connect(closing_, &QTimer::timeout, this, [this] { CloseStep(); });
}

SignalWatch::~SignalWatch() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
  if (!ending_) return;
  // The boxes from before the signal come back, unless someone has put in
  // others since.
  MessageBoxes* installed = SetMessageBoxes(previousBoxes_);
  if (installed != &answers_) SetMessageBoxes(installed);
}

void SignalWatch::SetWindow(QWidget* window) {
  // A signal already taken closes the window from the event loop, once it
  // runs: the window may not even be shown yet.
  window_ = window;
  windowSet_ = true;
}

void SignalWatch::ReadSignals() {
  signalfd_siginfo info{};
  bool first = false;
  // Every waiting signal is taken, so the descriptor goes quiet; only the
  // first one counts, later ones are dropped.
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (ending_) continue;
    ending_ = first = true;
    previousBoxes_ = SetMessageBoxes(&answers_);
    closing_->start();
  }
  if (first) CloseStep();
}

void SignalWatch::CloseStep() {
  // The windows the program waits on go first. Each of them runs an event
  // loop of its own, inside the code that opened it; the main window is
  // closed only once those loops have returned, from the main loop, just
  // as its close button would close it.
  for (int bound = 0; bound < 32; ++bound) {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      AnswerModal(*modal);
    } else {
      break;
    }
  }
  if (!windowSet_) return;
  if (!window_) {
    closing_->stop();  // the window is gone already
    return;
  }
  if (QThread::currentThread()->loopLevel() > 1 || QApplication::activeModalWidget()) return;
  closing_->stop();
  window_->close();
}
