#pragma once
// Decoders of the layer kinds of a unit, each over the bytes of one layer. Record lists are
// appended to as they are read, and their byte sizes added to `byteCount` on the way, so that a
// damaged layer leaves the records before the damage in the unit and counted.

#include <cstdint>
#include <vector>

#include "terrava/dpat.h"
#include "units/unit_bytes.h"
#include "units/unit_records.h"

namespace terrava::detail {

// Symbol records up to the layer's two-byte end mark; character offsets shifted right by
// textShift.
void decodeSymbols(const LayerBytes& layer, const UnitConversion& conv, int textShift,
                   std::vector<TerravaSymbolRecord>& out, std::uint64_t& byteCount);
void decodeBackgrounds(const LayerBytes& layer, const UnitConversion& conv,
                       std::vector<TerravaBackgroundRecord>& out, std::uint64_t& byteCount);

TerravaServiceLayer decodeServiceLayer(const LayerBytes& layer, const UnitConversion& conv,
                                       std::uint8_t number);
std::uint32_t serviceLayerBytes(const TerravaServiceLayer& layer);

TerravaInformationTable decodeInformationTable(const LayerBytes& layer, std::uint8_t number);
TerravaExtInformationTable decodeExtInformationTable(const LayerBytes& layer, std::uint8_t number);

// The serial number of a link id within its rank.
std::uint32_t linkSerial(std::uint32_t linkId);
TerravaRoadLinkBlock decodeRoadLinkBlock(const LayerBytes& layer, const UnitConversion& conv,
                                         std::uint8_t number, std::uint8_t backgroundLayer);

// A unit's image frames lie on a grid of this many pixels across and up.
inline constexpr std::uint32_t kImageColumns = 360;
inline constexpr std::uint32_t kImageRows = 240;

// How the frames' 16 colours are chosen: a colour table gives direct colours, none gives
// palette indexes from paletteBase.
struct ImageColours {
  const TerravaDPAT2ColourSet* table = nullptr;
  std::uint16_t paletteBase = 0;
};
void decodeImageLayer(const LayerBytes& layer, const UnitConversion& conv, const ImageColours& colours,
                      std::vector<ImageFrame>& out, std::uint64_t& byteCount);
// Run-length pixels into a frame's bits, at most width x height of them.
void decodeImagePixels(const LayerBytes& data, ImageFrame& frame);

}  // namespace terrava::detail
