#pragma once
// The handheld's start-position file "LMPMAP.dat" under \PALM\PROGRAMS\LMP2 of the card: where
// the navigation program starts (the first written tile's centre) and at which display scale.
// The fields after the scale belong to the handheld; this program carries them over unchanged.
//
// Layout, big-endian (19 + 4 n bytes): longitude int32, latitude int32, scale uint32, value A
// int16, value B int16, value C uint8, record count n int16, n records {int16, uint8, uint8}.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "terrava/geometry.h"

namespace orlique {

struct LMPMapRecord {
  std::int16_t value = 0;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  bool operator==(const LMPMapRecord&) const = default;
};

class LMPMapDat {
 public:
  static constexpr std::size_t kFixedSize = 19;

  virtual ~LMPMapDat() = default;

  // False, fields unchanged, when the file cannot be opened or is shorter than the fields and
  // records it announces (a damaged file counts as absent). Read errors of an open file throw
  // platform::SystemError.
  virtual bool Read(const std::filesystem::path& path);
  // Writes the file whole or not at all: the bytes go to a temporary file beside it, which then
  // replaces the old one, so a failed write keeps the old file. False when the temporary file
  // cannot be created; a failure after that throws platform::SystemError.
  virtual bool Write(const std::filesystem::path& path);

  std::vector<std::uint8_t> encode() const;
  // False, fields unchanged, for bytes shorter than their announced content or a negative count.
  bool decode(const std::vector<std::uint8_t>& bytes);

  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint32_t scale = 100000;
  std::int16_t valueA = 0;
  std::int16_t valueB = 0;
  std::uint8_t valueC = 1;
  std::vector<LMPMapRecord> records;
};

// The file's path below the card's root.
inline constexpr const char* kStartPositionCardPath = "PALM\\PROGRAMS\\LMP2\\LMPMAP.dat";
// The file's drive path on the card in `drive`: "E:\PALM\PROGRAMS\LMP2\LMPMAP.dat".
std::string startPositionDrivePath(char drive);

// The handheld's display scale for a tile level (0 100000, 1 22000, 2 3000, 3 250); any other
// level gives `current`.
std::uint32_t startScaleForLevel(int level, std::uint32_t current);

// A binary angle (2^32 = 360 degrees) as the file stores it: the magnitude in thousandths of an
// arc-second, a latitude beyond 90 degrees folded back. Exact for every 32-bit value.
std::int32_t startPositionValue(std::int32_t coordinate, bool latitude);

// Sets position and scale from the first written tile.
void placeStart(LMPMapDat& file, const MapRectangle& tile, int level);

}  // namespace orlique
