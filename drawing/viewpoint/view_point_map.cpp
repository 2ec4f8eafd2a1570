// Map coordinates through the bound window's working map rectangle.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "pictora/view_point.h"
#include "viewpoint/projection_math.h"

using pictora::detail::saturateInt32;
using pictora::detail::wrapInt32;
using pictora::detail::wrappingSub;

// The map rectangle fills the flat picture. A rectangle or window without extent on an axis
// has nothing to scale by: everything on that axis lies at the picture's (or the map
// rectangle's) centre.
void ViewPoint::flatOfMapCoord(const MapCoord& m, const Frame& f, double& fx, double& fy) const {
  const double w = f.map.width;
  const double h = f.map.height;
  const double dx = wrappingSub(m.x, f.map.centerX);
  const double dy = wrappingSub(f.map.centerY, m.y);
  fx = w == 0.0 ? 0.5 * f.right : (dx + 0.5 * w) * f.right / w;
  fy = h == 0.0 ? 0.5 * f.bottom : (0.5 * h + dy) * f.bottom / h;
}

// Map coordinates of a flat point, truncated but not yet wrapped to binary angles.
void ViewPoint::mapOfFlat(double fx, double fy, const Frame& f, double& mx, double& my) const {
  const double cx = f.map.centerX, cy = f.map.centerY;
  const double w = f.map.width, h = f.map.height;
  const double W = f.right, H = f.bottom;
  mx = W == 0.0 ? cx : std::trunc(((2.0 * cx - w) * W + 2.0 * w * fx) / (2.0 * W));
  my = H == 0.0 ? cy : std::trunc(((2.0 * cy + h) * H - 2.0 * h * fy) / (2.0 * H));
}

MapCoord ViewPoint::mapCoordOfFlat(double fx, double fy, const Frame& f) const {
  double mx = 0.0, my = 0.0;
  mapOfFlat(fx, fy, f, mx, my);
  return MapCoord{wrapInt32(mx), wrapInt32(my)};
}

void ViewPoint::ProjectMapCoord(const MapCoord* m, Point* out) const {
  const Frame f = frame();
  double fx = 0.0, fy = 0.0;
  flatOfMapCoord(*m, f, fx, fy);
  *out = Is2DNorthUp() ? Point{saturateInt32(fx), saturateInt32(fy)} : project(fx, fy, f, true);
}

void ViewPoint::ReverseProjectMapCoord(const Point& p, MapCoord& out) const {
  const Frame f = frame();
  double fx = 0.0, fy = 0.0;
  reverse(p, f, fx, fy);
  out = mapCoordOfFlat(fx, fy, f);
}

void ViewPoint::ProjectMapRect(const MapRectangle& r, Point out[4]) const {
  const double west = r.centerX - 0.5 * r.width, east = r.centerX + 0.5 * r.width;
  const double south = r.centerY - 0.5 * r.height, north = r.centerY + 0.5 * r.height;
  const MapCoord corners[4] = {{wrapInt32(west), wrapInt32(south)},
                               {wrapInt32(west), wrapInt32(north)},
                               {wrapInt32(east), wrapInt32(north)},
                               {wrapInt32(east), wrapInt32(south)}};
  for (int i = 0; i < 4; ++i) ProjectMapCoord(&corners[i], &out[i]);
}

void ViewPoint::GetCoveredMapRect(MapRectangle& r) {
  computeCoveredMapRect(mapWindow != nullptr ? mapWindow->windowRect() : Rect{}, r);
}

void ViewPoint::GetCoveredMapRect(const Rect& window, MapRectangle& r) { computeCoveredMapRect(window, r); }

// The bounding box of the ground that the window shows below the horizon, taken before the
// corners wrap at the date line. Its extent is limited to the widest rectangle a map window can
// have rather than wrapping to a negative one.
void ViewPoint::computeCoveredMapRect(const Rect& window, MapRectangle& r) {
  const Frame f = frame();
  r = f.map;
  if (Is2DNorthUp()) return;

  std::int32_t top = window.top;
  if (top < horizonLine) top = horizonLine + 1;
  const Point corners[4] = {
      {window.left, top}, {window.right, top}, {window.right, window.bottom}, {window.left, window.bottom}};
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
  double minY = minX, maxY = maxX;
  for (const Point& corner : corners) {
    double fx = 0.0, fy = 0.0, mx = 0.0, my = 0.0;
    reverse(corner, f, fx, fy);
    mapOfFlat(fx, fy, f, mx, my);
    minX = std::min(minX, mx);
    maxX = std::max(maxX, mx);
    minY = std::min(minY, my);
    maxY = std::max(maxY, my);
  }
  constexpr double kWidest = std::numeric_limits<std::int32_t>::max();
  // A view that is no view at all (an angle that is no number) covers nothing.
  const auto extent = [kWidest](double low, double high) {
    const double e = high - low;
    return e >= 0.0 ? std::min(e, kWidest) : 0.0;
  };
  const double w = extent(minX, maxX);
  const double h = extent(minY, maxY);
  r.width = static_cast<std::int32_t>(w);
  r.height = static_cast<std::int32_t>(h);
  r.centerX = wrapInt32(minX + std::trunc(w / 2));
  r.centerY = wrapInt32(minY + std::trunc(h / 2));
  coveredMapRect = r;
}

// The half sizes are turned back by the rotation; each axis takes the largest extent of the
// turned rectangle, which is |a| + |b| = max(|a + b|, |a - b|) for its two components a and b,
// and widens it for the tilt.
void ViewPoint::EnsureVisibleMapRect(MapRectangle& r) const {
  const MapCoord origin{0, 0};
  MapCoord across{r.width / 2, 0};
  MapCoord up{0, r.height / 2};
  RotateVector(across, origin, 1);
  RotateVector(up, origin, 1);
  const auto extent = [](std::int64_t a, std::int64_t b) {
    return std::max({std::llabs(a), std::llabs(b), std::llabs(a - b), std::llabs(a + b)});
  };
  const double qx = static_cast<double>(extent(across.x, up.x));
  const double qy = static_cast<double>(extent(across.y, up.y));
  const double widen = static_cast<double>(2.1f);
  r.height = saturateInt32(qy * widen * (2.0 - sinTilt));
  r.width = saturateInt32(qx * widen * (2.0 - sinTilt));
}
