/*
 * Turns a position in a sheet's normalised square into a four-digit quadtree code and tests a
 * code's rectangle against limits. Each digit takes four bits, the largest quadrant first: 1 is
 * north-west, 2 north-east, 3 south-east and 4 south-west. The tests go back from code to edges
 * through NormalRect.
 */
#include "terrava/unit_code.h"

#include <algorithm>

#include "terrava/byte_stream.h"

namespace {

constexpr std::uint16_t kCell = 2048;  // normalised coordinates form a 16 x 16 grid of cells

std::uint16_t lessEdge(std::uint16_t low, std::uint16_t v) {
  if (v == 0) return 0;
  if (v < kCell) return low <= kCell;
  return low <= v;
}

}  // namespace

UnitCode::UnitCode(const NormalCoord& p) {
  // 32768 >> 11 is 16, so the far edge is drawn into cell 15. Cell (5, 10) gives the digits 1, 3,
  // 1, 3, hence 0x1313.
  unsigned gx = std::min(p.x >> 11, 15);
  unsigned gy = std::min(p.y >> 11, 15);
  unsigned result = 0;
  for (unsigned h : {7u, 3u, 1u}) {
    const bool east = gx > h;
    const bool north = gy > h;
    result = (result << 4) | (east ? (north ? 2 : 3) : (north ? 1 : 4));
    if (east) gx -= h + 1;
    if (north) gy -= h + 1;
  }
  result = (result << 4) | (gx != 0 ? (gy != 0 ? 2 : 3) : (gy != 0 ? 1 : 4));
  code = static_cast<std::uint16_t>(result);
}

void UnitCode::streamInFrom(TerravaObjectByteStream& stream) { stream >> code; }

bool UnitCode::greaterX(std::uint16_t x) const { return NormalRect(*this).east > x; }
bool UnitCode::greaterY(std::uint16_t y) const { return NormalRect(*this).north > y; }
bool UnitCode::lessX(std::uint16_t x) const { return lessEdge(NormalRect(*this).west, x); }
bool UnitCode::lessY(std::uint16_t y) const { return lessEdge(NormalRect(*this).south, y); }

// Compares each edge with the opposite edge of r, so a unit that only partly overlaps r passes
// too.
bool UnitCode::containedBy(const NormalRect& r) const {
  return greaterX(r.west) && greaterY(r.south) && lessX(r.east) && lessY(r.north);
}
