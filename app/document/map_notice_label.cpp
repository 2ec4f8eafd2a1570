/*
 * Pins a small text strip to a corner of another widget. Text and anchor may be set in either
 * order, since both end in follow(), which the event filter calls again when the view moves,
 * resizes, shows or hides.
 */
#include "map_notice_label.h"

#include <QEvent>
#include <QPainter>

namespace orlique {

MapNoticeLabel::MapNoticeLabel(QWidget* parent) : QWidget(parent) {
  setObjectName("MapNotice");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void MapNoticeLabel::setText(const QString& text) {
  text_ = text;
  const QFontMetrics metrics(font());
  resize(metrics.horizontalAdvance(text_) + 2 * kPadding, metrics.height() + 2 * kPadding);
  follow();
  update();
}

void MapNoticeLabel::anchorTo(QWidget* view) {
  if (view_) view_->removeEventFilter(this);
  view_ = view;
  if (view_) view_->installEventFilter(this);
  follow();
}

bool MapNoticeLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MapNoticeLabel::follow() {
  // isHidden() is true only after an explicit hide, so a view whose window is not yet on screen
  // still counts as shown.
  const bool shown = view_ && !view_->isHidden() && !text_.isEmpty();
  if (shown) {
    const QRect view = view_->geometry();
    // QRect::bottom() is top + height - 1, hence the + 1: a view 600 high at top 0 puts a label 20
    // high at y = 576.
    move(view.left() + kGap, view.bottom() + 1 - kGap - height());
    raise();
  }
  setVisible(shown);
}

void MapNoticeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Light enough to read on any map, thin enough to see the map through.
  painter.fillRect(rect(), QColor(255, 255, 255, 190));
  painter.setPen(QColor(0x30, 0x30, 0x30));
  painter.setFont(font());
  painter.drawText(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::AlignLeft | Qt::AlignVCenter,
                   text_);
}

}  // namespace orlique
