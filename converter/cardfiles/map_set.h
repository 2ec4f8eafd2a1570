#pragma once
// MAPMNG.DAT: the map set of one card directory, with one tiling record per handheld level.
// Coordinates are milliarcseconds counted from 180 degrees west and 90 degrees south.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cardfiles/card_file_content.h"

namespace tilewright {

struct TileRectangle {
  double west = 0, south = 0, east = 0, north = 0;  // degrees
};

struct LevelTiling {
  static constexpr int kRecordSize = 52;

  std::string layerStyleName;  // at most 8 bytes, written with the extension "LAY"
  std::uint16_t originUnit = 4;
  std::uint16_t sizeUnit = 4;
  std::int32_t tileOriginX = 0;
  std::int32_t tileOriginY = 0;
  std::int32_t tileWidth = 0;
  std::int32_t tileHeight = 0;
  std::int32_t displayUpper = 0;
  std::int32_t displayLower = 0;

  // Needs lower < upper.
  bool SetDisplayBounds(std::int32_t lower, std::int32_t upper);
  // The tile holding a point in degrees; a zero tile size gives tile 0.
  std::pair<int, int> TileOfPoint(double longitude, double latitude) const;
  TileRectangle TileRect(int x, int y) const;
  // Origins and tile sizes, as two map sets made from one disc share them.
  bool SameTiling(const LevelTiling& other) const;

  void Write(CardOutput& out) const;
  // Reads a record of `recordSize` bytes (44 or more; 44 to 51 leave the display bounds 0).
  void Read(CardInput& in, unsigned recordSize);
};

class MapSetRecord : public CardFileContent {
 public:
  static constexpr int kMaxLevels = 35;

  void Serialise(CardOutput& out) const override;
  void Read(CardInput& in);

  // (3, 1) outside 1..35; new levels are all zero with unit codes 4.
  void SetLevelCount(int count);
  int LevelCount() const { return static_cast<int>(levels.size()); }
  // Refuses names longer than 8 bytes and names already present.
  bool AddIconName(const std::string& name);
  // Equal level counts, datums and, level by level, unit codes, origins and tile sizes.
  bool Matches(const MapSetRecord& other) const;

  std::uint8_t datum = 0;      // 0 WGS84, 2 Tokyo, 255 other
  std::string paletteName;     // "QUENPAL" once the rules have named it
  std::string layerStyleName;  // left empty by the converter
  std::vector<std::string> iconNames;
  std::vector<LevelTiling> levels;
};

}  // namespace tilewright
