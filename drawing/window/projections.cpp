// Conversions between window points and map coordinates: the plain ones with the drawn state
// (the picture on the screen), the VP ones with the working state (the picture being drawn).
#include <cmath>

#include "map_window_thread.h"

namespace pictora {

namespace {

std::int32_t truncToInt(double v) {
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(v);
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(t);
}

std::int32_t diff32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

MapCoord windowToMap(const MapRectangle& r, const Rect& W, const Point& p) {
  const double cx = r.centerX, cy = r.centerY, w = r.width, h = r.height;
  const double Wr = W.right, Hb = W.bottom;
  MapCoord m;
  m.x = Wr != 0.0 ? truncToInt(((2 * cx - w) * Wr + 2.0 * p.x * w) / (2 * Wr)) : r.centerX;
  m.y = Hb != 0.0 ? truncToInt(((2 * cy + h) * Hb - 2.0 * p.y * h) / (2 * Hb)) : r.centerY;
  return m;
}

Point mapToWindow(const MapRectangle& r, const Rect& W, const MapCoord& m) {
  const double dx = diff32(m.x, r.centerX), dy = diff32(r.centerY, m.y);
  Point p;
  p.x = r.width != 0 ? truncToInt(((2 * dx + r.width) * W.right) / (2.0 * r.width)) : 0;
  p.y = r.height != 0 ? truncToInt(((2 * dy + r.height) * W.bottom) / (2.0 * r.height)) : 0;
  return p;
}

MapRectangle windowRectToMap(const MapRectangle& r, const Rect& W, const Rect& in) {
  const MapCoord a = windowToMap(r, W, Point{in.left, in.top});
  const MapCoord b = windowToMap(r, W, Point{in.right, in.bottom});
  return MapRectangle{truncToInt((static_cast<double>(a.x) + b.x) * 0.5),
                      truncToInt((static_cast<double>(a.y) + b.y) * 0.5),
                      truncToInt(std::fabs(static_cast<double>(b.x) - a.x)),
                      truncToInt(std::fabs(static_cast<double>(a.y) - b.y))};
}

Rect mapRectToWindow(const MapRectangle& r, const Rect& W, const MapRectangle& m) {
  const Point a = mapToWindow(r, W, MapCoord{m.centerX - m.width / 2, m.centerY + m.height / 2});
  const Point b = mapToWindow(r, W, MapCoord{m.centerX + m.width / 2, m.centerY - m.height / 2});
  return Rect{a.x, a.y, b.x, b.y};
}

}  // namespace

void MapWindowThread::Point2MapCoord(const Point& p, MapCoord* out) {
  if (out) drawn_.viewPoint.ReverseProjectMapCoord(p, *out);
}
void MapWindowThread::MapCoord2Point(const MapCoord* m, Point* out) {
  if (m && out) drawn_.viewPoint.ProjectMapCoord(m, out);
}
void MapWindowThread::Rect2MapCoords(const Rect* r, MapCoord out[4]) {
  if (!r || !out) return;
  Point2MapCoord(Point{r->left, r->top}, &out[0]);
  Point2MapCoord(Point{r->right, r->top}, &out[1]);
  Point2MapCoord(Point{r->right, r->bottom}, &out[2]);
  Point2MapCoord(Point{r->left, r->bottom}, &out[3]);
}
void MapWindowThread::MapRect2Points(const MapRectangle* r, Point out[4]) {
  if (!r || !out) return;
  const MapCoord nw{r->centerX - r->width / 2, r->centerY + r->height / 2};
  const MapCoord ne{nw.x + r->width, nw.y};
  const MapCoord se{ne.x, ne.y - r->height};
  const MapCoord sw{nw.x, se.y};
  MapCoord2Point(&nw, &out[0]);
  MapCoord2Point(&ne, &out[1]);
  MapCoord2Point(&se, &out[2]);
  MapCoord2Point(&sw, &out[3]);
}
void MapWindowThread::ProjectPoint(Point& p) { drawn_.viewPoint.ProjectPoint(p); }
void MapWindowThread::Point2MapCoord2D(const Point& p, MapCoord* out) {
  if (out) *out = windowToMap(drawn_.mapRect, windowRect_, p);
}
void MapWindowThread::MapCoord2Point2D(const MapCoord& m, Point* out) {
  if (out) *out = mapToWindow(drawn_.mapRect, windowRect_, m);
}
void MapWindowThread::Rect2MapRect2D(const Rect* r, MapRectangle* out) {
  if (r && out) *out = windowRectToMap(drawn_.mapRect, windowRect_, *r);
}
void MapWindowThread::MapRect2Rect2D(const MapRectangle* r, Rect* out) {
  if (r && out) *out = mapRectToWindow(drawn_.mapRect, windowRect_, *r);
}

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
