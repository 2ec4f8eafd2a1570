#include "start_position_on_card.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lmp_map_dat.h"
#include "platform/file_system.h"
#include "tilewright/tilewright.h"

namespace orlique {
namespace {

constexpr double kUnitsPerDegree = 4294967296.0 / 360.0;
constexpr double kStoredPerDegree = 3'600'000.0;  // thousandths of an arc-second

// The levels a write takes its start position from.
constexpr std::int16_t kStartLevels = 2;

// The map position the file names. The file keeps magnitudes only, and the handheld reads them
// as east and north, so they are taken that way here too.
MapRectangle pointOf(const LMPMapDat& start) {
  MapRectangle point;
  point.centerX = static_cast<std::int32_t>(start.longitude / kStoredPerDegree * kUnitsPerDegree);
  point.centerY = static_cast<std::int32_t>(start.latitude / kStoredPerDegree * kUnitsPerDegree);
  return point;
}

std::int16_t startLevels(KDF2MapManager& converter) {
  const int top = converter.GetMaxKDF2Level();
  return static_cast<std::int16_t>(top + 1 < kStartLevels ? top + 1 : kStartLevels);
}

bool liesInACardTile(KDF2MapManager& converter, const LMPMapDat& start) {
  const MapRectangle point = pointOf(start);
  for (std::int16_t level = 0; level < startLevels(converter); ++level) {
    std::vector<KDF2Mesh> tiles;
    converter.GetKDF2MeshesInRect(point, level, tiles);
    if (!tiles.empty()) return true;
  }
  return false;
}

// A tile the card holds, level 0 before level 1.
std::optional<std::pair<MapRectangle, std::int16_t>> aCardTile(KDF2MapManager& converter) {
  // Two halves of the world: a rectangle's extent must stay below 180 degrees.
  constexpr std::int32_t kHalf = 0x7FFFFFFF;
  const MapRectangle halves[] = {{1 << 30, 0, kHalf, kHalf}, {-(1 << 30), 0, kHalf, kHalf}};
  for (std::int16_t level = 0; level < startLevels(converter); ++level) {
    for (const MapRectangle& half : halves) {
      std::vector<KDF2Mesh> tiles;
      converter.GetKDF2MeshesInRect(half, level, tiles);
      if (!tiles.empty()) return std::make_pair(tiles.front().rect, level);
    }
  }
  return std::nullopt;
}

}  // namespace

void KeepStartPositionOnCard(KDF2MapManager& converter, const std::filesystem::path& file) {
  LMPMapDat start;
  if (!start.Read(file) || liesInACardTile(converter, start)) return;
  if (const auto tile = aCardTile(converter)) {
    placeStart(start, tile->first, tile->second);
    if (!start.Write(file)) throw std::runtime_error("the start-position file cannot be written");
    return;
  }
  const std::shared_ptr<platform::FileSystem> files = platform::currentFileSystem();
  if (files->remove(file)) files->flushFolder(file.parent_path());
}

}  // namespace orlique
