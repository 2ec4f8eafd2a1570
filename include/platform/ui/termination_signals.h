#pragma once
// Logging out, shutting down, Ctrl+C and the closing of the terminal the program was started from
// (SIGTERM, SIGINT, SIGHUP) end the program as the user's close of the main window does, so that
// what it keeps for its next start is kept. The signal handler
// only writes one byte to a pipe; the user-interface thread reads it, ends every dialog that is up
// (none asking anything more) and closes. A second signal while
// that runs ends the program at once, as without handlers. A signal that the program was started
// with ignored stays ignored: a shell starts a background command with SIGINT ignored, `nohup` one
// with SIGHUP ignored, and both expect it to stay so. The handler also begins the program's bounded
// end (platform/threads_left_behind.h), from the signal itself: the program ends within seconds even
// when its user-interface thread never gets to read the byte.
//
// The handler runs on the program's thread of their own (platform/program_signals.h). In a process
// forked from the program that has not yet become another program, a signal does what its default
// does, and nothing of the program's end.

#include <QObject>
#include <csignal>
#include <functional>
#include <memory>

#include "platform/ui/platform_ui_export.h"

class QSocketNotifier;

namespace platform::ui {

class PLATFORM_UI_EXPORT TerminationSignals : public QObject {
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

}  // namespace platform::ui
