/*
 * Draws the position marker: a ring with a two-tone arrow turned to the heading, over a shadow of
 * both. DrawPositionIcon projects the map position through the window's view, reports the marker's
 * rectangle, and stops there if nothing can be shown. Otherwise it builds the arrow from small
 * offset tables, rotated and widened to suit the tilt, and paints it in the colours of the status.
 */
#include "pictora/position_icon.h"

#include <QPainter>
#include <QPolygon>
#include <array>
#include <cmath>

#include "pictora/map_window.h"
#include "pictora/view_point.h"
#include "platform/ui/gdi_context.h"

namespace pictora {

namespace {

constexpr double kCirclePi = 3.1415926535898;

struct StatusColours {
  std::uint32_t main, light, dark;
};

// Red is in the lowest byte and the top byte is 0x02: (255, 163, 0) gives 0x0200A3FF. qcolour()
// ignores the top byte.
constexpr std::uint32_t paletteColour(int r, int g, int b) {
  return 0x02000000u | static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
         (static_cast<std::uint32_t>(b) << 16);
}

StatusColours coloursOf(PositionStatus status) {
  switch (status) {
    case PositionStatus2:
      return {paletteColour(255, 163, 0), paletteColour(255, 180, 51), paletteColour(153, 97, 0)};
    case PositionStatus4:
      return {paletteColour(255, 0, 0), paletteColour(255, 51, 51), paletteColour(153, 0, 0)};
    case PositionStatus10:
      return {paletteColour(0, 216, 255), paletteColour(51, 225, 255), paletteColour(0, 130, 153)};
    case PositionStatus20:
      return {paletteColour(255, 255, 128), paletteColour(255, 255, 153), paletteColour(153, 153, 76)};
    default:
      return {paletteColour(128, 128, 128), paletteColour(153, 153, 153), paletteColour(76, 76, 76)};
  }
}

QColor qcolour(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// An ellipse of the drawing context fills its bounding box without the right and bottom edges.
QRect ellipseBox(const Rect& r) { return QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1); }

}  // namespace

void DrawPositionIcon(platform::ui::DeviceContext* dc, const MapCoord& position, long heading,
                      MapWindowInterface* window, PositionStatus status, Rect& out) {
  if (!window) return;
  const ViewPoint* vp = window->GetViewPoint();
  if (!vp) return;
  // The window point in the picture the user sees: projected through the drawn view.
  Point p;
  window->MapCoord2Point(&position, &p);
  vp->ForceProjectPointOnTheEarth(p, 0);
  const double ct = vp->cosTilt;
  // Set before the drawing tests, so a caller passing a null dc still gets the rectangle. With p
  // at (100, 100) and cosTilt 1 it is 76, 84, 123, 115, the fractions being cut off. Without a
  // window or view point it is left untouched.
  out = Rect{static_cast<std::int32_t>(p.x - 15.5 - 7.75 * ct), static_cast<std::int32_t>(p.y - 15.5),
             static_cast<std::int32_t>(p.x + 15.5 + 7.75 * ct), static_cast<std::int32_t>(p.y + 15.5)};
  const Rect ring{out.left + 1, out.top + 1, out.right + 3, out.bottom + 5};
  Rect win;
  window->GetWindowRect(&win);
  // Strict comparisons: rectangles that only share an edge do not intersect.
  const bool intersects = std::max(out.left, win.left) < std::min(out.right, win.right) &&
                          std::max(out.top, win.top) < std::min(out.bottom, win.bottom);
  if (!dc || !vp->IsOnTheEarth(p) || !intersects) return;

  // The heading is a binary angle of the full circle.
  const double a =
      static_cast<double>(static_cast<std::int32_t>(heading)) * 360.0 / 4294967296.0 * kCirclePi / 180.0 +
      vp->rotation;
  // A heading of 0x40000000 is 90 degrees, and 0xC0000000 is -90 through the signed cast; the
  // view's rotation is then added.
  const double c = std::cos(a), s = std::sin(a);
  // The same widening as that of the rectangle, as 15.5 + 7.75 * ct equals 15.5 * (1 + ct / 2).
  const double stretch = 1.0 + ct / 2.0;
  // Mirrors u by sign, rotates (u, v) about p, and stretches the horizontal part only. At angle 0
  // and stretch 1.5, (5, 9) becomes p + (7, 9), or p + (-7, 9) with sign -1.
  const auto side = [&](double u, double v, double sign) {
    return QPoint(p.x + static_cast<int>((sign * c * u - s * v) * stretch),
                  p.y + static_cast<int>(sign * s * u + c * v));
  };
  // Offsets from the tip, which is p itself. The last point has u = 0, so both halves meet along
  // the centre line.
  static constexpr std::array<std::array<double, 2>, 5> kArrow{{{5, 9}, {5, 10}, {4, 10}, {2, 8}, {0, 8}}};
  static constexpr std::array<std::array<double, 2>, 6> kBase{
      {{5, 11}, {4, 11}, {2, 9}, {-2, 9}, {-4, 11}, {-5, 11}}};
  QPolygon polyA, polyB, base;
  polyA << QPoint(p.x, p.y);
  polyB << QPoint(p.x, p.y);
  for (const auto& [u, v] : kArrow) {
    polyA << side(u, v, 1);
    polyB << side(u, v, -1);
  }
  for (const auto& [u, v] : kBase) base << side(u, v, 1);

  const StatusColours colours = coloursOf(status);
  // Only the ring and its shadow use colours from ConvertColorDark; the arrow keeps its status
  // colours.
  const QColor black = qcolour(0), darkBlack = qcolour(window->ConvertColorDark(paletteColour(0, 0, 0)));
  const QColor darkWhite = qcolour(window->ConvertColorDark(paletteColour(255, 255, 255)));
  dc->paint([&](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The shadow, shifted down and to the right.
    painter.save();
    painter.translate(3, 5);
    painter.setPen(QPen(darkBlack, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ellipseBox(ring));
    painter.setPen(QPen(black, 1));
    painter.setBrush(black);
    painter.drawPolygon(polyA);
    painter.drawPolygon(polyB);
    painter.drawPolyline(base);
    // Takes back the shift, so that the ring and arrow land at their true place on top of the
    // shadow.
    painter.restore();
    // The ring.
    painter.setPen(QPen(darkWhite, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ellipseBox(ring));
    // The arrow: its left half dark, its right half in the main colour, a light edge.
    painter.setPen(QPen(qcolour(colours.dark), 1));
    painter.setBrush(qcolour(colours.dark));
    painter.drawPolygon(polyA);
    painter.setPen(QPen(qcolour(colours.main), 1));
    painter.setBrush(qcolour(colours.main));
    painter.drawPolygon(polyB);
    painter.setPen(QPen(qcolour(colours.light), 1));
    // Runs from the tip to the shared last point, and is drawn after both halves so that neither
    // covers it.
    painter.drawLine(QPoint(p.x, p.y), polyA.back());
    painter.setPen(QPen(black, 1));
    painter.drawPolyline(base);
  });
}

}  // namespace pictora
