// Flat points to window points and back.

#include <cmath>
#include <cstdint>

#include "pictora/view_point.h"
#include "viewpoint/projection_math.h"

using pictora::detail::limitWindow;
using pictora::detail::saturateInt32;

// The flat point relative to the eye is turned by the rotation, then by the tilt, and divided
// by its depth in front of the eye; a depth below the near limit is taken at the limit. The
// window's integer halves place the result; `integerHalves` also uses them for the flat point,
// as map coordinates do.
ViewPoint::Point ViewPoint::project(double fx, double fy, const Frame& f, bool integerHalves) const {
  const std::int32_t halfW = f.right / 2;
  const std::int32_t halfH = f.bottom / 2;
  const double cx = integerHalves ? static_cast<double>(halfW) : 0.5 * f.right;
  const double cy = integerHalves ? static_cast<double>(halfH) : 0.5 * f.bottom;
  const double cr = cosRotation, sr = sinRotation, ct = cosTilt, st = sinTilt;

  const double x0 = fx - cx - eyeX + gapX * cr + gapY * sr;
  const double y0 = -eyeY;
  const double z0 = fy - cy - eyeZ + gapY * cr - gapX * sr;

  const double x1 = x0 * cr - z0 * sr;
  const double z1 = x0 * sr + z0 * cr;

  const double y2 = y0 * ct - z1 * st;
  double depth = -(z1 * ct + y0 * st);
  if (depth < kNearDepth) depth = kNearDepth;

  const double s = screenDistance;
  const double wx = std::trunc(halfW + x1 * s / depth) + offset;
  const double wy = std::trunc(halfH - y2 * s / depth);
  return Point{limitWindow(wx, kWindowLimit), limitWindow(wy, kWindowLimit)};
}

// The ray from the eye through the window point meets the ground at depth D. A ray that meets it
// nowhere in front of the eye (at or above the horizon: D infinite or negative) is taken at the
// far depth in its own column instead of behind the eye; an eye on the ground looking along it
// (0/0) sees only the ground under itself.
void ViewPoint::reverse(const Point& p, const Frame& f, double& fx, double& fy) const {
  const double halfW = 0.5 * f.right;
  const double halfH = 0.5 * f.bottom;
  const double cr = cosRotation, sr = sinRotation, ct = cosTilt, st = sinTilt;
  const double s = screenDistance;

  double depth = -eyeY / ((halfH - p.y) * ct / s - st);
  if (std::isnan(depth)) {
    depth = 0.0;
  } else if (!(depth >= 0.0) || depth > kFarDepth) {
    depth = kFarDepth;
  }

  const double x1 = (static_cast<double>(p.x) - offset - halfW) * depth / s;
  const double y2 = (halfH - p.y) * depth / s;
  const double z1 = -depth * ct - y2 * st;
  const double x0 = z1 * sr + x1 * cr;
  const double z0 = z1 * cr - x1 * sr;
  fx = halfW - gapX * cr - gapY * sr + eyeX + x0;
  fy = halfH - (gapY * cr - gapX * sr) + eyeZ + z0;
}

void ViewPoint::ProjectPoint(Point& p) const {
  if (Is2DNorthUp()) return;
  p = project(p.x, p.y, frame(), false);
}

ViewPoint::Point ViewPoint::ProjectPoint(const Point& p) const {
  Point q = p;
  ProjectPoint(q);
  return q;
}

void ViewPoint::ProjectPoint(long& x, long& y) const {
  if (Is2DNorthUp()) return;
  const Point q = project(static_cast<double>(x), static_cast<double>(y), frame(), false);
  x = q.x;
  y = q.y;
}

void ViewPoint::ProjectPoint(int& x, int& y) const {
  if (Is2DNorthUp()) return;
  const Point q = project(x, y, frame(), false);
  x = q.x;
  y = q.y;
}

void ViewPoint::ReverseProjectPoint(Point& p) const {
  double fx = 0.0, fy = 0.0;
  reverse(p, frame(), fx, fy);
  p = Point{saturateInt32(fx), saturateInt32(fy)};
}

void ViewPoint::ProjectRect(const Rect& rect, Point out[4]) const {
  out[0] = ProjectPoint(Point{rect.left, rect.top});
  out[1] = ProjectPoint(Point{rect.right, rect.top});
  out[2] = ProjectPoint(Point{rect.right, rect.bottom});
  out[3] = ProjectPoint(Point{rect.left, rect.bottom});
}

void ViewPoint::ProjectRectOnScreen(const Rect& rect, Point out[4]) const {
  if (Is2DNorthUp()) {
    out[0] = Point{rect.left, rect.top};
    out[1] = Point{rect.right, rect.top};
    out[2] = Point{rect.right, rect.bottom};
    out[3] = Point{rect.left, rect.bottom};
    return;
  }
  Point topLeft{rect.left, rect.top};
  Point bottomRight{rect.right, rect.bottom};
  ReverseProjectPoint(topLeft);
  ReverseProjectPoint(bottomRight);
  ProjectRect(Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}, out);
}

void ViewPoint::ForceProjectPointOnTheEarth(Point& p, int margin) const {
  ForceProjectPointOnTheEarth(p.x, p.y, margin);
}

void ViewPoint::ForceProjectPointOnTheEarth(int& x, int& y, int margin) const {
  (void)x;
  const std::int64_t limit = static_cast<std::int64_t>(horizonLine) - margin / 2;
  if (horizonLine > 0 && y < limit) y = static_cast<int>(limit);
}

void ViewPoint::GetCenterPos(Point& out) const {
  const Frame f = frame();
  const Point centre{f.right / 2, f.bottom / 2};
  out = Is2DNorthUp() ? centre : project(centre.x, centre.y, f, false);
}
