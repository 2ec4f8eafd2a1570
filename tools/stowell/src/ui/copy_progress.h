#pragma once
// Runs one step of an install on a thread of its own while a progress dialog shows it: a file's
// copy, with the file's name and a cancel button, or the last step, which puts the files in place
// and syncs the card and cannot be cancelled. The window stays responsive meanwhile (it repaints,
// and its close box cancels a copy), but its form and menus take no commands until the step ends.

#include "card_copy.h"
#include "install_list.h"

class QWidget;

namespace stowell::ui {

class CopyProgress {
 public:
  // `form` is disabled during a copy; the dialog belongs to its window.
  explicit CopyProgress(QWidget* form) : form_(form) {}

  CopyResult run(const CopyJob& job);
  bool running() const { return control_ != nullptr; }
  // Asks the running copy, if any, to stop; run() then returns kCancelled.
  void cancel();

 private:
  QWidget* form_;
  CopyControl* control_ = nullptr;
};

}  // namespace stowell::ui
