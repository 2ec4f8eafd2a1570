#include <algorithm>
#include <cmath>

#include "primitives/cell_geometry.h"
#include "primitives/outline_primitives.h"
#include "primitives/primitive_pools.h"

namespace tilewright {

namespace {

constexpr double kParallel = 2.220446049250313e-16;
constexpr int kLowX = 2, kHighX = 1, kLowY = 8, kHighY = 4;
// A segment settles within a few steps; floating-point noise must not keep it going for ever.
constexpr int kMaxClipSteps = 16;

struct DPoint {
  double x, y;
};

int regionCode(DPoint p, tul::rect<double> const& r) {
  int code = 0;
  if (p.x < r.x0) {
    code |= kLowX;
  } else if (p.x > r.x1) {
    code |= kHighX;
  }
  if (p.y < r.y0) {
    code |= kLowY;
  } else if (p.y > r.y1) {
    code |= kHighY;
  }
  return code;
}

// The point of the line p-q on the border that the code names; a later border overrides an
// earlier one. False for a border that the segment runs parallel to.
bool moveToBorders(int code, tul::rect<double> const& r, DPoint& p, DPoint q) {
  double dx = q.x - p.x;
  double dy = q.y - p.y;
  DPoint moved = p;
  if (code & (kLowX | kHighX)) {
    if (std::fabs(dx) < kParallel) return false;
    double x = (code & kLowX) ? r.x0 : r.x1;
    moved = {x, p.y + dy * (x - p.x) / dx};
  }
  if (code & (kLowY | kHighY)) {
    if (std::fabs(dy) < kParallel) return false;
    double y = (code & kLowY) ? r.y0 : r.y1;
    moved = {p.x + dx * (y - p.y) / dy, y};
  }
  p = moved;
  return true;
}

tul::point2<int> rounded(DPoint p) {
  return {static_cast<int>(std::round(p.x)), static_cast<int>(std::round(p.y))};
}

std::uint8_t cellByte(int value, int origin) {
  return static_cast<std::uint8_t>(std::clamp(value - origin, 0, 255));
}

using Piece = std::vector<CellPoint>;

}  // namespace

bool clipCellSegment(tul::rect<int> const& cell, tul::point2<int> a, tul::point2<int> b,
                     tul::point2<int>& outA, tul::point2<int>& outB) {
  tul::rect<double> r{double(cell.x0), double(cell.y0), double(cell.x1), double(cell.y1)};
  DPoint p{double(a.x), double(a.y)};
  DPoint q{double(b.x), double(b.y)};
  int codeP = regionCode(p, r);
  int codeQ = regionCode(q, r);
  for (int step = 0; codeP || codeQ; ++step) {
    if ((codeP & codeQ) || step == kMaxClipSteps) return false;
    if (codeP) {
      if (!moveToBorders(codeP, r, p, q)) return false;
      codeP = regionCode(p, r);
    } else {
      if (!moveToBorders(codeQ, r, q, p)) return false;
      codeQ = regionCode(q, r);
    }
  }
  outA = rounded(p);
  outB = rounded(q);
  return true;
}

bool MakeCellPolylines(tul::rect<int> const& cellRect, std::uint16_t layer, std::uint16_t displayMask,
                       tul::point2<int> const* points, std::size_t count, std::vector<PrimitivePtr>& out) {
  std::vector<Piece> pieces;
  Piece current;
  tul::point2<int> lastEnd{};
  auto relative = [&](tul::point2<int> p) {
    return CellPoint{cellByte(p.x, cellRect.x0), cellByte(p.y, cellRect.y0)};
  };
  auto finish = [&] {
    if (current.empty()) return;
    current.push_back(relative(lastEnd));
    pieces.push_back(std::move(current));
    current.clear();
  };

  for (std::size_t i = 1; points && i < count; ++i) {
    // A repeated point draws nothing and does not break the line.
    if (points[i - 1] == points[i]) continue;
    tul::point2<int> start, end;
    // A segment that only touches the cell clips to a single point: nothing to draw.
    if (!clipCellSegment(cellRect, points[i - 1], points[i], start, end) || start == end) {
      finish();
      continue;
    }
    current.push_back(relative(start));
    lastEnd = end;
    if (!(end == points[i])) finish();  // the line leaves the cell here
  }
  finish();

  // A record holds at most 255 points: split off heads of 255 points, each sharing its last
  // point with the rest, and place them after every other piece.
  std::vector<Piece> splitOff;
  for (Piece& piece : pieces) {
    while (piece.size() > PointList::kMaxPoints) {
      splitOff.emplace_back(piece.begin(), piece.begin() + PointList::kMaxPoints);
      piece.erase(piece.begin(), piece.begin() + PointList::kMaxPoints - 1);
    }
  }
  for (Piece& piece : splitOff) pieces.push_back(std::move(piece));

  for (Piece const& piece : pieces) {
    if (piece.size() < 2) continue;
    KDF2Polyline* line = createPooled<KDF2Polyline>(layer, displayMask, piece.data(), piece.size());
    if (!line) continue;  // the pool is exhausted: this piece is left out
    PrimitivePtr owned(line);
    out.push_back(std::move(owned));
  }
  return !out.empty();
}

}  // namespace tilewright
