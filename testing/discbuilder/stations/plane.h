#pragma once
// Plane geometry of the station map generator: points in metres east and north of an area's
// centre, polylines and rings, and the handful of operations the generator needs (lengths,
// simplification, widening a line into a band, point-in-ring, clipping to a rectangle and
// crossing segments).

#include <cmath>
#include <optional>
#include <vector>

namespace discbuilder::stations {

struct Pt {
  double x = 0, y = 0;
  Pt operator+(Pt o) const { return {x + o.x, y + o.y}; }
  Pt operator-(Pt o) const { return {x - o.x, y - o.y}; }
  Pt operator*(double k) const { return {x * k, y * k}; }
  bool operator==(const Pt&) const = default;
};

using Line = std::vector<Pt>;
using Ring = std::vector<Pt>;  // closed implicitly: the last point joins the first

inline double dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
inline double cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
inline double norm(Pt a) { return std::hypot(a.x, a.y); }
inline double distance(Pt a, Pt b) { return norm(a - b); }

struct Box {
  double west = 1e300, south = 1e300, east = -1e300, north = -1e300;
  void add(Pt p) {
    west = std::min(west, p.x), east = std::max(east, p.x);
    south = std::min(south, p.y), north = std::max(north, p.y);
  }
  bool overlaps(const Box& o) const {
    return west <= o.east && o.west <= east && south <= o.north && o.south <= north;
  }
  bool contains(Pt p) const { return p.x >= west && p.x <= east && p.y >= south && p.y <= north; }
};
Box boxOf(const std::vector<Pt>& points);

double lengthOf(const Line& line);
// The point at a distance along the line (clamped to its ends) and the direction there.
Pt pointAlong(const Line& line, double at, Pt* direction = nullptr);
// Douglas-Peucker with the given tolerance; the ends stay.
Line simplify(const Line& line, double tolerance);
Ring simplifyRing(const Ring& ring, double tolerance);
// Extra points so that no segment is longer than `step`.
Line densify(const Line& line, double step);
// Corner-cutting smoothing (two rounds of Chaikin), ends kept.
Line smooth(const Line& line, int rounds = 2);

// The band of the given width around a line, as one ring (left side out, right side back).
Ring band(const Line& line, double width);
// A rectangle of the given length and width centred on a point, its length along `direction`.
Ring rectangleAt(Pt centre, Pt direction, double length, double width);
// A regular polygon approximating a circle or an ellipse.
Ring ellipse(Pt centre, double rx, double ry, int corners = 24);

bool inside(const Ring& ring, Pt p);
double area(const Ring& ring);  // signed, counter-clockwise positive
// The ring moved inwards by `d` at every corner (for blocks of convex-ish shape).
Ring inset(const Ring& ring, double d);

// Sutherland-Hodgman against an axis-parallel rectangle; empty when nothing is left.
Ring clipRing(const Ring& ring, const Box& box);
// The parts of a line inside the rectangle (Liang-Barsky per segment, parts joined).
std::vector<Line> clipLine(const Line& line, const Box& box);

// The crossing point of two segments, with its fraction along each.
struct Crossing {
  Pt at;
  double t = 0, u = 0;
};
std::optional<Crossing> crossing(Pt a0, Pt a1, Pt b0, Pt b1);

}  // namespace discbuilder::stations
