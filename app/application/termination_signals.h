#pragma once
// Logging out, shutting down, Ctrl+C and the closing of the terminal the program was started from
// (SIGTERM, SIGINT, SIGHUP) end the program as the user's close of the main window does, so that
// the open map, its view and the window's place are kept for the next start. The signal handler
// only writes one byte to a pipe; the user-interface thread reads it, ends every dialog that is up
// (whichever of them the start shows, none asking anything more) and closes. A second signal while
// that runs ends the program at once, as without handlers. A signal that the program was started
// with ignored stays ignored: a shell starts a background command with SIGINT ignored, `nohup` one
// with SIGHUP ignored, and both expect it to stay so. The handler also begins the program's bounded
// end (platform/threads_left_behind.h), from the signal itself: the program ends within seconds even
// when its user-interface thread never gets to read the byte.
//
// The handler runs on a thread of the program's own, which waits for nothing but the signals: the
// program blocks them from its first moment, so that every other thread, whichever library starts
// it, has them blocked too. The kernel gives a signal to a thread that does not block it, and a
// thread that a card holds in a call (a FUSE driver that stopped) would take it and keep it there
// until the card answers, its handler never run.

#include <QObject>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace orlique {

// Blocks the termination signals in the calling thread, for every thread it starts from then on.
// The program's first act, before the static objects of the libraries it links are made (any of
// them may start a thread). (A process the program starts through Qt begins with no signal
// blocked.)
void blockTerminationSignals();
// Starts the thread that takes the termination signals, which every other thread of the program
// blocks; main's first act, after blockTerminationSignals. Until a TerminationSignals object is
// made, and after it has gone, a signal does what it did when the program started: the default
// ends the program, an ignored one stays ignored. Without a thread of its own, the calling thread
// takes the signals again.
void takeTerminationSignalsOnAThreadOfTheirOwn();

class TerminationSignals : public QObject {
 public:
  // `ending` runs on the user-interface thread as the signal is taken, `close` once no modal
  // dialog is up any more.
  TerminationSignals(std::function<void()> ending, std::function<void()> close);
  // The handlers that were there before come back, and boxes ask again.
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void onSignalled();
  void closeWhenNoDialog();

  std::function<void()> ending_;
  std::function<void()> close_;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_[3]{};
  bool installed_[3]{};
};

}  // namespace orlique
