#pragma once
// Bounded big-endian reads over the bytes of one layer of a unit. A layer's offsets, counts and
// sizes come from the disc: every read is checked against the layer's bytes and a violation is
// 1049 "Inconsistent Terrava data found", never a read outside what was loaded.

#include <cstdint>
#include <span>

#include "disc/section_reader.h"
#include "terrava/geometry.h"

namespace terrava::detail {

// The stream's unit conversion at the time the unit is read.
struct UnitConversion {
  std::int32_t originX = 0;
  std::int32_t originY = 0;
  double scaleX = 0.0;
  double scaleY = 0.0;

  static std::int32_t trunc(double v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v)));
  }
  static std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }
  MapCoord point(std::uint16_t x, std::uint16_t y) const {
    return {add(originX, trunc(x * scaleX)), add(originY, trunc(y * scaleY))};
  }
};

[[noreturn]] inline void inconsistentUnit(const char* what) { InconsistentData{what}(); }

// The bytes of a layer (or of a whole unit or sheet block) under the cursor.
using LayerBytes = SectionReader;
inline LayerBytes layerBytes(std::span<const std::uint8_t> bytes) {
  return LayerBytes(bytes, {"unit layer"});
}

}  // namespace terrava::detail
