#pragma once
// Shows one step of an install, which runs on the install's own thread: a file's copy, with the
// file's name and a cancel button, or the last step, which puts the files in place and syncs the
// card and cannot be cancelled. The window's thread only shows the dialog and follows the step: it
// never waits for it, so the window stays responsive meanwhile (it repaints, and its close ends the
// program at any moment), but its form and menus take no commands until the step ends.

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cstdint>

#include "card_copy.h"
#include "install_list.h"

class QProgressDialog;
class QWidget;

namespace stowell::ui {

class CopyProgress {
 public:
  // `form` is disabled during a step; the dialog belongs to its window.
  explicit CopyProgress(QWidget* form) : form_(form) {}
  ~CopyProgress();
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // Runs the step on the calling thread (the install's, never the window's) while the window's
  // thread shows it. Once the program's end has begun, a step not yet begun is cancelled.
  CopyResult run(const CopyJob& job);
  // On the window's thread: whether a step runs.
  bool running() const { return control_ != nullptr; }
  // On the window's thread: asks the running copy, if any, to stop, and every step after it; the
  // dialog goes at once.
  void endNow();

 private:
  // Written by the step's copy, read by the dialog.
  struct Progress {
    std::atomic<std::uint64_t> done{0}, total{0};
  };
  // On the window's thread, around the step.
  void show(const CopyJob& job, CopyControl& control, const Progress& progress);
  void hide();

  QWidget* form_;
  bool ended_ = false;
  CopyControl* control_ = nullptr;
  QPointer<QProgressDialog> dialog_;
  QTimer refresh_;
};

}  // namespace stowell::ui
