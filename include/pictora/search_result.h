#pragma once
// What a hit test at a window point found: the map's own objects (services, texts, lines and
// areas, filled by the map window) or an overlay object (filled by the object itself). The caller
// owns the record and hands it to the hit test.

#include <QRegion>
#include <array>
#include <cstdint>
#include <string>

#include "pictora/window_types.h"
#include "terrava/geometry.h"

namespace pictora {

struct SearchResult {
  enum Kind : std::int32_t { kNone = 0, kName = 1, kCodePair = 2, kMapObjectWithText = 4 };

  // The object's map position (services and texts).
  MapCoord position{};
  // Its window rectangle (services and texts; emptied by a line or area).
  Rect box{};
  // The window region of a line or area that was hit.
  QRegion region;
  // The name of the layer the object belongs to.
  std::string layerName;
  std::int32_t kind = kNone;
  // With kind 1: the layer, and the name (CP932 bytes, nameLength of them, not terminated).
  std::uint8_t layer = 0;
  std::uint8_t nameLength = 0;
  std::array<std::uint8_t, 256> name{};
  // With kind 2.
  std::uint16_t codeA = 0;
  std::uint16_t codeB = 0;
  // Filled by overlay objects for the views that show them: the object's type (a single bit),
  // an extra text and a number (metres for type 128).
  std::int32_t type = 0;
  std::string extraText;
  std::int32_t number = 0;
};

}  // namespace pictora
