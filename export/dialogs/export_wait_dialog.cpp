#include "export_wait_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <thread>
#include <utility>

#include "convoya/data_export_manager.h"
#include "dialogs/window_input_hold.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_loops.h"
#include "resources/convoya_strings.h"

namespace convoya {

namespace {

constexpr QSize kSizeInUnits(135, 38);

unsigned textOf(int kind) {
  switch (kind) {
    case DataExportManager::kWaitDeletingData:
      return IDS_WAIT_DELETING;
    case DataExportManager::kWaitPleaseWait:
      return IDS_WAIT_PLEASE_WAIT;
    default:
      return IDS_WAIT_READING_CARD;
  }
}

// The glass: what lies under the window, tinted with the panel's blue.
QImage tintedGlass(const QImage& under, QSize size) {
  QImage glass =
      under.isNull() ? QImage(size, QImage::Format_RGB32) : under.convertToFormat(QImage::Format_RGB32);
  if (under.isNull()) glass.fill(Qt::black);
  constexpr int r = 68, g = 83, b = 158, alpha = 220;
  for (int y = 0; y < glass.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(glass.scanLine(y));
    for (int x = 0; x < glass.width(); ++x) {
      const QRgb p = line[x];
      line[x] =
          qRgb((qRed(p) * (255 - alpha) + r * alpha) / 255, (qGreen(p) * (255 - alpha) + g * alpha) / 255,
               (qBlue(p) * (255 - alpha) + b * alpha) / 255);
    }
  }
  return glass;
}

}  // namespace

ExportWaitDialog::ExportWaitDialog(QWidget* owner)
    : MessageTarget<QDialog>(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("ExportWaitDialog");
  const QFont font = platform::ui::dialogFont(QString::fromUtf8("ＭＳ Ｐゴシック"), 9);
  setFont(font);
  const platform::ui::DialogUnits units = platform::ui::DialogUnits::forFont(font);
  setFixedSize(units.toPixels(kSizeInUnits));
  text_ = new QLabel(this);
  text_->setProperty(platform::ui::kCtrlIdProperty, kText);
  text_->setAlignment(Qt::AlignCenter);
  text_->setGeometry(rect());
  text_->setStyleSheet("color: white; background: transparent;");
  UpdateText();
}

void ModalTaskEnd::end() {
  std::lock_guard lock(mutex_);
  if (std::exchange(ended_, true)) return;
  if (dialog_) platform::ui::postMessage(dialog_, ExportWaitDialog::kEndTaskMessage);
}

ExportWaitDialog::~ExportWaitDialog() {
  // Nothing is told a dialog that has gone; a task's thread left to the card goes on without it.
  std::lock_guard lock(taskEnd_->mutex_);
  taskEnd_->dialog_ = nullptr;
}

void ExportWaitDialog::UpdateText() { text_->setText(convoyaString(textOf(kind_))); }

QString ExportWaitDialog::text() const { return text_->text(); }

void ExportWaitDialog::createModeless() {
  setModal(false);
  // A notice over the main window, which takes no input: the keys stay with the main window (Alt+F4
  // closes that, not the notice), and a click on it does not take them.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowFlag(Qt::WindowDoesNotAcceptFocus);
}

int ExportWaitDialog::SetKind(int kind) {
  const int previous = kind_;
  kind_ = kind;
  UpdateText();
  return previous;
}

void ExportWaitDialog::SetTask(std::function<void()> task, HoldTheCard holdTheCard) {
  task_ = std::move(task);
  holdTheCard_ = std::move(holdTheCard);
}

void ExportWaitDialog::showAndPaint() {
  if (QWidget* owner = parentWidget()) {
    move(owner->geometry().center() - rect().center());
  }
  show();
  raise();
  repaint();
}

bool ExportWaitDialog::runTask(QWidget* heldWindow) {
  {
    std::lock_guard lock(taskEnd_->mutex_);
    taskEnd_->ended_ = taskEnded_ = false;
  }
  heldWindow_ = heldWindow;
  std::thread thread;
  if (task_) {
    // Owns all it uses: it may be left to the card.
    thread = std::thread([taskEnd = taskEnd_, task = std::move(task_), holdTheCard = holdTheCard_] {
      {
        const std::shared_ptr<const platform::CardHold> card = holdTheCard ? holdTheCard() : nullptr;
        if (!holdTheCard || card) {
          const platform::CardRun onCard(card);
          task();
        }
      }
      // A task that returns without ending the dialog must not leave it up for ever.
      taskEnd->end();
      std::lock_guard lock(taskEnd->mutex_);
      taskEnd->threadEnded_ = true;
      if (taskEnd->leftBehind_) platform::threadLeftBehindEnded();
    });
  }
  // The main window takes no input while the task works, as under a modal box; but a modal box
  // holds back the window manager's close of the window under it too, and a task that a card which
  // no longer answers holds could keep it up for ever.
  {
    const WindowInputHold held(heldWindow);
    QEventLoop loop;
    loop_ = &loop;
    platform::ui::handToTheModalHook(*this);
    const platform::ui::ModalLoopScope serving;
    show();
    // Once the application quits, every loop returns at once.
    if (!taskEnded_) loop.exec();
    loop_ = nullptr;
  }
  hide();
  holdTheCard_ = nullptr;
  if (!thread.joinable()) return taskEnded_;
  if (taskEnded_) {
    thread.join();  // at its end
    return true;
  }
  // The program ends: the task is left to the card, and the process ends without it.
  {
    std::lock_guard lock(taskEnd_->mutex_);
    if (!taskEnd_->threadEnded_) {
      taskEnd_->leftBehind_ = true;
      platform::countThreadLeftBehind();
    }
  }
  thread.detach();
  return false;
}

void ExportWaitDialog::endTheProgram() {
  // As the main window's close: what the program keeps is saved and its end begins, bounded. Asked
  // from the main loop, not from inside this dialog's own close.
  QPointer<QWidget> main = heldWindow_;
  QMetaObject::invokeMethod(
      this,
      [main] {
        if (main) main->close();
      },
      Qt::QueuedConnection);
}

platform::ui::LRESULT ExportWaitDialog::handleMessage(platform::ui::UINT message, platform::ui::WPARAM,
                                                      platform::ui::LPARAM) {
  if (message != kEndTaskMessage) return 0;
  taskEnded_ = true;
  // Gone from the screen at once, as a modal dialog's end takes it off, whatever else its loop
  // still handles before it returns.
  if (isVisible()) done(kTaskEnded);
  if (loop_) loop_->quit();
  return 0;
}

void ExportWaitDialog::showEvent(QShowEvent* event) {
  QImage under;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    under = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  }
  glass_ = tintedGlass(under.size() == size() ? under : QImage(), size());
  QDialog::showEvent(event);
}

void ExportWaitDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!glass_.isNull()) {
    painter.drawImage(0, 0, glass_);
  } else {
    painter.fillRect(rect(), QColor(68, 83, 158));
  }
  painter.setPen(Qt::white);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// It takes no input: Escape does nothing. A close of the dialog of a task ends the program; the
// modeless one stays.
void ExportWaitDialog::keyPressEvent(QKeyEvent* event) { event->accept(); }
void ExportWaitDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (loop_) endTheProgram();
}
void ExportWaitDialog::reject() {
  if (loop_) endTheProgram();
}

}  // namespace convoya
