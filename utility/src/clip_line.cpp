// Cohen-Sutherland segment clipping.

#include <cmath>
#include <initializer_list>

#include "tulbase/clip.h"

namespace tul {

namespace {

enum : unsigned { kRight = 1, kLeft = 2, kAbove = 4, kBelow = 8 };

// Each round puts an end point on a border, so a few rounds settle any segment; the bound
// only guards against rounding that might move a point back and forth between two borders.
constexpr int kMaxRounds = 64;

template <class T>
unsigned regionCode(rect<T> const& r, tuple2<T> const& p) {
  unsigned code = 0;
  if (p.x < r.x0)
    code |= kLeft;
  else if (p.x > r.x1)
    code |= kRight;
  if (p.y < r.y0)
    code |= kBelow;
  else if (p.y > r.y1)
    code |= kAbove;
  return code;
}

// The coordinate along the other axis where the line through a and b reaches border;
// false when the divisor vanishes.
bool crossing(int border, int a, int b, int otherA, int otherB, int& out) {
  if (b == a) return false;
  double value = static_cast<double>(otherA) + (static_cast<double>(border) - a) *
                                                   (static_cast<double>(otherB) - otherA) /
                                                   (static_cast<double>(b) - a);
  out = static_cast<int>(value);  // toward zero; lies between otherA and otherB
  return true;
}

bool crossing(double border, double a, double b, double otherA, double otherB, double& out) {
  constexpr double kEpsilon = 2.220446049250313e-16;
  if (std::fabs(b - a) < kEpsilon) return false;
  out = otherA + (border - a) * (otherB - otherA) / (b - a);
  return true;
}

template <class T>
bool clipLine(rect<T> const& r, tuple2<T>& outA, tuple2<T>& outB, tuple2<T> const& a, tuple2<T> const& b) {
  tuple2<T> p = a;
  tuple2<T> q = b;
  unsigned codeP = regionCode(r, p);
  unsigned codeQ = regionCode(r, q);
  for (int round = 0; round < kMaxRounds; ++round) {
    if (codeP & codeQ) return false;
    if ((codeP | codeQ) == 0) {
      outA = p;
      outB = q;
      return true;
    }
    bool moveP = codeP != 0;
    unsigned code = moveP ? codeP : codeQ;
    tuple2<T> moved = moveP ? p : q;
    // Every border the point lies beyond is computed in turn; the last one wins.
    for (unsigned bit : {kLeft, kRight, kBelow, kAbove}) {
      if (!(code & bit)) continue;
      if (bit == kLeft || bit == kRight) {
        T border = bit == kLeft ? r.x0 : r.x1;
        T y;
        if (!crossing(border, p.x, q.x, p.y, q.y, y)) return false;
        moved = {border, y};
      } else {
        T border = bit == kBelow ? r.y0 : r.y1;
        T x;
        if (!crossing(border, p.y, q.y, p.x, q.x, x)) return false;
        moved = {x, border};
      }
    }
    if (moveP) {
      p = moved;
      codeP = regionCode(r, p);
    } else {
      q = moved;
      codeQ = regionCode(r, q);
    }
  }
  return false;
}

}  // namespace

bool clip_line_by_rect(rect<int> const& r, tuple2<int>& outA, tuple2<int>& outB, tuple2<int> const& a,
                       tuple2<int> const& b) {
  return clipLine(r, outA, outB, a, b);
}

bool clip_line_by_rect(rect<double> const& r, tuple2<double>& outA, tuple2<double>& outB,
                       tuple2<double> const& a, tuple2<double> const& b) {
  return clipLine(r, outA, outB, a, b);
}

}  // namespace tul
