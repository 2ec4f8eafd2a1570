#pragma once
// The converter's map-sheet table: the 48-byte records of a format 2.2 disc decoded into an
// array indexed by sheet index, and the eleven disc levels -1..9 as runs of that array.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "disc/disc_address.h"
#include "disc/disc_level_key.h"

namespace tilewright {

class DiscReader;

struct DiscSheet {
  static constexpr int kSelf = 4;  // the sheet's own place in its neighbour grid

  std::int32_t level = 0;
  std::uint16_t index = 0;
  const DiscSheet* next = nullptr;
  // The 3 x 3 grid around the sheet read row by row from the north-west; [kSelf] is the sheet.
  std::array<const DiscSheet*, 9> neighbours{};
  DiscAddress dataAddress;
  std::uint32_t dataSize = 0;
  // Edges in degrees, west <= east and south <= north.
  double west = 0, east = 0, north = 0, south = 0;
  std::uint32_t scale = 0;
  std::int32_t firstChild = -1;  // -1: no children
  std::int32_t childCount = 0;
  std::array<std::uint16_t, 2> divisions{1, 1};

  DiscExtent extent() const { return {dataAddress, 0, dataSize}; }
  bool hasData() const { return dataSize != 0 && !dataAddress.isNone(); }
  bool contains(double longitude, double latitude) const {
    return west <= longitude && longitude <= east && south <= latitude && latitude <= north;
  }
};

class DiscLevel {
 public:
  DiscLevel() = default;
  DiscLevel(int level, std::span<const DiscSheet> sheets, std::size_t first, std::size_t end);

  const DiscLevelKey& key() const { return key_; }
  // The level's sheets: a run of the table, first to one past the last.
  std::size_t first() const { return first_; }
  std::size_t end() const { return end_; }
  std::span<const DiscSheet> sheets() const { return sheets_; }
  bool empty() const { return sheets_.empty(); }
  // Scale of the level's first sheet; 1 for a level without sheets.
  std::uint32_t scale() const { return scale_; }
  // Average extents of the level's sheets in degrees; 0 for a level without sheets (which has
  // no sheet size to tile by).
  double averageWidth() const { return averageWidth_; }
  double averageHeight() const { return averageHeight_; }

  // The first sheet of the level whose rectangle holds the point, edges included.
  const DiscSheet* sheetAt(double longitude, double latitude) const;

 private:
  DiscLevelKey key_;
  std::span<const DiscSheet> sheets_;
  std::size_t first_ = 0, end_ = 0;
  std::uint32_t scale_ = 1;
  double averageWidth_ = 0, averageHeight_ = 0;
};

class SheetTable {
 public:
  static constexpr int kLowestLevel = -1;
  static constexpr int kHighestLevel = 9;
  static constexpr std::size_t kRecordBytes = 48;

  SheetTable() = default;
  SheetTable(const SheetTable&) = delete;
  SheetTable& operator=(const SheetTable&) = delete;

  // Reads the whole table (the extent's size is its byte size). An extent without an address
  // leaves the table empty. A table whose records contradict each other (an index outside the
  // table or given twice, a level met again after its run ended, more sheets than 16-bit
  // indexes reach) is refused with TVException 5; links to sheets outside the table are dropped.
  void load(DiscReader& reader, const DiscExtent& extent);
  void clear();

  std::size_t sheetCount() const { return sheets_.size(); }
  std::span<const DiscSheet> sheets() const { return sheets_; }
  // None for 0xFFFF and for any index outside the table.
  const DiscSheet* sheet(std::uint16_t index) const;
  // -1..9; none for any other level.
  const DiscLevel* level(int level) const;

 private:
  std::vector<DiscSheet> sheets_;
  std::array<DiscLevel, kHighestLevel - kLowestLevel + 1> levels_{};
};

}  // namespace tilewright
