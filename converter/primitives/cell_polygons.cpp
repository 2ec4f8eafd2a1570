#include <algorithm>
#include <memory>

#include "primitives/cell_geometry.h"
#include "primitives/outline_primitives.h"
#include "primitives/primitive_pools.h"
#include "tulbase/clip.h"

namespace tilewright {

namespace {

using Point = tul::point2<int>;

constexpr std::size_t kMaxRecordPoints = PointList::kMaxPoints;
// Clip output of small polygons stays on the stack.
constexpr unsigned kStackPoints = 64;
// A cell is at most 256 positions wide: halving it this often reaches single positions.
constexpr int kMaxQuadrantDepth = 24;

struct Target {
  tul::rect<int> cell;
  std::uint16_t layer;
  std::uint16_t displayMask;
  std::vector<PrimitivePtr>& out;
};

// Clip output: on the stack up to kStackPoints, else on the heap.
class ClipBuffer {
 public:
  explicit ClipBuffer(unsigned capacity) { reserve(capacity); }
  void reserve(unsigned capacity) {
    capacity_ = std::max(capacity, kStackPoints);
    if (capacity_ > kStackPoints) {
      heapPoints_ = std::make_unique<Point[]>(capacity_);
      heapVisible_ = std::make_unique<bool[]>(capacity_);
    }
  }
  unsigned capacity() const { return capacity_; }
  Point* points() { return heapPoints_ ? heapPoints_.get() : stackPoints_; }
  bool* visible() { return heapVisible_ ? heapVisible_.get() : stackVisible_; }

 private:
  unsigned capacity_ = 0;
  Point stackPoints_[kStackPoints];
  bool stackVisible_[kStackPoints];
  std::unique_ptr<Point[]> heapPoints_;
  std::unique_ptr<bool[]> heapVisible_;
};

// Two flags per input point cover a clip by one rectangle in most cases; zig-zag outlines can
// give more, and the clip then says how many points it needs.
bool clipRing(tul::rect<int> const& r, unsigned n, Point const* points, bool const* visible,
              ClipBuffer& buffer, unsigned& outCount) {
  outCount = 0;
  if (tul::clip_hidepolygon_by_rect(r, n, points, visible, outCount, buffer.points(), buffer.visible(),
                                    buffer.capacity())) {
    return true;
  }
  if (outCount <= buffer.capacity()) return false;
  buffer.reserve(outCount);
  return tul::clip_hidepolygon_by_rect(r, n, points, visible, outCount, buffer.points(), buffer.visible(),
                                       buffer.capacity());
}

template <class T, class... Args>
void emit(Target& target, Args&&... args) {
  T* primitive = createPooled<T>(target.layer, target.displayMask, std::forward<Args>(args)...);
  if (!primitive) return;  // the pool is exhausted: this polygon is left out
  PrimitivePtr owned(primitive);
  target.out.push_back(std::move(owned));
}

struct Run {
  unsigned first, last;
};

// A ring of fewer than 256 points as one record; its lists stay on the stack.
void emitRing(Target& target, unsigned n, Point const* points, bool const* visible) {
  CellPoint cell[kMaxRecordPoints];
  std::uint8_t hiddenNumbers[kMaxRecordPoints];
  Run runs[kMaxRecordPoints];
  std::size_t hiddenCount = 0, runCount = 0;
  for (unsigned i = 0; i < n; ++i) {
    cell[i] = {static_cast<std::uint8_t>(std::clamp(points[i].x - target.cell.x0, 0, 255)),
               static_cast<std::uint8_t>(std::clamp(points[i].y - target.cell.y0, 0, 255))};
    if (visible[i]) continue;
    hiddenNumbers[hiddenCount++] = static_cast<std::uint8_t>(i + 1);
    if (runCount && runs[runCount - 1].last + 1 == i) {
      runs[runCount - 1].last = i;
    } else {
      runs[runCount++] = {i, i};
    }
  }

  if (runCount == 0) {
    emit<KDF2Polygon>(target, cell, std::size_t{n});
  } else if (hiddenCount == n) {
    emit<KDF2SplitPolygon>(target, cell, std::size_t{n}, std::uint8_t{1});
  } else if (runCount == 1 || (runCount == 2 && runs[0].first == 0 && runs[1].last == n - 1)) {
    // One hidden run, possibly wrapping round the end: start at the first visible point.
    unsigned zero = (runs[0].last + 1) % n;
    unsigned k = (runs[runCount - 1].first + n - zero) % n + 1;
    std::rotate(cell, cell + zero, cell + n);
    emit<KDF2SplitPolygon>(target, cell, std::size_t{n}, static_cast<std::uint8_t>(k));
  } else {
    emit<KDF2EdgePolygon>(target, cell, std::size_t{n}, hiddenNumbers, hiddenCount);
  }
}

void clipAndEmit(Target& target, tul::rect<int> const& r, unsigned n, Point const* points,
                 bool const* visible, int depth) {
  ClipBuffer buffer(std::max(2 * n, kStackPoints));
  unsigned count = 0;
  if (!clipRing(r, n, points, visible, buffer, count)) return;
  Point const* clipped = buffer.points();
  if (count <= kMaxRecordPoints) {
    emitRing(target, count, clipped, buffer.visible());  // count fits the ring's stack lists
    return;
  }

  tul::rect<int> box{clipped[0].x, clipped[0].y, clipped[0].x, clipped[0].y};
  for (unsigned i = 1; i < count; ++i) {
    box.x0 = std::min(box.x0, clipped[i].x);
    box.y0 = std::min(box.y0, clipped[i].y);
    box.x1 = std::max(box.x1, clipped[i].x);
    box.y1 = std::max(box.y1, clipped[i].y);
  }
  int midX = box.x0 + (box.x1 - box.x0) / 2;
  int midY = box.y0 + (box.y1 - box.y0) / 2;
  tul::rect<int> const quadrants[4] = {{box.x0, box.y0, midX, midY},
                                       {midX, box.y0, box.x1, midY},
                                       {midX, midY, box.x1, box.y1},
                                       {box.x0, midY, midX, box.y1}};
  for (tul::rect<int> const& quadrant : quadrants) {
    // An outline that winds over the same few positions again and again cannot be made
    // smaller by dividing; such a part is left out rather than divided for ever.
    if (quadrant == box || depth >= kMaxQuadrantDepth) continue;
    clipAndEmit(target, quadrant, count, clipped, buffer.visible(), depth + 1);
  }
}

}  // namespace

bool MakeCellPolygons(tul::rect<int> const& cellRect, std::uint16_t layer, std::uint16_t displayMask,
                      tul::point2<int> const* points, bool const* edgeVisible, std::size_t count,
                      std::vector<PrimitivePtr>& out) {
  if (points && edgeVisible && count >= 3 && count <= 0xFFFFFFFFu / 2) {
    Target target{cellRect, layer, displayMask, out};
    clipAndEmit(target, cellRect, static_cast<unsigned>(count), points, edgeVisible, 0);
  }
  return !out.empty();
}

}  // namespace tilewright
