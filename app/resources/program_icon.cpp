/*
 * Paints the icon from vector shapes, back to front, so that later shapes cover earlier ones:
 * ground, grid, roads, outline, place mark. programIcon() repeats the painting for each listed
 * size instead of scaling one picture.
 */
#include "resources/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orlique {

QImage paintProgramIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without this the corners outside the rounded sheet would
  // show them.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);  // drawn on a 256 x 256 grid

  QPainterPath sheet;
  sheet.addRoundedRect(QRectF(16, 16, 224, 224), 28, 28);
  p.fillPath(sheet, QColor(0xF4, 0xEF, 0xD8));
  p.save();
  // Cuts the sea and road ends at the rounded corners. restore() lifts the clip before the
  // outline, whose outer half lies outside this path.
  p.setClipPath(sheet);
  p.setPen(Qt::NoPen);

  QPainterPath sea;
  sea.moveTo(16, 168);
  sea.cubicTo(70, 150, 112, 196, 150, 240);
  sea.lineTo(16, 240);
  sea.closeSubpath();
  p.fillPath(sea, QColor(0x8E, 0xC5, 0xE8));
  p.setBrush(QColor(0xB8, 0xDD, 0xA0));
  p.drawEllipse(QRectF(152, 36, 72, 56));

  // The sheets of the map, one of them reserved.
  p.setPen(QPen(QColor(70, 110, 170, 110), 3));
  // These lines divide the 224-wide sheet into squares of 56, so the reserved one at 128 fills a
  // square exactly.
  for (int at : {72, 128, 184}) {
    p.drawLine(at, 16, at, 240);
    p.drawLine(16, at, 240, at);
  }
  p.setPen(QPen(QColor(200, 30, 30), 6));
  p.setBrush(QColor(220, 40, 40, 80));
  p.drawRect(QRectF(128, 128, 56, 56));

  QPainterPath mainRoad;
  mainRoad.moveTo(16, 96);
  mainRoad.cubicTo(90, 70, 150, 150, 240, 120);
  QPainterPath street;
  street.moveTo(96, 16);
  street.cubicTo(80, 110, 140, 170, 118, 240);
  p.setBrush(Qt::NoBrush);
  // Each road is stroked twice: 8 of white over 14 of grey leaves a rim of 3 on either side.
  p.strokePath(street, QPen(QColor(150, 150, 150), 14, Qt::SolidLine, Qt::RoundCap));
  p.strokePath(street, QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
  p.strokePath(mainRoad, QPen(QColor(150, 110, 60), 18, Qt::SolidLine, Qt::RoundCap));
  p.strokePath(mainRoad, QPen(QColor(0xF0, 0xA0, 0x30), 11, Qt::SolidLine, Qt::RoundCap));
  p.restore();

  p.setPen(QPen(QColor(0x2E, 0x5E, 0x6E), 8));
  p.setBrush(Qt::NoBrush);
  p.drawPath(sheet);

  // The place mark on the station.
  QPainterPath mark;
  mark.moveTo(100, 150);
  mark.cubicTo(80, 118, 70, 104, 70, 88);
  // Starts at the left point (70, 88); the negative sweep runs clockwise over the top to (130,
  // 88).
  mark.arcTo(QRectF(70, 58, 60, 60), 180, -180);
  mark.cubicTo(130, 104, 120, 118, 100, 150);
  mark.closeSubpath();
  p.setPen(QPen(QColor(120, 10, 10), 4));
  p.setBrush(QColor(0xE0, 0x30, 0x30));
  p.drawPath(mark);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(100, 88), 12, 12);
  return image;
}

QIcon programIcon() {
  QIcon icon;
  for (int size : kProgramIconSizes) icon.addPixmap(QPixmap::fromImage(paintProgramIcon(size)));
  return icon;
}

}  // namespace orlique
