#pragma once
// Converts the units of one disc map sheet into the primitives of a tile: background lines and
// faces first, then texts, marks and named facilities, each through the level's layer table.
#include <cstdint>
#include <functional>

namespace tilewright {

class CategoryCodeMap;
class DiscContext;
class KDF2TileBuilder;
class LevelRule;
class SymbolIconTable;

// Handheld layers that marks of some codes go to whatever the layer table says, and whose
// texts are attached to the mark before them.
inline constexpr int kRoadMarkLayer = 124;
inline constexpr int kRouteMarkLayer = 101;
inline constexpr int kFacilityLayer = 100;

// The factor by which a text's offset from its anchor is scaled: 240 / (text scale x sheet
// height in degrees) / divisor, 1 when that has no finite value.
double TextOffsetFactor(double textScale, double sheetHeight, int divisor);

// Fills `builder` (whose grid is set) from the sheet with index `sheet`. A sheet without a
// data block gives nothing. Disc errors pass on as the disc layer's exceptions. `afterUnit`
// runs after each unit of each pass; what it throws ends the conversion there (a worker's
// cancellation point: a sheet of many units stops within one unit).
void ConvertMesh(DiscContext& disc, const LevelRule& level, KDF2TileBuilder& builder, std::uint16_t sheet,
                 SymbolIconTable& icons, const CategoryCodeMap& categories,
                 const std::function<void()>& afterUnit = {});

}  // namespace tilewright
