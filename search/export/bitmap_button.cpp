#include "export/bitmap_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOptionButton>

namespace searchexport {

BitmapButton::BitmapButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void BitmapButton::paintEvent(QPaintEvent*) {
  // Drawn off screen first and copied at once, so the face never flickers.
  QPixmap picture(size());
  const QPalette& colours = palette();
  const QColor shadow = colours.color(QPalette::Dark);
  const QColor highlight = colours.color(QPalette::Light);
  {
    QPainter p(&picture);
    p.fillRect(picture.rect(), colours.color(QPalette::Button));
    // The 3D frame, and one pixel in the push-button face.
    p.setPen(isDown() ? shadow : highlight);
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(isDown() ? highlight : shadow);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    QStyleOptionButton face;
    face.initFrom(this);
    face.rect = rect().adjusted(1, 1, -1, -1);
    face.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &face, &p, this);
    // The arrow towards the card side, one pixel right and down while pushed.
    const int shift = isDown() ? 1 : 0;
    const QPointF centre(width() / 2.0 + shift, height() / 2.0 + shift);
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(-8, -4));
    arrow.lineTo(centre + QPointF(0, -4));
    arrow.lineTo(centre + QPointF(0, -9));
    arrow.lineTo(centre + QPointF(9, 0));
    arrow.lineTo(centre + QPointF(0, 9));
    arrow.lineTo(centre + QPointF(0, 4));
    arrow.lineTo(centre + QPointF(-8, 4));
    arrow.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(arrow, isEnabled() ? QColor(0, 96, 192) : shadow);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The grip: three dotted rows near the top and three near the bottom.
    for (int row = 0; row < 3; ++row) {
      for (int y : {5 + 3 * row, height() - 1 - 5 - 3 * row}) {
        for (int x = 1; x <= width() - 3; x += 3) {
          p.setPen(highlight);
          p.drawPoint(x, y);
          p.setPen(shadow);
          p.drawPoint(x + 1, y + 1);
        }
      }
    }
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = rect().adjusted(4, 4, -4, -4);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
  }
  QPainter(this).drawPixmap(0, 0, picture);
}

}  // namespace searchexport
