/*
 * Measures, thins, smooths, widens and clips polylines and rings with plain double arithmetic. The
 * functions keep no state between calls, so they can be called in any order and hand back new
 * geometry. Rings are stored without a repeated first point, which is why the ring loops start
 * with the last point as predecessor or wrap their indexes. Simplifying a ring comes down to
 * simplifying two open lines, and clipping one to four half-plane passes, each fed by the one
 * before.
 */
#include "testing/discbuilder/stations/plane.h"

#include <algorithm>
#include <numbers>

namespace discbuilder::stations {

// No points leave the box inverted (west 1e300, east -1e300), and such a box contains no point.
Box boxOf(const std::vector<Pt>& points) {
  Box b;
  for (Pt p : points) b.add(p);
  return b;
}

double lengthOf(const Line& line) {
  double total = 0;
  for (std::size_t i = 1; i < line.size(); ++i) total += distance(line[i - 1], line[i]);
  return total;
}

// Walks the segments until one reaches `at`; the last segment takes whatever is left. For (0,0),
// (10,0), (10,10) and at = 14 the first segment uses up 10, so the second gives f = 0.4, the point
// (10,4) and direction (0,1). An empty line returns the origin and leaves *direction unwritten.
Pt pointAlong(const Line& line, double at, Pt* direction) {
  if (line.empty()) return {};
  if (line.size() == 1) {
    if (direction) *direction = {1, 0};
    return line[0];
  }
  double walked = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const double d = distance(line[i - 1], line[i]);
    if (walked + d >= at || i + 1 == line.size()) {
      // The clamp turns a negative `at` into the start and one past the end into the last point. A
      // zero-length segment has no direction, so the division is skipped and east is reported.
      const double f = d > 0 ? std::clamp((at - walked) / d, 0.0, 1.0) : 0.0;
      if (direction) *direction = d > 0 ? (line[i] - line[i - 1]) * (1 / d) : Pt{1, 0};
      return line[i - 1] + (line[i] - line[i - 1]) * f;
    }
    walked += d;
  }
  return line.back();
}

namespace {

// Clamping t keeps the foot of the perpendicular on the segment, so a point beyond an end is
// measured to that end. The zero-length test comes first because l2 is the divisor.
double segmentDistance(Pt p, Pt a, Pt b) {
  const Pt ab = b - a;
  const double l2 = dot(ab, ab);
  if (l2 == 0) return distance(p, a);
  const double t = std::clamp(dot(p - a, ab) / l2, 0.0, 1.0);
  return distance(p, a + ab * t);
}

// Marks points strictly between first and last; the caller must have marked the two ends. It keeps
// the point farthest from the chord and repeats on both sides of it. For (0,0), (5,3), (10,0) the
// middle point lies 3 off, so it stays at tolerance 2 and goes at tolerance 3.
void douglasPeucker(const Line& line, std::size_t first, std::size_t last, double tolerance,
                    std::vector<bool>& keep) {
  if (last <= first + 1) return;
  double worst = -1;
  std::size_t at = first;
  for (std::size_t i = first + 1; i < last; ++i) {
    const double d = segmentDistance(line[i], line[first], line[last]);
    if (d > worst) worst = d, at = i;
  }
  if (worst <= tolerance) return;
  keep[at] = true;
  douglasPeucker(line, first, at, tolerance, keep);
  douglasPeucker(line, at, last, tolerance, keep);
}

}  // namespace

Line simplify(const Line& line, double tolerance) {
  if (line.size() <= 2 || tolerance <= 0) return line;
  std::vector<bool> keep(line.size(), false);
  keep.front() = keep.back() = true;
  douglasPeucker(line, 0, line.size() - 1, tolerance, keep);
  Line out;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (keep[i]) out.push_back(line[i]);
  return out;
}

Ring simplifyRing(const Ring& ring, double tolerance) {
  if (ring.size() <= 4 || tolerance <= 0) return ring;
  // Split at the point farthest from the first so that both halves keep their ends.
  std::size_t far = 0;
  double best = -1;
  for (std::size_t i = 1; i < ring.size(); ++i)
    if (distance(ring[i], ring[0]) > best) best = distance(ring[i], ring[0]), far = i;
  // Both halves hold the far point, and the second gets ring[0] appended, so together they cover
  // the whole outline including the closing edge.
  Line a(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(far) + 1);
  Line b(ring.begin() + static_cast<std::ptrdiff_t>(far), ring.end());
  b.push_back(ring[0]);
  a = simplify(a, tolerance);
  b = simplify(b, tolerance);
  // The last point of each half is the first of the other, so both are dropped to avoid
  // duplicates.
  Ring out(a.begin(), a.end() - 1);
  out.insert(out.end(), b.begin(), b.end() - 1);
  // If both halves shrink to straight lines only two points remain, which enclose nothing, so the
  // input ring is returned instead.
  return out.size() >= 3 ? out : ring;
}

Line densify(const Line& line, double step) {
  if (line.size() < 2 || step <= 0) return line;
  Line out{line[0]};
  for (std::size_t i = 1; i < line.size(); ++i) {
    const double d = distance(line[i - 1], line[i]);
    // A 25 m segment with step 10 gets ceil(2.5) = 3 equal parts. At least one part is made, so
    // the end of a zero-length segment is still pushed.
    const int parts = std::max(1, static_cast<int>(std::ceil(d / step)));
    for (int k = 1; k <= parts; ++k)
      out.push_back(line[i - 1] + (line[i] - line[i - 1]) * (double(k) / parts));
  }
  return out;
}

Line smooth(const Line& line, int rounds) {
  Line cur = line;
  for (int r = 0; r < rounds && cur.size() > 2; ++r) {
    Line next{cur.front()};
    for (std::size_t i = 0; i + 1 < cur.size(); ++i) {
      const Pt a = cur[i], b = cur[i + 1];
      // Each inner corner is replaced by points a quarter of the way along its two segments:
      // (0,0), (4,0), (4,4) becomes (0,0), (3,0), (4,1), (4,4). The cuts beside the two ends are
      // left out, so n points become 2n - 2 per round.
      if (i > 0) next.push_back(a * 0.75 + b * 0.25);
      if (i + 2 < cur.size()) next.push_back(a * 0.25 + b * 0.75);
    }
    next.push_back(cur.back());
    cur = std::move(next);
  }
  return cur;
}

Ring band(const Line& line, double width) {
  Ring out;
  if (line.size() < 2) return out;
  const double h = width / 2;
  std::vector<Pt> normals;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The sum of the unit directions before and after the point gives the mean direction
    // regardless of segment lengths. If they cancel or are both missing, the normal falls back to
    // north.
    Pt d{0, 0};
    if (i > 0) {
      const Pt s = line[i] - line[i - 1];
      if (norm(s) > 0) d = d + s * (1 / norm(s));
    }
    if (i + 1 < line.size()) {
      const Pt s = line[i + 1] - line[i];
      if (norm(s) > 0) d = d + s * (1 / norm(s));
    }
    const double n = norm(d);
    Pt normal = n > 0 ? Pt{-d.y / n, d.x / n} : Pt{0, 1};
    // A mitre, limited so that sharp bends do not shoot out.
    double scale = 1;
    if (i > 0 && i + 1 < line.size()) {
      const Pt s = line[i + 1] - line[i];
      const double ns = norm(s);
      if (ns > 0) {
        const Pt sn{-s.y / ns, s.x / ns};
        // The dot product is the cosine of half the turn, so dividing by it keeps the sides h away
        // from the line: a right angle gives 1.41. The floor of 0.5 caps the offset at 2h.
        scale = 1 / std::max(0.5, dot(normal, sn));
      }
    }
    normals.push_back(normal * (h * scale));
  }
  for (std::size_t i = 0; i < line.size(); ++i) out.push_back(line[i] + normals[i]);
  for (std::size_t i = line.size(); i-- > 0;) out.push_back(line[i] - normals[i]);
  return out;
}

Ring rectangleAt(Pt centre, Pt direction, double length, double width) {
  const double n = norm(direction);
  const Pt u = n > 0 ? direction * (1 / n) : Pt{1, 0};
  const Pt v{-u.y, u.x};
  const Pt a = u * (length / 2), b = v * (width / 2);
  // The corners run counter-clockwise, since v is u turned left.
  return {centre - a - b, centre + a - b, centre + a + b, centre - a + b};
}

Ring ellipse(Pt centre, double rx, double ry, int corners) {
  Ring out;
  for (int i = 0; i < corners; ++i) {
    const double a = 2 * std::numbers::pi * i / corners;
    out.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
  return out;
}

bool inside(const Ring& ring, Pt p) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Pt a = ring[i], b = ring[j];
    // Counts the edges crossed by a ray going east; an odd count means inside. Comparing one end
    // with > on both sides counts a shared corner consistently and skips horizontal edges, which
    // would divide by zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double area(const Ring& ring) {
  double s = 0;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) s += cross(ring[j], ring[i]);
  return s / 2;
}

Ring inset(const Ring& ring, double d) {
  const std::size_t n = ring.size();
  if (n < 3) return {};
  // The sign makes the normals point inwards for either winding.
  const double sign = area(ring) >= 0 ? 1 : -1;
  Ring out;
  for (std::size_t i = 0; i < n; ++i) {
    const Pt prev = ring[(i + n - 1) % n], p = ring[i], next = ring[(i + 1) % n];
    Pt a = p - prev, b = next - p;
    if (norm(a) == 0 || norm(b) == 0) return {};
    a = a * (1 / norm(a)), b = b * (1 / norm(b));
    // Inward normals of both edges (left of the edge for a counter-clockwise ring).
    const Pt na{-a.y * sign, a.x * sign}, nb{-b.y * sign, b.x * sign};
    Pt bis = na + nb;
    const double nb2 = norm(bis);
    if (nb2 < 1e-9) return {};
    bis = bis * (1 / nb2);
    const double c = dot(bis, na);
    if (c < 0.3) return {};
    // Dividing by c, the cosine between bisector and edge normal, moves both edges by exactly d.
    // On a square of side 10 with d = 2 a corner moves 2.83 diagonally, leaving a side of 6. The
    // 0.3 limit above refuses corners that would move more than about 3.3 d.
    out.push_back(p + bis * (d / c));
  }
  // An inset that turned over is no inset.
  if (area(out) * area(ring) <= 0 || std::abs(area(out)) > std::abs(area(ring))) return {};
  return out;
}

namespace {

template <class Inside, class Cut>
Ring clipAgainst(const Ring& in, Inside isInside, Cut cut) {
  Ring out;
  if (in.empty()) return out;
  // Starting from the last point tests the closing edge too. A cut is pushed before the point that
  // follows it, which keeps the ring in order.
  Pt prev = in.back();
  bool prevIn = isInside(prev);
  for (Pt p : in) {
    const bool pin = isInside(p);
    if (pin != prevIn) out.push_back(cut(prev, p));
    if (pin) out.push_back(p);
    prev = p, prevIn = pin;
  }
  return out;
}

// Called only when a and b lie on different sides of the bound, so the divisor is not zero. The
// bound itself is stored as the coordinate, free of rounding.
Pt atX(Pt a, Pt b, double x) { return {x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; }
Pt atY(Pt a, Pt b, double y) { return {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; }

}  // namespace

Ring clipRing(const Ring& ring, const Box& box) {
  Ring r = clipAgainst(
      ring, [&](Pt p) { return p.x >= box.west; }, [&](Pt a, Pt b) { return atX(a, b, box.west); });
  r = clipAgainst(
      r, [&](Pt p) { return p.x <= box.east; }, [&](Pt a, Pt b) { return atX(a, b, box.east); });
  r = clipAgainst(
      r, [&](Pt p) { return p.y >= box.south; }, [&](Pt a, Pt b) { return atY(a, b, box.south); });
  r = clipAgainst(
      r, [&](Pt p) { return p.y <= box.north; }, [&](Pt a, Pt b) { return atY(a, b, box.north); });
  // Slivers without real area count as nothing left.
  if (r.size() < 3 || std::abs(area(r)) < 1e-9) return {};
  return r;
}

std::vector<Line> clipLine(const Line& line, const Box& box) {
  std::vector<Line> out;
  Line current;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Pt a = line[i - 1], b = line[i];
    double t0 = 0, t1 = 1;
    const Pt d = b - a;
    bool visible = true;
    // Each side of the box is the condition p * t <= q. Negative p means the segment is entering
    // and can raise t0; positive p means it is leaving and can lower t1. From x = -10 to 10
    // against a box from 0 to 5, t runs from 0.5 to 0.75.
    const auto edge = [&](double p, double q) {
      if (p == 0) {
        if (q < 0) visible = false;
        return;
      }
      const double r = q / p;
      if (p < 0) {
        if (r > t1)
          visible = false;
        else if (r > t0)
          t0 = r;
      } else {
        if (r < t0)
          visible = false;
        else if (r < t1)
          t1 = r;
      }
    };
    edge(-d.x, a.x - box.west);
    edge(d.x, box.east - a.x);
    edge(-d.y, a.y - box.south);
    edge(d.y, box.north - a.y);
    if (!visible) {
      if (current.size() >= 2) out.push_back(std::move(current));
      current.clear();
      continue;
    }
    const Pt p0 = a + d * t0, p1 = a + d * t1;
    // A segment that starts exactly where the current piece ends extends it; otherwise that piece
    // is finished and a new one begins.
    if (current.empty() || !(current.back() == p0)) {
      if (current.size() >= 2) out.push_back(std::move(current));
      current = {p0};
    }
    current.push_back(p1);
    // The line left the box within this segment, so the piece ends here.
    if (t1 < 1) {
      if (current.size() >= 2) out.push_back(std::move(current));
      current.clear();
    }
  }
  if (current.size() >= 2) out.push_back(std::move(current));
  return out;
}

std::optional<Crossing> crossing(Pt a0, Pt a1, Pt b0, Pt b1) {
  const Pt r = a1 - a0, s = b1 - b0;
  const double den = cross(r, s);
  // Parallel segments, including overlapping ones and those of zero length, report no crossing.
  // Touching at an end does count, as t and u may be 0 or 1. For (0,0)-(10,0) and (4,-2)-(4,6),
  // den is 80, t = 32/80 = 0.4 and u = 20/80 = 0.25.
  if (std::abs(den) < 1e-12) return std::nullopt;
  const double t = cross(b0 - a0, s) / den;
  const double u = cross(b0 - a0, r) / den;
  if (t < 0 || t > 1 || u < 0 || u > 1) return std::nullopt;
  return Crossing{a0 + r * t, t, u};
}

}  // namespace discbuilder::stations
