#pragma once
// Bounded big-endian reads over the bytes of one layer of a unit. A layer's offsets, counts and
// sizes come from the disc: every read is checked against the layer's bytes and a violation is
// 1049 "Inconsistent Terrava data found", never a read outside what was loaded.

#include <cstdint>
#include <span>

#include "terrava/geometry.h"
#include "terrava/terrava_exception.h"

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

[[noreturn]] inline void inconsistentUnit(const char* what) {
  throw TerravaException(TerravaError::InconsistentData, what);
}

class LayerBytes {
 public:
  explicit LayerBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }

  // The n bytes at offset; 1049 when they do not lie in the layer.
  const std::uint8_t* at(std::size_t offset, std::size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset) inconsistentUnit("unit layer");
    return bytes_.data() + offset;
  }
  std::uint8_t u8(std::size_t offset) const { return *at(offset, 1); }
  std::uint16_t u16(std::size_t offset) const {
    const std::uint8_t* p = at(offset, 2);
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
  std::uint32_t u32(std::size_t offset) const {
    const std::uint8_t* p = at(offset, 4);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
  // A sub-range of the layer, itself checked.
  LayerBytes sub(std::size_t offset, std::size_t n) const { return LayerBytes({at(offset, n), n}); }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace terrava::detail
