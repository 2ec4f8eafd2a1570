#include "copy_progress.h"

#include <QApplication>
#include <QMainWindow>
#include <QProgressDialog>

#include "qt_prompter.h"
#include "string_ids.h"
#include "window_thread.h"

namespace stowell::ui {
namespace {

constexpr int kSteps = 1000;          // the dialog's scale
constexpr int kShowAfterMs = 300;     // a quick copy shows no dialog
constexpr int kRefreshEveryMs = 100;  // how often the bar follows the copy
constexpr int kLongestNamePixels = 360;

// The form and the main window's menus, which take no command during a step.
void enableCommands(QWidget* form, bool enabled) {
  form->setEnabled(enabled);
  if (auto* mainWindow = qobject_cast<QMainWindow*>(form->window()); mainWindow && mainWindow->menuWidget())
    mainWindow->menuWidget()->setEnabled(enabled);
}

}  // namespace

CopyProgress::~CopyProgress() { delete dialog_; }

CopyResult CopyProgress::run(const CopyJob& job) {
  // The step's own: they last until the window's thread has let go of them.
  CopyControl control;
  Progress progress;
  control.progress = [&progress](std::uint64_t bytes, std::uint64_t of) {
    progress.total = of;
    progress.done = bytes;
  };
  onTheWindowThread([&] { show(job, control, progress); });
  // The step's thread holds the install's card; a copy cancelled before it began leaves nothing.
  CopyResult result;
  result.outcome = CopyOutcome::kCancelled;
  if (!control.cancel) result = job.work(&control);
  onTheWindowThread([&] { hide(); });
  return result;
}

void CopyProgress::show(const CopyJob& job, CopyControl& control, const Progress& progress) {
  control_ = &control;
  if (ended_) {
    control.cancel = true;
    return;
  }
  enableCommands(form_, false);
  auto* dialog = new QProgressDialog(form_->window());
  dialog_ = dialog;
  // Not modal: the main window's close must reach it during the step (the window system's close
  // of a window that a modal dialog blocks never does), while its form and menus take no command.
  dialog->setWindowModality(Qt::NonModal);
  dialog->setWindowTitle(QApplication::applicationDisplayName());
  const bool lastStep = job.name.empty();
  if (lastStep) {
    // The files are put in place and the card synced: no step of that can be taken back.
    dialog->setLabelText(qs(loadString(IDS_FINISHING)));
    dialog->setCancelButton(nullptr);
  } else {
    // A name of 255 bytes would stretch the dialog off the screen: its middle gives way.
    const QString name = dialog->fontMetrics().elidedText(qs(job.name), Qt::ElideMiddle, kLongestNamePixels);
    dialog->setLabelText(qs(loadString(IDS_COPYING)) + name + QStringLiteral(" -> ") + qs(job.destination));
    dialog->setCancelButtonText(qs(loadString(IDS_CANCEL)));
  }
  dialog->setRange(0, lastStep ? 0 : kSteps);
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setMinimumDuration(kShowAfterMs);
  dialog->setValue(0);  // starts the wait before it shows
  // The cancel button, Escape and the dialog's close ask the copy to stop at its next piece.
  QObject::connect(dialog, &QProgressDialog::canceled, dialog, [&control] { control.cancel = true; });
  QObject::disconnect(&refresh_, nullptr, nullptr, nullptr);
  QObject::connect(&refresh_, &QTimer::timeout, dialog, [&progress, dialog] {
    if (const std::uint64_t of = progress.total)
      dialog->setValue(static_cast<int>(progress.done * kSteps / of));
  });
  refresh_.start(kRefreshEveryMs);
}

void CopyProgress::hide() {
  refresh_.stop();
  delete dialog_;
  control_ = nullptr;
  if (!ended_) enableCommands(form_, true);
}

void CopyProgress::endNow() {
  ended_ = true;
  if (control_) control_->cancel = true;
  refresh_.stop();
  if (dialog_) dialog_->hide();
}

}  // namespace stowell::ui
