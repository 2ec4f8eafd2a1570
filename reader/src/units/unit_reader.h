#pragma once
// The unit reader: turns the layers of one unit into the record lists of its cached unit, and
// keeps the unit's option-layer state (which requested layers it still lacks).

#include <cstdint>
#include <optional>
#include <vector>

#include "terrava/byte_stream.h"
#include "terrava/dpat.h"
#include "terrava/level_table.h"
#include "units/unit_records.h"

namespace terrava::detail {

struct MapWindowEntry;

// What a read needs of the window that asks for it.
struct UnitReadContext {
  const std::uint8_t* selection = nullptr;  // one byte per layer number, null: no selection
  std::uint8_t layerCount = 0;
  TerravaViewSet viewSet = 10;
  bool hasImageContext = false;
  const TerravaDPAT2ColourSet* colourTable = nullptr;
  std::uint16_t paletteBase = 0;
  bool roadLinks = false;  // route units or road links asked for

  static UnitReadContext of(const MapWindowEntry& window);
  bool hasSelection() const { return selection != nullptr; }
};

using LayerRequest = std::optional<std::vector<std::uint8_t>>;

// Reads the unit whose first byte is at unitOffset from the stream's base; the caller has loaded
// it with seekg(group address, unitOffset, unit size) and set the unit conversion. Layers behind
// an extension entry, and any layer that does not lie in the loaded bytes, are loaded on their
// own. Offsets, counts and sizes that leave their layer or the unit throw 1049.
void readUnit(CachedUnit& unit, TerravaObjectByteStream& stream, std::uint32_t unitOffset,
              LayerRequest request, const UnitReadContext& context, int textShift);

// The option layers a window's selection asks for that the unit holds on the disc but has not
// loaded (Part of the reload test): `needed` tells whether the unit must be read again.
struct PendingLayers {
  bool needed = false;
  LayerRequest mask;
};
PendingLayers pendingLayersFor(const CachedUnit& unit, const UnitReadContext& context);

// The reload test: pending layers, no main records or frames at all, or road links asked for
// and none read.
bool needsReload(const CachedUnit& unit, const UnitReadContext& context, const PendingLayers& pending);

}  // namespace terrava::detail
