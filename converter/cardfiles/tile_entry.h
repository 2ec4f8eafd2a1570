#pragma once

#include <cstdint>

namespace tilewright {

// A handheld tile of one level: pending in a run, or found on the card (wanted = present).
struct TileEntry {
  std::int16_t level = 0;
  std::uint8_t wanted = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t existingSize = 0;  // bytes on the card rounded up to clusters, 0 = absent
  std::int16_t sheetCode = -1;    // disc map sheet the tile is made from, -1 = none

  bool operator==(const TileEntry&) const = default;
};

}  // namespace tilewright
