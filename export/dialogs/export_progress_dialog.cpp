#include "export_progress_dialog.h"

#include <QCloseEvent>
#include <QPointer>
#include <utility>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "dialogs/export_animation.h"
#include "dialogs/window_input_hold.h"
#include "platform/ui/message_box.h"
#include "resources/convoya_strings.h"

namespace convoya {

using platform::ui::ControlKind;
using platform::ui::DialogTemplate;

namespace {

const DialogTemplate& progressTemplate() {
  static const DialogTemplate t{
      ExportProgressDialog::kDialogId,
      QStringLiteral("Orlique"),
      QString::fromUtf8("ＭＳ Ｐゴシック"),
      9,
      QSize(234, 103),
      0,
      {{ControlKind::Text, ExportProgressDialog::kStatusText, {}, QRect(10, 42, 214, 10)},
       {ControlKind::Text, ExportProgressDialog::kPercentText, {}, QRect(10, 70, 214, 10)},
       {ControlKind::PushButton, ExportProgressDialog::kCancelButton, QString::fromUtf8("中止"),
        QRect(92, 84, 50, 14), platform::ui::kTabStop}}};
  return t;
}

unsigned statusTextOf(int state) {
  switch (state) {
    case kStepMapSize:
      return IDS_STATUS_MAP_SIZE;
    case kStepAddressSize:
      return IDS_STATUS_ADDRESS_SIZE;
    case kStepFacilitySize:
      return IDS_STATUS_FACILITY_SIZE;
    case kStepMapWrite:
      return IDS_STATUS_MAP_WRITE;
    case kStepAddressWrite:
      return IDS_STATUS_ADDRESS_WRITE;
    case kStepFacilityWrite:
      return IDS_STATUS_FACILITY_WRITE;
    case kStepAddressDelete:
      return IDS_STATUS_ADDRESS_DELETE;
    case kStepFacilityDelete:
      return IDS_STATUS_FACILITY_DELETE;
    case kStateDone:
      return IDS_STATUS_DONE;
    case kStateInterrupted:
      return IDS_STATUS_INTERRUPTED;
    case kStateFailed:
      return IDS_STATUS_FAILED;
    default:
      return IDS_STATUS_IDLE;
  }
}

QString percentText(int percent) {
  // The resource text is a printf format ("%d %%").
  return convoyaString(IDS_PROGRESS_PERCENT).replace("%d", QString::number(percent)).replace("%%", "%");
}

}  // namespace

ExportProgressDialog::ExportProgressDialog(QWidget* parent) : TemplateDialog(progressTemplate(), parent) {
  setObjectName("ExportProgressDialog");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  bar_ = new QProgressBar(this);
  bar_->setProperty(platform::ui::kCtrlIdProperty, kProgressBar);
  bar_->setGeometry(units().toPixels(QRect(10, 56, 214, 10)));
  bar_->setTextVisible(false);
  animationControl_ = new ExportAnimation(this);
  animationControl_->setProperty(platform::ui::kCtrlIdProperty, kAnimation);
  animationControl_->setGeometry(units().toPixels(QRect(57, 7, 120, 30)));
  cancelButton_ = static_cast<QPushButton*>(control(kCancelButton));
  cancelButton_->setAutoDefault(false);
  status_ = static_cast<QLabel*>(control(kStatusText));
  percent_ = static_cast<QLabel*>(control(kPercentText));
  // Initialisation: the bar at 0 and shown, no status text yet.
  bar_->setRange(0, 100);
  bar_->setValue(0);
  status_->clear();
  UpdateTexts();
}

ExportProgressDialog::~ExportProgressDialog() = default;

void ExportProgressDialog::SetPos(int percent) { bar_->setValue(percent); }

int ExportProgressDialog::RunModal(::DataExportManager* manager, int count) {
  beginRun(manager, count);
  return platform::ui::runModal(*this);
}

void ExportProgressDialog::beginRun(::DataExportManager* manager, int count) {
  manager_ = manager;
  total_ = remaining_ = count;
  // No percentage is shown yet, so that a first value of 0 shows "0 %".
  lastPercentage_ = -1;
  bar_->setValue(0);
  percent_->clear();
  UpdateTexts();
}

void ExportProgressDialog::Reset() {
  state_ = kStateIdle;
  value_ = 0;
  cancelRequested_ = false;
  stopTimer_.stop();
  if (std::exchange(stopTakesLong_, false)) {
    percent_->setWordWrap(false);
    percent_->setGeometry(units().toPixels(QRect(10, 70, 214, 10)));
  }
  bar_->setValue(0);
  if (manager_) manager_->SetResult(0);
  UpdateTexts();
}

void ExportProgressDialog::UpdateTexts() {
  cancelButton_->setEnabled(value_ > 0 && value_ < 100 && !cancelRequested_);
  QString text = convoyaString(statusTextOf(state_));
  if (state_ >= kStepMapWrite && state_ <= kStepFacilityDelete) writeFlag_ = true;
  if (cancelRequested_ && (state_ <= kStepFacilityDelete || state_ == kStateIdle))
    text = convoyaString(IDS_STATUS_CANCELLING);
  if (state_ == kStateInterrupted || state_ == kStateFailed) writeFlag_ = false;
  status_->setText(text);
}

void ExportProgressDialog::PlayAnimation() {
  if (animation_ == 0 || animation_ == 1) animationControl_->play(animation_);
}

void ExportProgressDialog::StopAnimation() {
  animationControl_->stop();
  animation_ = -1;
}

void ExportProgressDialog::OnProgress(int step, int value) {
  std::lock_guard guard(lock_);
  value_ = value;
  if (step != state_) {
    state_ = step;
    StopAnimation();
    if (step >= kStepMapSize && step <= kStepFacilitySize) {
      animation_ = 0;
      PlayAnimation();
    } else if (step >= kStepMapWrite && step <= kStepFacilityDelete) {
      animation_ = 1;
      PlayAnimation();
    }
    UpdateTexts();
  }
  if (total_ > 0) {
    const double base = 100.0 - remaining_ * 100.0 / total_;
    int p = 0;
    QString text;
    if (value == kResultDone) {
      p = static_cast<int>(base + 100.0 / total_);
    } else if (value > kResultDone) {
      bar_->setValue(100);
      text = convoyaString(IDS_PROGRESS_NO_PERCENT);
      p = 0;
    } else {
      p = static_cast<int>(base + double(value) / total_);
      if (p == 0 && value > 0) p = 1;
    }
    if (value <= kResultDone) {
      bar_->setValue(p);
      text = percentText(p);
    }
    if ((p != lastPercentage_ || value > kResultDone) && !stopTakesLong_) percent_->setText(text);
    lastPercentage_ = p;
  }
  if (value == kResultDone) {
    state_ = kStateDone;
    UpdateTexts();
    --remaining_;
    endTimer_.start(500, this);
    animationControl_->stop();
  } else if (value == kResultInterrupted || value == kResultFailed) {
    state_ = value == kResultInterrupted ? kStateInterrupted : kStateFailed;
    UpdateTexts();
    remaining_ = 0;
    endTimer_.start(1000, this);
  }
}

void ExportProgressDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() == stopTimer_.timerId()) {
    stopTimer_.stop();
    // The stop asked for has not come: the run waits for a card that does not answer.
    if (!isVisible() || !cancelRequested_) return;
    stopTakesLong_ = true;
    percent_->setWordWrap(true);
    percent_->setGeometry(units().toPixels(QRect(10, 67, 214, 17)));
    percent_->setText(convoyaString(IDS_STOP_TAKES_LONG));
    letTheMainWindowClose();
    return;
  }
  if (event->timerId() != endTimer_.timerId()) return TemplateDialog::timerEvent(event);
  endTimer_.stop();
  if (remaining_ <= 0) finish();
}

void ExportProgressDialog::finish() {
  const bool wrote = writeFlag_;
  Reset();
  done(0);
  writeFlag_ = false;
  if (wrote) {
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
      platform::ui::postMessage(main, UM_WRITE_COMPLETED, 0, 0);
  }
}

void ExportProgressDialog::endRun() {
  endTimer_.stop();
  Reset();
  writeFlag_ = false;
  done(0);
}

void ExportProgressDialog::requestCancel() {
  if (state_ == kStateIdle) return;
  cancelRequested_ = true;
  UpdateTexts();
  stopTimer_.start(kStopTakesLongMs, this);
  if (manager_) manager_->CancelStep(state_);
}

void ExportProgressDialog::endTheProgram() {
  // As the main window's close: what the program keeps is saved and its end begins, bounded, and
  // the run cut off where its card holds it is put right from its record at the next start. Asked
  // from the main loop, not from inside this dialog's own close.
  QPointer<QWidget> main = parentWidget() ? parentWidget()->window() : nullptr;
  QMetaObject::invokeMethod(
      this,
      [main] {
        if (main) main->close();
      },
      Qt::QueuedConnection);
}

void ExportProgressDialog::letTheMainWindowClose() {
  // A modal dialog holds the window manager's close of the window under it (Alt+F4, its close box)
  // back for as long as it is up: the modal loop is left, the run going on, and the dialog shown
  // again without it. The main window's input stays held: the run still has the map and its card.
  if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr; main && !mainWindowHeld_)
    mainWindowHeld_ = std::make_unique<WindowInputHold>(main);
  showingAgain_ = true;
  done(0);
  showingAgain_ = false;
  // Shown once the modal loop has returned, so that the loop's end leaves the dialog as shown here.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!stopTakesLong_) return mainWindowHeld_.reset();
        setWindowModality(Qt::NonModal);
        show();
      },
      Qt::QueuedConnection);
}

void ExportProgressDialog::onCommand(int id) {
  if (id == kCancelButton) requestCancel();
}

void ExportProgressDialog::onCancel() {
  if (stopTakesLong_) return endTheProgram();
  if (cancelButton_->isEnabled() && value_ > 0 && value_ < 100) requestCancel();
}

void ExportProgressDialog::closeEvent(QCloseEvent* event) {
  onCancel();
  event->ignore();
}

void ExportProgressDialog::CancelNow() {
  if (value_ > 0 && value_ < 100 && !cancelRequested_) requestCancel();
}

void ExportProgressDialog::hideEvent(QHideEvent* event) {
  if (showingAgain_) return TemplateDialog::hideEvent(event);
  // The window goes: the animation stops and the run's last values are forgotten.
  mainWindowHeld_.reset();
  StopAnimation();
  value_ = 0;
  cancelRequested_ = false;
  stopTimer_.stop();
  if (std::exchange(stopTakesLong_, false)) {
    percent_->setWordWrap(false);
    percent_->setGeometry(units().toPixels(QRect(10, 70, 214, 10)));
  }
  TemplateDialog::hideEvent(event);
}

platform::ui::LRESULT ExportProgressDialog::handleMessage(platform::ui::UINT message,
                                                          platform::ui::WPARAM wParam,
                                                          platform::ui::LPARAM lParam) {
  if (message == kProgressMessage) OnProgress(int(wParam), int(lParam));
  return 0;
}

}  // namespace convoya
