#pragma once
// The data block of a sheet (its unit index) and the unit data of its groups. The block holds
// the header fields the reader and the converter read (scale-friction flag at 98, group count at
// 102, descriptor base at 104, the level key at 37), the 72-byte group descriptors and each
// group's 10-byte unit entries; each group's units lie one after the other (each followed by
// its extension data) in a section of their own, addressed from the group's first sector.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"
#include "testing/discbuilder/sheet_table_writer.h"
#include "testing/discbuilder/unit_writer.h"

namespace discbuilder {

struct UnitEntrySpec {
  std::uint16_t code = 0;  // UnitCode: four quad-tree digits from the top nibble
  UnitSpec unit;
};

// A record of the block's list of 10-byte records (the reader leaves them alone; the converter
// turns their fields round).
struct SheetBlockRecord {
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  std::uint16_t c = 0, d = 0;
};

// The header fields that no reader interprets, with the offsets at which they stand: they are
// written with values whose bytes all differ, so that one read in the wrong byte order shows.
inline constexpr std::size_t kSheetHeaderWordOffsets[] = {0, 4, 8};
inline constexpr std::size_t kSheetHeaderHalfOffsets[] = {21, 28, 35, 47, 54, 61, 68, 75, 82, 89, 96};
constexpr std::uint32_t sheetHeaderWord(std::size_t at) {
  return 0x11223344u + static_cast<std::uint32_t>(at);
}
constexpr std::uint16_t sheetHeaderHalf(std::size_t at) { return static_cast<std::uint16_t>(0x5A00u + at); }

struct SheetBlockSpec {
  std::uint8_t scaleFrictionFlag = 0;  // byte 98, format 2.2
  // Groups for view sets 1/10, 2/11 and 3/12; at most three.
  std::vector<std::vector<UnitEntrySpec>> groups;
  // Written in place of groups.size() when set (a damaged or over-large count).
  int groupCountOverride = -1;
  std::uint8_t viewSet = 10;  // the low nibble of the level key at byte 37
  // The list of 10-byte records, written after the unit entries (its count at 38, its offset
  // at 40).
  std::vector<SheetBlockRecord> records = {{0x0102, 0x03040506, 0x0708, 0x090A},
                                           {0xA1A2, 0xA3A4A5A6, 0xA7A8, 0xA9AA}};
};

struct UnitPlacement {
  std::uint32_t offset = 0;  // from the group's first sector
  std::uint16_t size = 0;
  std::uint32_t extensionBytes = 0;
};

struct SheetBlockLayout {
  SectionInfo block;
  std::vector<SectionInfo> groups;
  std::vector<std::vector<UnitPlacement>> units;
};

constexpr std::size_t kSheetBlockHeaderBytes = 108;
constexpr std::size_t kGroupDescriptorBytes = 72;
constexpr std::size_t kUnitEntryBytes = 10;

// Writes the block and the units of sheet `index` and points the sheet at the block.
SheetBlockLayout writeSheetBlock(DiscBuilder& disc, std::uint16_t index, SheetSpec& sheet,
                                 const SheetBlockSpec& recipe);

}  // namespace discbuilder
