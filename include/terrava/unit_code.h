#pragma once
// The position of a sub-unit in a map unit's quad tree: four 4-bit digits from the top nibble,
// 1 north-west, 2 north-east, 3 south-east, 4 south-west, 0 not subdivided further.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/terrava_object.h"

// The rectangle, in normalised units (0..32768 a side), of the sub-unit a code names: each digit
// from the top takes that quarter of the rectangle before it. A digit outside 1..4 takes no
// quarter; where the code's reader takes a 0 as the end of the code (zeroEndsCode), the digits
// after it are not looked at either.
struct UnitCodeRect {
  std::int32_t west = 0, south = 0, east = 32768, north = 32768;
};

constexpr UnitCodeRect unitCodeRect(std::uint16_t code, bool zeroEndsCode = false) {
  UnitCodeRect r;
  std::int32_t half = 16384;
  for (int shift = 12; shift >= 0; shift -= 4, half /= 2) {
    const int digit = (code >> shift) & 15;
    if (digit == 0 && zeroEndsCode) break;
    if (digit == 1 || digit == 4) r.east -= half;
    if (digit == 2 || digit == 3) r.west += half;
    if (digit == 1 || digit == 2) r.south += half;
    if (digit == 3 || digit == 4) r.north -= half;
  }
  return r;
}

class TERRAVA_EXPORT UnitCode : public TerravaObject {
 public:
  UnitCode() = default;
  explicit UnitCode(std::uint16_t c) : code(c) {}
  explicit UnitCode(const NormalCoord& p);
  UnitCode(const UnitCode&) = default;
  UnitCode& operator=(const UnitCode&) = default;

  void streamInFrom(TerravaObjectByteStream& stream) override;

  bool greater(const NormalCoord& p) const { return greaterX(p.x) && greaterY(p.y); }
  bool less(const NormalCoord& p) const { return lessX(p.x) && lessY(p.y); }
  bool containedBy(const NormalRect& r) const;
  bool greaterX(std::uint16_t x) const;
  bool lessX(std::uint16_t x) const;
  bool greaterY(std::uint16_t y) const;
  bool lessY(std::uint16_t y) const;

  std::uint16_t code = 0;
};
