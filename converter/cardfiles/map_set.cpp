/*
 * Turns coordinates into tile numbers and back for each level of a map, and writes and reads the
 * record naming the map's palette, layer styles, icon files and levels. Positions are counted from
 * 180 degrees west and 90 degrees south in thousandths of an arc second, the unit of the tile
 * origins and sizes. MapSetRecord handles the header and names and leaves each level to
 * LevelTiling, passing on the record size found in the header. Matches compares two records by
 * their tiling alone.
 */
#include "cardfiles/map_set.h"

#include <algorithm>
#include <cmath>

namespace tilewright {
namespace {

constexpr double kMasPerDegree = 3'600'000.0;
constexpr double kWestOffset = 648'000'000.0;   // 180 degrees
constexpr double kSouthOffset = 324'000'000.0;  // 90 degrees

int tileIndex(double position, std::int32_t origin, std::int32_t size) {
  // A level whose tile size is not set would divide by zero; its points all fall in tile 0.
  if (size == 0) return 0;
  const long long offset = static_cast<long long>(std::trunc(position - origin));
  return static_cast<int>(offset / size);
}

}  // namespace

// Equal bounds are refused too, and a refusal leaves the earlier bounds in place.
bool LevelTiling::SetDisplayBounds(std::int32_t lower, std::int32_t upper) {
  if (!(lower < upper)) return false;
  displayLower = lower;
  displayUpper = upper;
  return true;
}

// With origin 0 and tiles one degree wide (3,600,000), longitude 139.5 becomes 1,150,200,000,
// which is tile 319.
std::pair<int, int> LevelTiling::TileOfPoint(double longitude, double latitude) const {
  return {tileIndex(longitude * kMasPerDegree + kWestOffset, tileOriginX, tileWidth),
          tileIndex(latitude * kMasPerDegree + kSouthOffset, tileOriginY, tileHeight)};
}

TileRectangle LevelTiling::TileRect(int x, int y) const {
  TileRectangle rect;
  // The inverse of TileOfPoint: tile 319 of one-degree tiles from origin 0 has its west edge at
  // 139 degrees. Casting x first makes the product a double, as it could overflow an int.
  rect.west = (static_cast<double>(x) * tileWidth + tileOriginX - kWestOffset) / kMasPerDegree;
  rect.south = (static_cast<double>(y) * tileHeight + tileOriginY - kSouthOffset) / kMasPerDegree;
  rect.east = rect.west + tileWidth / kMasPerDegree;
  rect.north = rect.south + tileHeight / kMasPerDegree;
  return rect;
}

// The layer style name and display bounds are left out, so levels that differ only in those count
// as the same.
bool LevelTiling::SameTiling(const LevelTiling& other) const {
  return originUnit == other.originUnit && sizeUnit == other.sizeUnit && tileOriginX == other.tileOriginX &&
         tileOriginY == other.tileOriginY && tileWidth == other.tileWidth && tileHeight == other.tileHeight;
}

void LevelTiling::Write(CardOutput& out) const {
  out.PutZeros(12);
  out.PutFileNameField(layerStyleName, "LAY");
  out.Put16(originUnit);
  out.Put16(sizeUnit);
  out.Put32(static_cast<std::uint32_t>(tileOriginX));
  out.Put32(static_cast<std::uint32_t>(tileOriginY));
  out.Put32(static_cast<std::uint32_t>(tileWidth));
  out.Put32(static_cast<std::uint32_t>(tileHeight));
  out.Put32(static_cast<std::uint32_t>(displayUpper));
  out.Put32(static_cast<std::uint32_t>(displayLower));
}

void LevelTiling::Read(CardInput& in, unsigned recordSize) {
  if (recordSize < 44) throw BadHeader();
  in.Skip(12);
  layerStyleName = in.GetFileNameField();
  originUnit = in.Get16();
  sizeUnit = in.Get16();
  tileOriginX = static_cast<std::int32_t>(in.Get32());
  tileOriginY = static_cast<std::int32_t>(in.Get32());
  tileWidth = static_cast<std::int32_t>(in.Get32());
  tileHeight = static_cast<std::int32_t>(in.Get32());
  // Records of 44 to 51 bytes carry no bounds, so both are cleared rather than left from an
  // earlier use of this object.
  displayUpper = displayLower = 0;
  if (recordSize >= 52) {
    displayUpper = static_cast<std::int32_t>(in.Get32());
    displayLower = static_cast<std::int32_t>(in.Get32());
    // Each record must use up exactly recordSize bytes, or the next level would be read from the
    // wrong place.
    in.Skip(recordSize - 52);
  } else {
    in.Skip(recordSize - 44);
  }
}

void MapSetRecord::Serialise(CardOutput& out) const {
  out.PutBytes("BOQ2", 4);
  out.Put16(static_cast<unsigned>(version));
  out.Put16(16);
  out.Put16(0);
  out.Put16(date);
  out.Put8(0);
  out.Put8(datum);
  out.Put8(LevelTiling::kRecordSize);
  out.Put8(static_cast<unsigned>(levels.size()));
  out.PutFileNameField(paletteName, "CPT");
  out.PutFileNameField(layerStyleName, "LAY");
  out.PutFileNameField("ICONDEF", "DAT");
  out.Put32(static_cast<std::uint32_t>(iconNames.size()));
  for (const std::string& name : iconNames) out.PutFileNameField(name, "ICO");
  for (const LevelTiling& level : levels) level.Write(out);
}

// Fills the members as it goes, version and date included, so a throw leaves the record partly
// read. The order of the fields must stay that of Serialise.
void MapSetRecord::Read(CardInput& in) {
  in.Skip(4);  // the magic is not checked: older writers put other texts there
  version = in.Get16();
  const unsigned headerSize = in.Get16();
  in.Get16();
  date = in.Get16();
  in.Get8();
  datum = in.Get8();
  const unsigned recordSize = in.Get8();
  const unsigned levelCount = in.Get8();
  // Checked before the Skip, where a headerSize below 16 would wrap round in the unsigned
  // subtraction.
  if (headerSize < 16 || recordSize < 44 || levelCount < 1 || levelCount > kMaxLevels) throw BadHeader();
  in.Skip(headerSize - 16);
  paletteName = in.GetFileNameField();
  layerStyleName = in.GetFileNameField();
  in.GetFileNameField();  // ICONDEF
  const std::uint32_t iconCount = in.Get32();
  in.RequireRecords(iconCount, 12);
  iconNames.clear();
  for (std::uint32_t i = 0; i < iconCount; ++i) iconNames.push_back(in.GetFileNameField());
  in.RequireRecords(levelCount, recordSize);
  levels.assign(levelCount, LevelTiling{});
  for (LevelTiling& level : levels) level.Read(in, recordSize);
}

void MapSetRecord::SetLevelCount(int count) {
  if (count < 1 || count > kMaxLevels) throw KDF2Exception{3, 1};
  // Levels below the new count keep their values, those beyond it are dropped, and added ones
  // start with the defaults.
  levels.resize(static_cast<std::size_t>(count));
}

// False means either that the name does not fit 8 bytes or that it is already listed; the list is
// unchanged in both cases.
bool MapSetRecord::AddIconName(const std::string& name) {
  if (!FitsField(name, 8) || std::find(iconNames.begin(), iconNames.end(), name) != iconNames.end())
    return false;
  iconNames.push_back(name);
  return true;
}

// Levels are compared by position, so the same tilings in another order do not match. Palette,
// style and icon names play no part.
bool MapSetRecord::Matches(const MapSetRecord& other) const {
  if (levels.size() != other.levels.size() || datum != other.datum) return false;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (!levels[i].SameTiling(other.levels[i])) return false;
  }
  return true;
}

}  // namespace tilewright
