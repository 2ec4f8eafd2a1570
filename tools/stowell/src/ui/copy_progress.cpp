#include "copy_progress.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/card_hold.h"
#include "qt_prompter.h"
#include "string_ids.h"

namespace stowell::ui {
namespace {

constexpr int kSteps = 1000;          // the dialog's scale
constexpr int kShowAfterMs = 300;     // a quick copy shows no dialog
constexpr int kRefreshEveryMs = 100;  // how often the bar follows the copy
constexpr int kLongestNamePixels = 360;

// Disables a widget for the life of the guard.
class Disabled {
 public:
  explicit Disabled(QWidget* widget) : widget_(widget) {
    if (widget_) widget_->setEnabled(false);
  }
  ~Disabled() {
    if (widget_) widget_->setEnabled(true);
  }
  Disabled(const Disabled&) = delete;
  Disabled& operator=(const Disabled&) = delete;

 private:
  QWidget* widget_;
};

}  // namespace

CopyResult CopyProgress::run(const CopyJob& job) {
  QWidget* window = form_->window();
  auto* mainWindow = qobject_cast<QMainWindow*>(window);
  const Disabled form(form_);
  const Disabled menus(mainWindow ? mainWindow->menuWidget() : nullptr);

  QProgressDialog dialog(window);
  dialog.setWindowTitle(QApplication::applicationDisplayName());
  const bool lastStep = job.name.empty();
  if (lastStep) {
    // The files are put in place and the card synced: no step of that can be taken back.
    dialog.setLabelText(qs(loadString(IDS_FINISHING)));
    dialog.setCancelButton(nullptr);
  } else {
    // A name of 255 bytes would stretch the dialog off the screen: its middle gives way.
    const QString name = dialog.fontMetrics().elidedText(qs(job.name), Qt::ElideMiddle, kLongestNamePixels);
    dialog.setLabelText(qs(loadString(IDS_COPYING)) + name + QStringLiteral(" -> ") + qs(job.destination));
    dialog.setCancelButtonText(qs(loadString(IDS_CANCEL)));
  }
  dialog.setRange(0, lastStep ? 0 : kSteps);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.setMinimumDuration(kShowAfterMs);
  dialog.setValue(0);  // starts the wait before it shows

  CopyControl control;
  std::atomic<std::uint64_t> done{0}, total{0};
  control.progress = [&](std::uint64_t bytes, std::uint64_t of) {
    total = of;
    done = bytes;
  };
  QObject::connect(&dialog, &QProgressDialog::canceled, [&control] { control.cancel = true; });
  control_ = &control;

  QEventLoop loop;
  QTimer refresh;
  QObject::connect(&refresh, &QTimer::timeout, [&] {
    if (const std::uint64_t of = total) dialog.setValue(static_cast<int>(done * kSteps / of));
  });
  refresh.start(kRefreshEveryMs);

  CopyResult result;
  // The copy works on the card the install holds, whatever is put in the drive meanwhile.
  std::thread worker([&, card = platform::currentCardHold()] {
    const platform::CardRun onCard(card);
    result = job.work(&control);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  control_ = nullptr;
  return result;
}

void CopyProgress::cancel() {
  if (control_) control_->cancel = true;
}

}  // namespace stowell::ui
