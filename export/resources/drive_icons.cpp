#include "drive_icons.h"

#include <QPainter>

namespace convoya {

namespace {

QImage drawIcon(int which) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QColor(40, 40, 40));
  switch (which) {
    case 0:  // fixed disk: a flat box with a light
      p.setBrush(QColor(190, 190, 190));
      p.drawRect(1, 5, 13, 6);
      p.fillRect(11, 8, 2, 1, QColor(0, 170, 0));
      break;
    case 1:  // optical drive: a disc
      p.setBrush(QColor(210, 210, 230));
      p.drawEllipse(1, 1, 13, 13);
      p.drawEllipse(6, 6, 3, 3);
      break;
    case 2:  // network drive: a box on a cable
      p.setBrush(QColor(190, 190, 190));
      p.drawRect(1, 2, 13, 6);
      p.drawLine(7, 9, 7, 13);
      p.drawLine(2, 13, 13, 13);
      break;
    default:  // removable card: a card with a cut corner and contacts
      p.setBrush(QColor(70, 90, 170));
      p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
      for (int x = 5; x <= 11; x += 2) p.fillRect(x, 2, 1, 3, QColor(230, 200, 60));
      break;
  }
  return image;
}

}  // namespace

void addDriveIcons(platform::ui::ImageList& list) {
  for (int which = 0; which < 4; ++which) list.add(drawIcon(which));
}

}  // namespace convoya
