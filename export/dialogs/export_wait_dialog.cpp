#include "export_wait_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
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

ExportWaitDialog::~ExportWaitDialog() {
  if (task_.joinable()) task_.join();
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

void ExportWaitDialog::SetTask(DataExportManager::ModalTaskFunction function, void* context,
                               HoldTheCard holdTheCard) {
  function_ = function;
  context_ = context;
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

int ExportWaitDialog::runTask() {
  taskEnded_ = false;
  if (function_ && context_) {
    task_ = std::thread([this, function = function_, context = context_, holdTheCard = holdTheCard_] {
      const std::shared_ptr<const platform::CardHold> card = holdTheCard ? holdTheCard() : nullptr;
      if (!holdTheCard || card) {
        const platform::CardRun onCard(card);
        function(context);
      }
      // A task that returns without ending the dialog must not leave it up for ever.
      endTask();
    });
  }
  const int result = platform::ui::runModal(*this);
  if (task_.joinable()) task_.join();
  holdTheCard_ = nullptr;
  return result;
}

void ExportWaitDialog::endTask() {
  if (!taskEnded_.exchange(true)) platform::ui::postMessage(this, kEndTask);
}

platform::ui::LRESULT ExportWaitDialog::handleMessage(platform::ui::UINT message, platform::ui::WPARAM,
                                                      platform::ui::LPARAM) {
  if (message == kEndTask && isVisible()) done(kTaskEnded);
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

// It takes no input: Escape and the close box do nothing.
void ExportWaitDialog::keyPressEvent(QKeyEvent* event) { event->accept(); }
void ExportWaitDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace convoya
