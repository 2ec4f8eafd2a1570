#pragma once
// The map-sheet table of a synthetic disc: 48-byte records in the form of formats 2.0/2.1 or 2.2,
// placed in their own section and pointed at by the label. Tables built here are kept consistent
// the way the reader and the converter rely on: sheet 0 is the root, records of one level follow
// each other, a parent's children are consecutive records of a lower level, every index names a
// sheet (or 0xFFFF), and an upper sheet that has children has data. makeSheetGrid builds such a
// tree over a regular grid; tests may edit the records afterwards and write them unchecked.

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "testing/discbuilder/disc_builder.h"

namespace discbuilder {

constexpr std::uint16_t kNoSheet = 0xFFFF;
constexpr std::size_t kSheetRecordSize = 48;

// Neighbour directions 0..7: the 3 x 3 grid around a sheet read row by row from the north-west.
enum SheetDirection : int { kNorthWest, kNorth, kNorthEast, kWest, kEast, kSouthWest, kSouth, kSouthEast };

struct SheetSpec {
  std::int8_t level = 0;
  std::uint16_t childCount = 0;
  std::uint16_t firstChild = kNoSheet;
  std::uint16_t next = kNoSheet;
  std::array<std::uint16_t, 8> neighbours{kNoSheet, kNoSheet, kNoSheet, kNoSheet,
                                          kNoSheet, kNoSheet, kNoSheet, kNoSheet};
  // 0 = let writeTo reserve a zero-filled placeholder block of dataSize bytes for it.
  std::uint32_t dataSector = 0;
  std::uint16_t dataSize = 0;
  // Edges as disc angles (0.1 arc-seconds, signed 24-bit).
  std::int32_t west = 0, east = 0, north = 0, south = 0;
  std::uint8_t scaleCode = 0;  // byte 43 of the 2.2 form
  std::uint8_t divisions = 0;  // byte 47 of the 2.2 form
};

// One record in the form of the given format minor version (0 and 1: 2.0/2.1, 2 and above: 2.2).
std::array<std::uint8_t, kSheetRecordSize> encodeSheetRecord(const SheetSpec& sheet, std::uint16_t index,
                                                             std::uint8_t minorVersion, AddressForm form);

// Throws std::invalid_argument naming the first rule the table breaks.
void checkSheetTable(const std::vector<SheetSpec>& sheets, std::uint8_t minorVersion);

class SheetTableWriter {
 public:
  explicit SheetTableWriter(std::vector<SheetSpec> sheets) : sheets_(std::move(sheets)) {}

  std::vector<SheetSpec>& sheets() { return sheets_; }
  const std::vector<SheetSpec>& sheets() const { return sheets_; }

  std::vector<std::uint8_t> encode(std::uint8_t minorVersion, AddressForm form) const;
  // Checks the table (unless `checked` is false), reserves placeholder data blocks for sheets
  // with data but no sector, places the table in the section "sheets" and points the label at it
  // in the disc's format. The placeholder sectors are stored back into sheets().
  SectionInfo writeTo(DiscBuilder& disc, bool checked = true);

 private:
  std::vector<SheetSpec> sheets_;
};

// A sheet tree over a regular grid: one root at topLevel, each sheet above level 0 split into
// split x split children, and with detailSplit > 0 each level-0 sheet split into detailSplit x
// detailSplit detail sheets (level -1; format 2.2 only). Records are grouped by level from the
// top, children listed row by row from the north-west; each level's sheets are chained by next
// in table order and linked to their grid neighbours.
struct SheetGridSpec {
  int topLevel = 2;
  int split = 2;
  int detailSplit = 0;
  std::int32_t west = 139 * 36000;  // 0.1 arc-seconds
  std::int32_t south = 35 * 36000;
  std::int32_t sheetWidth = 9000;  // of a level-0 sheet
  std::int32_t sheetHeight = 6000;
  std::uint16_t dataSize = 2048;
  // Level-0 cells (column from the west, row from the south) that get no data.
  std::set<std::pair<int, int>> emptyCells;
};

std::vector<SheetSpec> makeSheetGrid(const SheetGridSpec& recipe);

// Index of the level-0 sheet at a cell of a grid made by makeSheetGrid.
std::uint16_t gridSheetIndex(const std::vector<SheetSpec>& sheets, const SheetGridSpec& recipe, int column,
                             int row);

}  // namespace discbuilder
