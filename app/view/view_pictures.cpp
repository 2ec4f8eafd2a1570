#include "view_pictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <map>
#include <memory>

namespace orlique {
namespace {

const QColor kMagenta(255, 0, 255);

QImage keyed(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kMagenta);
  return image;
}

// The slider thumb: a rounded bar with a grip, 17 x 22 pixels.
QImage thumbPicture() {
  QImage image = keyed(17, 22);
  QPainter p(&image);
  p.setPen(QColor(40, 90, 100));
  p.setBrush(QColor(230, 250, 252));
  p.drawRoundedRect(QRect(0, 0, 16, 21), 3, 3);
  p.setPen(QColor(0, 150, 160));
  for (int y : {8, 10, 12}) p.drawLine(4, y, 12, y);
  return image;
}

// A zoom button: a triangle pointing up ("Up", wider scales) or down on a round plate, 19 x 16
// pixels; the hovered plate is lighter and the pushed one darker and shifted by a pixel.
QImage buttonPicture(bool up, int state) {
  QImage image = keyed(19, 16);
  QPainter p(&image);
  const int shift = state == 2 ? 1 : 0;
  const QColor plate = state == 0   ? QColor(0, 150, 160)
                       : state == 1 ? QColor(60, 210, 220)
                                    : QColor(0, 100, 110);
  p.setPen(Qt::NoPen);
  p.setBrush(plate);
  p.drawEllipse(QRect(2 + shift, 1 + shift, 14, 14));
  p.setBrush(Qt::white);
  const int cx = 9 + shift, cy = 8 + shift;
  const QPolygon triangle = up ? QPolygon({{cx, cy - 4}, {cx + 4, cy + 3}, {cx - 4, cy + 3}})
                               : QPolygon({{cx, cy + 4}, {cx + 4, cy - 3}, {cx - 4, cy - 3}});
  p.drawPolygon(triangle);
  return image;
}

// Cursors are 32 x 32 with transparent ground; every figure has a white outline around black.
void stroke(QPainter& p, const QPainterPath& path, qreal width = 2.0) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
}

// A magnifier with an optional sign (+1 plus, -1 minus) and an hourglass when busy; hot spot
// in the middle of the glass.
QCursor magnifier(int sign, bool busy) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath glass;
  glass.addEllipse(QPointF(10, 10), 7, 7);
  glass.moveTo(15, 15);
  glass.lineTo(22, 22);
  stroke(p, glass);
  QPainterPath signPath;
  if (sign != 0) {
    signPath.moveTo(7, 10);
    signPath.lineTo(13, 10);
    if (sign > 0) {
      signPath.moveTo(10, 7);
      signPath.lineTo(10, 13);
    }
    stroke(p, signPath, 1.5);
  }
  if (busy) {
    QPainterPath hourglass;
    hourglass.moveTo(22, 20);
    hourglass.lineTo(30, 20);
    hourglass.lineTo(22, 30);
    hourglass.lineTo(30, 30);
    hourglass.closeSubpath();
    stroke(p, hourglass, 1.0);
  }
  return QCursor(pixmap, 10, 10);
}

// The reservation pencil and the eraser; pressed, the tip is filled.
QCursor tool(bool eraser, bool pressed) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  if (eraser) {
    body.addRect(QRectF(3, 14, 16, 9));
  } else {
    body.moveTo(1, 30);
    body.lineTo(4, 22);
    body.lineTo(20, 6);
    body.lineTo(25, 11);
    body.lineTo(9, 27);
    body.closeSubpath();
  }
  if (pressed) p.fillPath(body, eraser ? QColor(230, 120, 120) : QColor(80, 80, 200));
  stroke(p, body, 1.5);
  return eraser ? QCursor(pixmap, 3, 23) : QCursor(pixmap, 1, 30);
}

// An open hand over the slider's thumb, a closed one while pressing.
QCursor hand(bool closed) { return QCursor(closed ? Qt::ClosedHandCursor : Qt::OpenHandCursor); }

}  // namespace

platform::ui::Bitmap* viewBitmap(int id) {
  static std::map<int, std::unique_ptr<platform::ui::Bitmap>> bitmaps;
  auto found = bitmaps.find(id);
  if (found != bitmaps.end()) return found->second.get();
  QImage picture;
  if (id == IDB_SLIDER_THUMB)
    picture = thumbPicture();
  else if (id >= IDB_ZOOM_DOWN && id < IDB_ZOOM_DOWN + 3)
    picture = buttonPicture(false, id - IDB_ZOOM_DOWN);
  else if (id >= IDB_ZOOM_UP && id < IDB_ZOOM_UP + 3)
    picture = buttonPicture(true, id - IDB_ZOOM_UP);
  else
    return nullptr;
  return bitmaps.emplace(id, std::make_unique<platform::ui::Bitmap>(picture)).first->second.get();
}

QCursor viewCursor(int id) {
  switch (id) {
    case IDC_ZOOM:
      return magnifier(0, false);
    case IDC_ZOOM_BUSY:
      return magnifier(0, true);
    case IDC_ZOOM_IN:
      return magnifier(1, false);
    case IDC_ZOOM_IN_BUSY:
      return magnifier(1, true);
    case IDC_ZOOM_OUT:
      return magnifier(-1, false);
    case IDC_ZOOM_OUT_BUSY:
      return magnifier(-1, true);
    case IDC_RESERVE:
      return tool(false, false);
    case IDC_RESERVE_PRESSED:
      return tool(false, true);
    case IDC_ERASE:
      return tool(true, false);
    case IDC_ERASE_PRESSED:
      return tool(true, true);
    case IDC_SLIDER_HOVER:
      return hand(false);
    case IDC_SLIDER_PRESS:
      return hand(true);
    default:
      return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace orlique
