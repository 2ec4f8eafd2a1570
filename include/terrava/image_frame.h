#pragma once
// A colour-table image frame of a map unit, as the image layer read hands it to its caller.

#include <array>
#include <cstdint>
#include <vector>

#include "terrava/geometry.h"

// A colour-table image frame: a 4-bit top-down bitmap of width x height pixels, rows packed with
// no gap, two pixels a byte with the first in the high four bits.
struct ImageFrame {
  TerravaRect rect;
  std::uint16_t left = 0, top = 0;
  std::uint16_t width = 0, height = 0;
  // With a colour table: direct colours {red, green, blue}; without, palette index i is
  // colours[i][0] | colours[i][1] << 8.
  bool directColours = false;
  std::array<std::array<std::uint8_t, 3>, 16> colours{};
  std::vector<std::uint8_t> bits;

  std::uint32_t byteSize() const { return 32 + std::uint32_t{width} * height / 2; }
  std::uint8_t pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t i = y * width + x;
    return (i & 1) ? bits[i / 2] & 15 : bits[i / 2] >> 4;
  }
};
