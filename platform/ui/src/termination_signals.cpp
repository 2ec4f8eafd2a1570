#include "platform/ui/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/threads_left_behind.h"
#include "platform/ui/message_box.h"

namespace platform::ui {
namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
// A dialog that does not go at once (a run that is being cancelled) is asked again this often.
constexpr int kDialogRetryMs = 100;

// The pipe from the handler to the user-interface thread. One set of handlers per process.
int signalPipe[2] = {-1, -1};
// The signals the handler was installed for (0: none), for the handler itself.
volatile sig_atomic_t handledSignals[3] = {};
// The program's process, for the handler: a process forked from it runs the handler too until it
// becomes another program.
volatile pid_t programProcess = 0;

void onSignal(int signal) {
  // Only async-signal-safe calls here.
  const int saved = errno;
  if (::getpid() != programProcess) {
    // A child on its way to another program (a browser, before its exec) writes nothing to the
    // program's pipe and begins no end of it: the signal does what its default does, once this
    // handler returns.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
    errno = saved;
    return;
  }
  // The handlers give way to the default after the first signal: the next one, whichever of the
  // three it is, ends the program, also when the close that this one asks for hangs.
  for (const sig_atomic_t handled : handledSignals) {
    if (handled == 0) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(handled, &fallback, nullptr);
  }
  // The end is bounded from here, whatever the threads of the program are waiting for.
  platform::endBeginsAtASignal();
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> ending, std::function<void()> close)
    : ending_(std::move(ending)), close_(std::move(close)) {
  if (signalPipe[0] >= 0) return;  // another object has the handlers
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "%s: the end of the session cannot be watched: %s\n",
                 qPrintable(QCoreApplication::applicationName()), std::strerror(errno));
    return;
  }
  programProcess = ::getpid();
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onSignalled(); });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    handledSignals[i] = kSignals[i];
    installed_[i] = sigaction(kSignals[i], &action, &previous_[i]) == 0;
    if (!installed_[i]) handledSignals[i] = 0;
  }
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  setProgramEnding(false);
  // The handlers go before the pipe, so that no signal writes to a closed descriptor.
  for (int i = 0; i < 3; ++i) {
    handledSignals[i] = 0;
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  notifier_.reset();
  for (int& fd : signalPipe) {
    ::close(fd);
    fd = -1;
  }
}

void TerminationSignals::onSignalled() {
  unsigned char bytes[16];
  while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
  }
  // Nobody answers a question now: a box would stop the end, and a dialog that will not close
  // without an answer (the card drive question) must let go.
  setProgramEnding(true);
  if (ending_) ending_();
  closeWhenNoDialog();
}

void TerminationSignals::closeWhenNoDialog() {
  // The main window closes from the main loop, not from inside a dialog's own loop: each dialog
  // is closed as its close box would, until none is left.
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    dialog->close();
    QTimer::singleShot(kDialogRetryMs, this, [this] { closeWhenNoDialog(); });
    return;
  }
  if (close_) close_();
}

}  // namespace platform::ui
