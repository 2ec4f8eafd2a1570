// Vectors turned by the view's rotation, distances from the eye, scale ratios, and drawing at
// projected places.

#include <cmath>
#include <cstdint>

#include "pictora/view_point.h"
#include "viewpoint/projection_math.h"

using pictora::detail::saturateInt32;
using pictora::detail::wrappingAdd;
using pictora::detail::wrappingSub;

// Window y grows downwards, so the vector is turned with y upwards and turned back.
void ViewPoint::RotateVector(Point& v, const Point& origin, int inverse) const {
  // The difference is taken in double because two 32-bit coordinates far apart would overflow an
  // int.
  const double dx = static_cast<double>(v.x) - origin.x;
  const double dy = static_cast<double>(origin.y) - v.y;
  const double cr = cosRotation, sr = sinRotation;
  double nx = 0.0, ny = 0.0;
  // The inverse applies the transposed matrix, which turns by the opposite angle. At a quarter
  // turn (cr = 0, sr = 1) the offset (10, 0) becomes (0, -10) in window coordinates, and the
  // inverse brings it back to (10, 0).
  if (inverse) {
    nx = std::trunc(dy * sr + dx * cr);
    ny = std::trunc(dy * cr - dx * sr);
  } else {
    nx = std::trunc(dx * cr - dy * sr);
    ny = std::trunc(dx * sr + dy * cr);
  }
  v = Point{saturateInt32(origin.x + nx), saturateInt32(origin.y - ny)};
}

void ViewPoint::RotateVector(MapCoord& v, const MapCoord& origin, int inverse) const {
  // Wrapping differences keep the vector short across the date line: from x = 2147483647 to x =
  // -2147483648 is a step of 1. Map y already grows northwards, so no sign is flipped here.
  const double dx = wrappingSub(v.x, origin.x);
  const double dy = wrappingSub(v.y, origin.y);
  const double cr = cosRotation, sr = sinRotation;
  double nx = 0.0, ny = 0.0;
  if (inverse) {
    nx = dy * sr + dx * cr;
    ny = dy * cr - dx * sr;
  } else {
    nx = dx * cr - dy * sr;
    ny = dx * sr + dy * cr;
  }
  // A turned diagonal can be longer than 32 bits hold, so the offset is limited first; only the
  // final sum may wrap.
  v = MapCoord{wrappingAdd(origin.x, saturateInt32(nx)), wrappingAdd(origin.y, saturateInt32(ny))};
}

// The result is the squared distance, with no root taken, so compare it only with other squares.
// With the eye 100 above the picture's centre, a flat point 30 to the side gives 900 + 10000 =
// 10900.
double ViewPoint::CalcDistance(long x, long y) const {
  const Frame f = frame();
  const double dx = static_cast<double>(x) - 0.5 * f.right - eyeX;
  const double dz = static_cast<double>(y) - 0.5 * f.bottom - eyeZ;
  return dx * dx + eyeY * eyeY + dz * dz;
}

double ViewPoint::CalcDistance(const MapCoord& m) const {
  double fx = 0.0, fy = 0.0;
  flatOfMapCoord(m, frame(), fx, fy);
  return CalcDistance(static_cast<long>(saturateInt32(fx)), static_cast<long>(saturateInt32(fy)));
}

// The squared lengths of two projected 10-pixel steps, weighted by the fourth power of the
// scale ratio. Window points lie within +-16384, so the squared lengths need 64 bits.
double ViewPoint::GetScaleRatio(int x, int y, double a, double b) const {
  // b must not be zero, or the quotient is no finite number.
  const double q = a / b;
  const Point p = ProjectPoint(Point{x, y});
  const Point left = ProjectPoint(Point{x - 10, y - 10});
  const Point right = ProjectPoint(Point{x + 10, y - 10});
  const auto squared = [&p](const Point& o) {
    const std::int64_t dx = static_cast<std::int64_t>(o.x) - p.x;
    const std::int64_t dy = static_cast<std::int64_t>(o.y) - p.y;
    return dx * dx + dy * dy;
  };
  // Without any projection both squared steps are 200, so equal scales give 200 * 200 * 0.0001 =
  // 4, and a = 2b gives 64.
  return static_cast<double>(squared(left)) * static_cast<double>(squared(right)) * (q * q * q * q) * 0.0001;
}

// Without a bound window there is no scale level to compare, and the ratio is 1.
double ViewPoint::GetScaleRatio(int x, int y) const {
  // Only the scale quotient becomes 1 here; the projected steps still shape the result.
  if (mapWindow == nullptr) return GetScaleRatio(x, y, 1.0, 1.0);
  return GetScaleRatio(x, y, mapWindow->levelScale(), mapWindow->drawnScale());
}

double ViewPoint::GetScaleRatio(const MapCoord& m) const {
  double fx = 0.0, fy = 0.0;
  flatOfMapCoord(m, frame(), fx, fy);
  return GetScaleRatio(saturateInt32(fx), saturateInt32(fy));
}

int ViewPoint::ProjectedDrawText(pictora::DrawTarget& dc, const char* text, int count, const Rect* rect,
                                 std::uint32_t format) const {
  const Point corner{rect->left, rect->top};
  const Point moved = ProjectPoint(corner);
  const double dx = static_cast<double>(moved.x) - corner.x;
  const double dy = static_cast<double>(moved.y) - corner.y;
  // The whole rectangle shifts by its corner's displacement, so the text keeps its size and stays
  // upright. If (100, 50) lands on (120, 40), every edge moves by +20 or -10. The copy leaves the
  // caller's rectangle untouched.
  Rect copy{saturateInt32(rect->left + dx), saturateInt32(rect->top + dy), saturateInt32(rect->right + dx),
            saturateInt32(rect->bottom + dy)};
  return dc.drawText(text, count, &copy, format);
}

bool ViewPoint::ProjectedExtTextOut(pictora::DrawTarget& dc, int x, int y, std::uint32_t options,
                                    const Rect* clip, const char* text, std::uint32_t count,
                                    const int* dx) const {
  // Only the text's start is projected, in the by-value parameters; clip and the spacing in dx
  // pass through unchanged.
  ProjectPoint(x, y);
  return dc.extTextOut(x, y, options, clip, text, count, dx);
}

int ViewPoint::ProjectedStretchDIBits(pictora::DrawTarget& dc, int xDest, int yDest, int destWidth,
                                      int destHeight, int xSrc, int ySrc, int srcWidth, int srcHeight,
                                      const void* bits, const void* bitmapInfo, std::uint32_t usage,
                                      std::uint32_t rop) const {
  // Only the destination corner moves; width and height stay as given, so the image does not
  // shrink with depth.
  ProjectPoint(xDest, yDest);
  return dc.stretchDIBits(xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits,
                          bitmapInfo, usage, rop);
}
