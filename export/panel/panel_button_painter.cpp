/*
 * Takes over the painting of a push button through an event filter: paint events are handled here
 * in full, other events go on to the button. Each paint reads the button's pressed, enabled and
 * focus state afresh, so the painter itself keeps only the choice of picture. Later layers cover
 * earlier ones, so the drawing order matters.
 */
#include "panel_button_painter.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace convoya {

namespace {

// The buttons' 16 x 16 pictures: a calculator for the size, a card with an arrow for the write.
void drawPicture(QPainter& p, const QPoint& at, PanelButtonPainter::Picture picture) {
  p.save();
  p.translate(at);
  p.setPen(QColor(40, 40, 40));
  if (picture == PanelButtonPainter::kCalculatePicture) {
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(2, 0, 11, 15);
    p.fillRect(4, 2, 7, 3, QColor(120, 170, 120));
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) p.fillRect(4 + col * 3, 7 + row * 3, 2, 2, QColor(60, 60, 60));
  } else {
    p.setBrush(QColor(68, 83, 158));
    p.drawRect(6, 3, 9, 12);
    p.setPen(QPen(QColor(200, 60, 40), 2));
    p.drawLine(0, 8, 9, 8);
    p.drawLine(6, 5, 9, 8);
    p.drawLine(6, 11, 9, 8);
  }
  p.restore();
}

}  // namespace

PanelButtonPainter::PanelButtonPainter(QPushButton* button, Picture picture)
    : QObject(button), picture_(picture) {}

void PanelButtonPainter::install(QPushButton* button, Picture picture) {
  button->installEventFilter(new PanelButtonPainter(button, picture));
}

bool PanelButtonPainter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
  // The cast holds because the constructor is private and install, the one way in, takes a
  // QPushButton.
  auto* button = static_cast<QPushButton*>(watched);
  QPainter p(button);
  const QRect all = button->rect();
  p.fillRect(all, Qt::black);
  const bool pushed = button->isDown();
  QStyleOptionButton frame;
  frame.initFrom(button);
  frame.rect = all.adjusted(1, 1, -1, -1);
  frame.state |= pushed ? QStyle::State_Sunken : QStyle::State_Raised;
  // The frame is drawn without focus, since the focus rectangle comes last, on top of the text.
  frame.state &= ~QStyle::State_HasFocus;
  button->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &frame, &p, button);
  const int shift = pushed ? 1 : 0;
  const QString text = button->text();
  const int textWidth = p.fontMetrics().horizontalAdvance(text);
  const int pairWidth = 16 + 5 + textWidth;
  // In a button 120 wide with text 59 wide the pair takes 80, so the picture starts at 20 and the
  // text at 41.
  const int left = (all.width() - pairWidth) / 2 + shift;
  const int top = (all.height() - 16) / 2 + shift;
  drawPicture(p, QPoint(left, top), picture_);
  p.setPen(button->isEnabled() ? Qt::black : Qt::gray);
  p.drawText(QRect(left + 21, shift, textWidth + 2, all.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
  if (button->hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(button);
    focus.rect = all.adjusted(4, 4, -4, -4);
    button->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, button);
  }
  // Ends the event here; if it went on, the button's own painting would cover this one.
  return true;
}

}  // namespace convoya
