// Conversions between window points and map coordinates: the plain ones with the drawn state
// (the picture on the screen), the VP ones with the working state (the picture being drawn).
#include <cmath>

#include "map_window_thread.h"

namespace pictora {

namespace {

// Rounds toward zero and clamps to the 32-bit range: 2.9 gives 2, -2.9 gives -2, 3e9 gives
// 2147483647. NaN and infinities give 0. A plain cast of such values would be undefined behaviour.
std::int32_t truncToInt(double v) {
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(v);
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(t);
}

// Subtracts as unsigned, so a difference beyond 32 bits wraps instead of overflowing a signed
// type: a = -2147483640 and b = 2147483640 give 16, the short way across the end of the range.
std::int32_t diff32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Takes W.right and W.bottom as the window's width and height, so W has to start at (0, 0). With
// centerX 1000, width 200, W.right 400 and p.x 100, x is ((2000 - 200) * 400 + 2 * 100 * 200) /
// 800 = 950. Map y grows upwards, so p.y = 0 gives the top edge, centerY + height / 2. A window
// side of 0 yields the centre instead of a division by zero.
MapCoord windowToMap(const MapRectangle& r, const Rect& W, const Point& p) {
  const double cx = r.centerX, cy = r.centerY, w = r.width, h = r.height;
  const double Wr = W.right, Hb = W.bottom;
  MapCoord m;
  m.x = Wr != 0.0 ? truncToInt(((2 * cx - w) * Wr + 2.0 * p.x * w) / (2 * Wr)) : r.centerX;
  m.y = Hb != 0.0 ? truncToInt(((2 * cy + h) * Hb - 2.0 * p.y * h) / (2 * Hb)) : r.centerY;
  return m;
}

// The inverse of windowToMap, apart from rounding: x 950 in that example has dx = -50 and gives
// (-100 + 200) * 400 / 400 = 100. The operands of dy are swapped to turn the y axis round. A map
// rectangle without width or height puts that coordinate at 0.
Point mapToWindow(const MapRectangle& r, const Rect& W, const MapCoord& m) {
  const double dx = diff32(m.x, r.centerX), dy = diff32(r.centerY, m.y);
  Point p;
  p.x = r.width != 0 ? truncToInt(((2 * dx + r.width) * W.right) / (2.0 * r.width)) : 0;
  p.y = r.height != 0 ? truncToInt(((2 * dy + r.height) * W.bottom) / (2.0 * r.height)) : 0;
  return p;
}

// Converts two opposite corners and rebuilds centre and size from them. The absolute values keep
// the size from going negative when the corners come swapped, and summing as doubles avoids
// integer overflow.
MapRectangle windowRectToMap(const MapRectangle& r, const Rect& W, const Rect& in) {
  const MapCoord a = windowToMap(r, W, Point{in.left, in.top});
  const MapCoord b = windowToMap(r, W, Point{in.right, in.bottom});
  return MapRectangle{truncToInt((static_cast<double>(a.x) + b.x) * 0.5),
                      truncToInt((static_cast<double>(a.y) + b.y) * 0.5),
                      truncToInt(std::fabs(static_cast<double>(b.x) - a.x)),
                      truncToInt(std::fabs(static_cast<double>(a.y) - b.y))};
}

// Halves the sizes in integers, so an odd size loses one unit: width 5 at centre 10 runs from 8 to
// 12.
Rect mapRectToWindow(const MapRectangle& r, const Rect& W, const MapRectangle& m) {
  const Point a = mapToWindow(r, W, MapCoord{m.centerX - m.width / 2, m.centerY + m.height / 2});
  const Point b = mapToWindow(r, W, MapCoord{m.centerX + m.width / 2, m.centerY - m.height / 2});
  return Rect{a.x, a.y, b.x, b.y};
}

}  // namespace

// The drawn view point bound to the drawn picture instead of the window: its map coordinates
// follow the picture on the screen, also while the drawing thread works on the next one, whose
// map rectangle the window's own binding would give. Taken once per conversion, so that a
// picture finished meanwhile changes none of its points.
class MapWindowThread::DrawnProjection final : public ViewPointWindow {
 public:
  // View point, map rectangle and scale are copied under one lock so that they belong to the same
  // picture. The copied view point is then bound to this object, which has to outlive its use.
  explicit DrawnProjection(const MapWindowThread& w) : window_(w.windowRect_) {
    std::lock_guard drawn(w.drawnLock_);
    view_ = w.drawn_.viewPoint;
    map_ = w.drawn_.mapRect;
    scale_ = w.drawn_.scale;
    view_.SetMapWindow(this);
  }
  // A copy's view point would still be bound to the object it was copied from.
  DrawnProjection(const DrawnProjection&) = delete;
  DrawnProjection& operator=(const DrawnProjection&) = delete;

  const ViewPoint& view() const { return view_; }
  Rect windowRect() const override { return window_; }
  MapRectangle workingMapRect() const override { return map_; }
  double drawnScale() const override { return scale_; }
  // The conversions measure nothing at the scale level.
  double levelScale() const override { return scale_; }

 private:
  ViewPoint view_;
  Rect window_;
  MapRectangle map_{};
  double scale_ = 0.0;
};

void MapWindowThread::Point2MapCoord(const Point& p, MapCoord* out) {
  // The temporary lives until the end of the full expression, and so through the call on its view.
  if (out) DrawnProjection(*this).view().ReverseProjectMapCoord(p, *out);
}
void MapWindowThread::MapCoord2Point(const MapCoord* m, Point* out) {
  if (m && out) DrawnProjection(*this).view().ProjectMapCoord(m, out);
}
// Writes the corners clockwise from the top left; `out` needs room for four.
void MapWindowThread::Rect2MapCoords(const Rect* r, MapCoord out[4]) {
  if (!r || !out) return;
  const DrawnProjection drawn(*this);
  drawn.view().ReverseProjectMapCoord(Point{r->left, r->top}, out[0]);
  drawn.view().ReverseProjectMapCoord(Point{r->right, r->top}, out[1]);
  drawn.view().ReverseProjectMapCoord(Point{r->right, r->bottom}, out[2]);
  drawn.view().ReverseProjectMapCoord(Point{r->left, r->bottom}, out[3]);
}
void MapWindowThread::MapRect2Points(const MapRectangle* r, Point out[4]) {
  if (!r || !out) return;
  // Only the first corner uses halves; the others add or subtract the full size, so width 5 at
  // centre 10 runs from 8 to 13.
  const MapCoord nw{r->centerX - r->width / 2, r->centerY + r->height / 2};
  const MapCoord ne{nw.x + r->width, nw.y};
  const MapCoord se{ne.x, ne.y - r->height};
  const MapCoord sw{nw.x, se.y};
  const DrawnProjection drawn(*this);
  drawn.view().ProjectMapCoord(&nw, &out[0]);
  drawn.view().ProjectMapCoord(&ne, &out[1]);
  drawn.view().ProjectMapCoord(&se, &out[2]);
  drawn.view().ProjectMapCoord(&sw, &out[3]);
}
void MapWindowThread::ProjectPoint(Point& p) { DrawnProjection(*this).view().ProjectPoint(p); }
// The 2D conversions scale linearly between map rectangle and window and leave the view point out.
void MapWindowThread::Point2MapCoord2D(const Point& p, MapCoord* out) {
  if (out) *out = windowToMap(drawnMapRect(), windowRect_, p);
}
void MapWindowThread::MapCoord2Point2D(const MapCoord& m, Point* out) {
  if (out) *out = mapToWindow(drawnMapRect(), windowRect_, m);
}
void MapWindowThread::Rect2MapRect2D(const Rect* r, MapRectangle* out) {
  if (r && out) *out = windowRectToMap(drawnMapRect(), windowRect_, *r);
}
void MapWindowThread::MapRect2Rect2D(const MapRectangle* r, Rect* out) {
  if (r && out) *out = mapRectToWindow(drawnMapRect(), windowRect_, *r);
}

// The VP conversions read working_ in place, without the lock or the copy of the drawn ones, so
// the points of one call agree only while working_ stays unchanged.
void MapWindowThread::VPPoint2MapCoord(const Point& p, MapCoord* out) {
  if (out) working_.viewPoint.ReverseProjectMapCoord(p, *out);
}
void MapWindowThread::VPMapCoord2Point(const MapCoord* m, Point* out) {
  if (m && out) working_.viewPoint.ProjectMapCoord(m, out);
}
void MapWindowThread::VPRect2MapCoords(const Rect* r, MapCoord out[4]) {
  if (!r || !out) return;
  VPPoint2MapCoord(Point{r->left, r->top}, &out[0]);
  VPPoint2MapCoord(Point{r->right, r->top}, &out[1]);
  VPPoint2MapCoord(Point{r->right, r->bottom}, &out[2]);
  VPPoint2MapCoord(Point{r->left, r->bottom}, &out[3]);
}
void MapWindowThread::VPMapRect2Points(const MapRectangle* r, Point out[4]) {
  if (!r || !out) return;
  const MapCoord nw{r->centerX - r->width / 2, r->centerY + r->height / 2};
  const MapCoord ne{nw.x + r->width, nw.y};
  const MapCoord se{ne.x, ne.y - r->height};
  const MapCoord sw{nw.x, se.y};
  VPMapCoord2Point(&nw, &out[0]);
  VPMapCoord2Point(&ne, &out[1]);
  VPMapCoord2Point(&se, &out[2]);
  VPMapCoord2Point(&sw, &out[3]);
}
void MapWindowThread::VPProjectPoint(Point& p) { working_.viewPoint.ProjectPoint(p); }
void MapWindowThread::VPPoint2MapCoord2D(const Point& p, MapCoord* out) {
  if (out) *out = windowToMap(working_.mapRect, windowRect_, p);
}
void MapWindowThread::VPMapCoord2Point2D(const MapCoord& m, Point* out) {
  if (out) *out = mapToWindow(working_.mapRect, windowRect_, m);
}
void MapWindowThread::VPRect2MapRect2D(const Rect* r, MapRectangle* out) {
  if (r && out) *out = windowRectToMap(working_.mapRect, windowRect_, *r);
}
void MapWindowThread::VPMapRect2Rect2D(const MapRectangle* r, Rect* out) {
  if (r && out) *out = mapRectToWindow(working_.mapRect, windowRect_, *r);
}

}  // namespace pictora
