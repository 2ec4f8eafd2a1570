#pragma once
// The position of a sub-unit in a map unit's quad tree: four 4-bit digits from the top nibble,
// 1 north-west, 2 north-east, 3 south-east, 4 south-west, 0 not subdivided further.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/terrava_object.h"

class TERRAVA_API UnitCode : public TerravaObject {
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
