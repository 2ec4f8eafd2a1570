/*
 * Draws a small looping picture of data blocks moving between a disc and a card. play() sets the
 * kind and starts or stops the timer, each tick advances the frame, and painting derives every
 * block position from kind and frame alone.
 */
#include "export_animation.h"

#include <QPainter>
#include <QTimerEvent>

namespace convoya {

namespace {
// A loop takes 12 * 100 ms = 1.2 s. Keep the count a multiple of 3 so that the three blocks stay
// evenly spaced.
constexpr int kFrames = 12;
constexpr int kFrameMs = 100;
}  // namespace

ExportAnimation::ExportAnimation(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void ExportAnimation::play(int kind) {
  kind_ = kind;
  frame_ = 0;
  if (kind_ < 0) {
    timer_.stop();
  } else {
    timer_.start(kFrameMs, this);
  }
  // Needed on stopping too, so that the last frame is cleared away.
  update();
}

void ExportAnimation::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
  frame_ = (frame_ + 1) % kFrames;
  update();
}

void ExportAnimation::paintEvent(QPaintEvent*) {
  if (kind_ < 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  const qreal h = area.height();
  // The source (a disc) on the left, the target (a card) on the right.
  painter.setPen(QPen(QColor(68, 83, 158), 1.5));
  painter.setBrush(QColor(220, 225, 240));
  const QRectF disc(area.left(), area.top() + h * 0.15, h * 0.7, h * 0.7);
  painter.drawEllipse(disc);
  painter.drawEllipse(QRectF(disc.center() - QPointF(2, 2), QSizeF(4, 4)));
  const QRectF card(area.right() - h * 0.55, area.top() + h * 0.1, h * 0.55, h * 0.8);
  painter.drawRoundedRect(card, 2, 2);
  // Blocks of data travel from one to the other; while sizes are calculated they only circle
  // the disc.
  painter.setPen(Qt::NoPen);
  painter.setBrush(kind_ == 0 ? QColor(90, 160, 90) : QColor(200, 120, 40));
  const qreal start = disc.right() + 4;
  const qreal end = card.left() - 10;
  for (int i = 0; i < 3; ++i) {
    // Blocks run a third of the loop apart: frame 10 gives 10, 2 and 6.
    const int f = (frame_ + i * kFrames / 3) % kFrames;
    const qreal t = qreal(f) / kFrames;
    QPointF at;
    if (kind_ == 0) {
      // Out to the midpoint and back: t = 0.25 and t = 0.75 both give a quarter of the way.
      at = QPointF(start + (end - start) * 0.5 * (t < 0.5 ? t * 2 : 2 - t * 2), area.center().y() - 3);
    } else {
      at = QPointF(start + (end - start) * t, area.center().y() - 3);
    }
    painter.drawRect(QRectF(at, QSizeF(6, 6)));
  }
}

}  // namespace convoya
