#pragma once
// One unit of a sheet: 5 unread bytes, the directory count and 6-byte entries {layer number,
// kind, offset from the unit's first byte, size}, then the layers' data. A unit may carry a
// detail directory (a kind-9 layer listing its own layers, used for the detail view sets) and
// an extension: a kind-254 entry whose offset E is the unit's size, after which the entries
// count their offsets from E; their data follows the unit on the disc, outside its entry's size.
// Only kinds 3, 5, 6, 7, 11 and 13 are read behind an extension.

#include <cstdint>
#include <vector>

#include "testing/discbuilder/layer_writers.h"

namespace discbuilder {

struct UnitSpec {
  std::vector<LayerSpec> layers;
  // Non-empty: a kind-9 entry (layer number detailLayerNumber) after the ordinary layers.
  std::vector<LayerSpec> detailLayers;
  std::uint8_t detailLayerNumber = 0;
  std::vector<LayerSpec> extensionLayers;
};

struct EncodedUnit {
  std::vector<std::uint8_t> bytes;      // the unit itself: its entry's size
  std::vector<std::uint8_t> extension;  // what follows it on the disc (the extension layers)
};

// Throws std::invalid_argument for a unit that does not fit the 16-bit offsets.
EncodedUnit encodeUnit(const UnitSpec& unit);

}  // namespace discbuilder
