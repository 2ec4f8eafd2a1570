/*
 * Collects map features into a grid of cells and writes the grid as one tile file. Each added
 * feature is converted at once from source to tile units, then cut or assigned to cells, which own
 * the resulting primitives. SetGrid must therefore come first, then SetSourceRect, which needs the
 * grid's size, and then the features; a later change of scale or quantum does not move what is
 * already placed. Writing measures every cell before it emits the header, the cell index and the
 * records, all in the same row-by-row order.
 */
#include "tiles/kdf2_tile_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cardfiles/kdf2_exception.h"
#include "primitives/cell_geometry.h"
#include "primitives/point_primitives.h"
#include "primitives/primitive_group.h"
#include "primitives/primitive_pools.h"

namespace tilewright {

namespace {

using Point = tul::point2<int>;

// Far outside every cell, yet safe to subtract and multiply in 64 bits.
constexpr double kCoordinateLimit = 1 << 30;

// Converting a double outside the range of int is undefined, so the value is clamped first. NaN is
// caught before that, since it is the one value unequal to itself. The cast drops the fraction, so
// 0.5 and -0.5 both become 0.
int truncateToInt(double value) {
  if (!(value == value)) return 0;
  return static_cast<int>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

// Borders count as part of both rectangles, so a shape that only touches x = 255 is offered to the
// cells on either side.
bool meets(const tul::rect<int>& r, const tul::rect<int>& box) {
  return r.x0 <= box.x1 && box.x0 <= r.x1 && r.y0 <= box.y1 && box.y0 <= r.y1;
}

// Needs at least one point, because the box starts from points[0]. Both callers return earlier
// when fewer than two points are left.
tul::rect<int> boundingBox(const std::vector<Point>& points) {
  tul::rect<int> box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points) {
    box.x0 = std::min(box.x0, p.x);
    box.y0 = std::min(box.y0, p.y);
    box.x1 = std::max(box.x1, p.x);
    box.y1 = std::max(box.y1, p.y);
  }
  return box;
}

// b lies on the segment a-c strictly between its ends, so it adds nothing to the line.
bool liesBetween(Point a, Point b, Point c) {
  const std::int64_t abx = b.x - a.x, aby = b.y - a.y, bcx = c.x - b.x, bcy = c.y - b.y;
  // The first product test is zero when the three points are in line, the second positive when the
  // direction is kept. For (0,0), (10,10), (20,20) they give 0 and 200, so the middle point can
  // go. For (20,20), (20,50), (20,30) the second gives -600: the line turns back, and dropping the
  // point would shorten it.
  return abx * bcy - aby * bcx == 0 && abx * bcx + aby * bcy > 0;
}

// Keeps the low 16 bits and discards the rest without an error, so -1 becomes 0xFFFF.
std::uint16_t low16(int value) { return static_cast<std::uint16_t>(value); }

}  // namespace

// --- cells --------------------------------------------------------------------------------

std::uint32_t KDF2TileCell::recordSize() const {
  // Summed in 64 bits so that the total cannot wrap around below the limit before it is compared.
  std::uint64_t groups = 0;
  for (const KDF2PrimitiveGroup* group : primitives.groups()) groups += group->size();
  if (groups > KDF2TileBuilder::kMaxCellGroupBytes) throw KDF2Exception{5, 0};
  return static_cast<std::uint32_t>(4 + groups);
}

// Writes 4 bytes and then the groups, which must stay in step with the 4 + groups of recordSize,
// as the index offsets are built from that. The size limit is not checked here; the builder calls
// recordSize for every cell beforehand.
void KDF2TileCell::serialise(CardOutput& out) const {
  out.Put8(static_cast<unsigned>(column));
  out.Put8(static_cast<unsigned>(row));
  out.Put16(static_cast<unsigned>(primitives.groups().size()));
  for (const KDF2PrimitiveGroup* group : primitives.groups()) group->serialise(out);
}

// --- grid and transformation --------------------------------------------------------------

void KDF2TileBuilder::SetGrid(int cols, int rows) {
  // Checked before anything is changed, so a refused grid leaves the previous cells and their
  // contents in place.
  if (cols < 1 || rows < 1 || cols > kMaxGridSide || rows > kMaxGridSide) throw KDF2Exception{3, 1};
  cells_.clear();
  cols_ = cols;
  rows_ = rows;
  cells_.reserve(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  // Row by row, so a cell's index is row * cols + column. The index entries, the bitmap and the
  // records in the file all rely on this order.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      auto cell = std::make_unique<KDF2TileCell>();
      cell->column = c;
      cell->row = r;
      // Neighbours share their border: column 0 covers 0 to 255 and column 1 covers 255 to 510.
      cell->rect = {c * kCellUnits, r * kCellUnits, c * kCellUnits + kCellUnits, r * kCellUnits + kCellUnits};
      cells_.push_back(std::move(cell));
    }
  }
}

void KDF2TileBuilder::SetSourceRect(int x0, int y0, int x1, int y1) {
  x0_ = x0;
  y0_ = y0;
  x1_ = x1;
  y1_ = y1;
  // An empty source rectangle has no scale; it leaves every point at the origin rather than
  // dividing by zero.
  const double width = static_cast<double>(x1) - x0, height = static_cast<double>(y1) - y0;
  // Uses the current column count, so this has to be called again after SetGrid changes the grid.
  // With 8 columns and a width of 32768 the scale is 2040 / 32768, which puts 4096 at 255.
  sx_ = width == 0 ? 0.0 : cols_ * static_cast<double>(kCellUnits) / width;
  sy_ = height == 0 ? 0.0 : rows_ * static_cast<double>(kCellUnits) / height;
}

Point KDF2TileBuilder::Transform(Point p) const {
  const int x = truncateToInt((static_cast<double>(p.x) - x0_) * sx_);
  const int y = truncateToInt((static_cast<double>(p.y) - y0_) * sy_);
  // Integer division truncates toward zero, so with a quantum of 8 a value of 37 becomes 32 and
  // -37 becomes -32. SetQuantum replaces 0 by 1, which keeps this division defined.
  return {x / quantum_ * quantum_, y / quantum_ * quantum_};
}

// The first match in row-by-row order wins, so a point on a shared border goes to the left or
// upper cell. Only the last column can take the tile's right border. A point outside the grid
// gives null, and the callers then drop the feature.
KDF2TileCell* KDF2TileBuilder::cellContaining(Point p) const {
  for (const auto& cell : cells_) {
    const tul::rect<int>& r = cell->rect;
    if (r.x0 <= p.x && p.x <= r.x1 && r.y0 <= p.y && p.y <= r.y1) return cell.get();
  }
  return nullptr;
}

// --- lines and polygons -------------------------------------------------------------------

void KDF2TileBuilder::AddLine(int layer, int displayMask, std::size_t n, const Point* points) {
  if (!points) return;
  // A repeated point lifts the pen: the run ends before it and the next starts after it. Every
  // point is compared with the one before it, so a point repeated twice also cuts the point
  // after it loose.
  std::size_t start = 0;
  // The comparison uses source positions; points that coincide only after scaling do not lift the
  // pen. For A, B, B, C the repeat at i = 2 emits A-B and moves start to 3, where C is left alone
  // and is not drawn.
  for (std::size_t i = 1; i < n; ++i) {
    if (points[i] != points[i - 1]) continue;
    if (i >= start + 2) addLineRun(layer, displayMask, points + start, i - start);
    start = i + 1;
  }
  if (n >= start + 2) addLineRun(layer, displayMask, points + start, n - start);
}

void KDF2TileBuilder::addLineRun(int layer, int displayMask, const Point* points, std::size_t count) {
  std::vector<Point> run;
  run.reserve(count);
  // Points that scale onto their predecessor are skipped. The new point can make the one before it
  // redundant, and removing that can expose another, so the removal repeats until a real corner or
  // the start of the run remains.
  for (std::size_t i = 0; i < count; ++i) {
    const Point p = Transform(points[i]);
    if (!run.empty() && run.back() == p) continue;
    while (run.size() >= 2 && liesBetween(run[run.size() - 2], run.back(), p)) run.pop_back();
    run.push_back(p);
  }
  // A run that shrank to one position has no segment left to draw.
  if (run.size() < 2) return;
  const tul::rect<int> box = boundingBox(run);
  std::vector<PrimitivePtr> made;
  for (const auto& cell : cells_) {
    // A quick test that spares the cutting step for cells the line's bounding box does not reach.
    if (!meets(cell->rect, box)) continue;
    made.clear();
    MakeCellPolylines(cell->rect, low16(layer), low16(displayMask), run.data(), run.size(), made);
    // Ownership moves to the cell; the emptied pointers left in made are cleared before the next
    // cell.
    for (PrimitivePtr& primitive : made) cell->primitives.add(std::move(primitive));
  }
}

void KDF2TileBuilder::AddPolygon(int layer, int displayMask, std::size_t n, const Point* points) {
  if (!points || n < 2) return;
  std::vector<Point> ring;
  std::vector<bool> visible;
  std::size_t i = 0;
  // visible[k] belongs to the edge that leaves ring[k]. A point equal to its successor is stored
  // once with its edge hidden, and both copies are passed over. From (10,10), (100,10), (100,10),
  // (100,100), the edge leaving (10,10) is visible and the one leaving (100,10) is hidden.
  while (i + 1 < n) {
    ring.push_back(points[i]);
    if (points[i] == points[i + 1]) {
      visible.push_back(false);
      i += 2;
    } else {
      visible.push_back(true);
      i += 1;
    }
  }
  if (!visible.empty() && visible.back()) {
    ring.push_back(points[n - 1]);
    visible.push_back(true);
  }

  std::vector<Point> merged;
  std::vector<char> flags;
  // Scaling can make neighbouring points coincide, and merged and flags must shrink together to
  // keep one flag for each point.
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const Point p = Transform(ring[k]);
    if (!merged.empty() && merged.back() == p) {
      // The edge to p has no length: p takes over the flag of the edge leaving it.
      flags.back() = visible[k];
      continue;
    }
    merged.push_back(p);
    flags.push_back(visible[k]);
  }
  if (merged.size() < 2) return;
  // MakeCellPolygons is given a plain bool array, which the vector of char cannot supply directly.
  std::unique_ptr<bool[]> edgeVisible(new bool[flags.size()]);
  for (std::size_t k = 0; k < flags.size(); ++k) edgeVisible[k] = flags[k] != 0;

  const tul::rect<int> box = boundingBox(merged);
  std::vector<PrimitivePtr> made;
  for (const auto& cell : cells_) {
    if (!meets(cell->rect, box)) continue;
    made.clear();
    MakeCellPolygons(cell->rect, low16(layer), low16(displayMask), merged.data(), edgeVisible.get(),
                     merged.size(), made);
    for (PrimitivePtr& primitive : made) cell->primitives.add(std::move(primitive));
  }
}

// --- point primitives ---------------------------------------------------------------------

void KDF2TileBuilder::AddSymbol(int layer, int displayMask, Point position, std::uint16_t icon) {
  const Point p = Transform(position);
  KDF2TileCell* cell = cellContaining(p);
  if (!cell) return;
  // The cell includes both borders and is 255 units wide, so the offset is between 0 and 255 and
  // the cast loses nothing.
  const auto x = static_cast<std::uint8_t>(p.x - cell->rect.x0);
  const auto y = static_cast<std::uint8_t>(p.y - cell->rect.y0);
  cell->primitives.add(PrimitivePtr(createPooled<KDF2Symbol>(low16(layer), low16(displayMask), x, y, icon)));
}

void KDF2TileBuilder::AddNamedSymbol(int layer, int displayMask, Point position, std::uint16_t icon,
                                     std::uint16_t category, const char* nameBytes, std::size_t nameLength) {
  const Point p = Transform(position);
  KDF2TileCell* cell = cellContaining(p);
  if (!cell) return;
  const auto x = static_cast<std::uint8_t>(p.x - cell->rect.x0);
  const auto y = static_cast<std::uint8_t>(p.y - cell->rect.y0);
  // Without name bytes the given length is meaningless, so it is set to 0 together with the empty
  // string passed below.
  if (!nameBytes) nameLength = 0;
  cell->primitives.add(PrimitivePtr(createPooled<KDF2NamedSymbol>(
      low16(layer), low16(displayMask), x, y, icon, category, nameBytes ? nameBytes : "", nameLength)));
}

void KDF2TileBuilder::AddText(int layer, int displayMask, bool vertical, bool attached, Point position,
                              const char* textBytes, std::size_t textLength) {
  const Point p = Transform(position);
  KDF2TileCell* cell = cellContaining(p);
  if (!cell) return;
  const auto x = static_cast<std::uint8_t>(p.x - cell->rect.x0);
  const auto y = static_cast<std::uint8_t>(p.y - cell->rect.y0);
  // Done before the search for a line break, because memchr must not be given a null pointer even
  // when the length is 0.
  if (!textBytes) {
    textBytes = "";
    textLength = 0;
  }
  const std::uint16_t l = low16(layer), m = low16(displayMask);
  KDF2Primitive* made = nullptr;
  // Vertical is tested first, so vertical text becomes an angled text with angle 0 even when it
  // contains a line break. Only horizontal text is split by the presence of '\r'.
  if (vertical) {
    made = createPooled<KDF2AngledText>(l, m, x, y, textBytes, textLength, attached, true, 0, 0);
  } else if (std::memchr(textBytes, '\r', textLength) != nullptr) {
    made = createPooled<KDF2MultiLineText>(l, m, x, y, textBytes, textLength, attached);
  } else {
    made = createPooled<KDF2Text>(l, m, x, y, textBytes, textLength, attached);
  }
  cell->primitives.add(PrimitivePtr(made));
}

// --- the tile file ------------------------------------------------------------------------

std::uint32_t KDF2TileBuilder::indexEntriesAt() const {
  const std::uint32_t n = static_cast<std::uint32_t>(cells_.size());
  // Two bytes for the grid sides and one bit a cell, brought to a multiple of 4. For 64 cells this
  // is 4 * (97 / 32) = 12.
  return 4 * ((n + 33) / 32);
}

std::uint32_t KDF2TileBuilder::IndexSize() const {
  return indexEntriesAt() + 8 * static_cast<std::uint32_t>(cells_.size());
}

// The sum fits 32 bits even for the largest grid: 255 * 255 cells of at most 65004 bytes, with
// index and header, come to about 4.23 billion, below the 4.29 billion limit.
std::uint32_t KDF2TileBuilder::FileSize() const {
  std::uint32_t total = kHeaderBytes + IndexSize();
  for (const auto& cell : cells_) total += cell->recordSize();
  return total;
}

void KDF2TileBuilder::Serialise(CardOutput& out) const {
  // Every size is known before the first byte goes out, so a cell too large leaves no half
  // written file content behind.
  std::vector<std::uint32_t> sizes;
  sizes.reserve(cells_.size());
  std::uint32_t total = kHeaderBytes + IndexSize();
  for (const auto& cell : cells_) {
    // The sizes are kept because the index, written ahead of the records, needs all of them.
    sizes.push_back(cell->recordSize());
    total += sizes.back();
  }

  // The fields up to the constant after the total add up to the 52 bytes of kHeaderBytes. The
  // record offsets start from that number, so a field added here must change it too.
  out.PutBytes("KDF2", 4);
  out.Put16(static_cast<std::uint16_t>(version));
  out.Put8(kHeaderBytes);
  out.Put8(1);
  out.Put32(static_cast<std::uint32_t>(tileX_));
  out.Put32(static_cast<std::uint32_t>(tileY_));
  out.PutZeros(18);
  out.Put16(date);
  out.Put32(static_cast<std::uint32_t>(discValue1_));
  out.Put32(static_cast<std::uint32_t>(discValue2_));
  out.Put32(total);
  out.Put32(0x00010000);

  // Grids whose bitmap reaches the entries have their last bitmap bytes overwritten by them.
  std::vector<std::uint8_t> index(IndexSize(), 0);
  index[0] = static_cast<std::uint8_t>(cols_);
  index[1] = static_cast<std::uint8_t>(rows_);
  // Marks the cells that hold something, top bit first: cell 0 sets 0x80 in byte 2 and cell 9 sets
  // 0x40 in byte 3. Empty cells have no bit but still get an entry and a record of 4 bytes.
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (!cells_[i]->primitives.groups().empty())
      index[2 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  }
  // Offsets count from the start of the file. With 64 cells the first record is at 52 + 524 = 576,
  // and an empty cell moves the next one to 580.
  std::uint32_t at = kHeaderBytes + IndexSize();
  std::size_t entry = indexEntriesAt();
  for (std::size_t i = 0; i < cells_.size(); ++i, entry += 8) {
    const std::uint32_t values[2] = {at, sizes[i]};
    for (int v = 0; v < 2; ++v) {
      // Stores the most significant byte first, whatever the byte order of the machine.
      for (int b = 0; b < 4; ++b)
        index[entry + 4 * v + b] = static_cast<std::uint8_t>(values[v] >> (24 - 8 * b));
    }
    at += sizes[i];
  }
  out.PutBytes(index.data(), index.size());
  // The same order as the entries, since the offsets assume that each record directly follows the
  // one before it.
  for (const auto& cell : cells_) cell->serialise(out);
}

}  // namespace tilewright
