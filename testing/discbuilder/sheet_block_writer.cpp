/*
 * Lays out a sheet's unit data and the block that indexes it. The units of each group go to the
 * disc first, because the block's descriptors need the sector at which each group landed. The
 * block is then built in memory, with a running offset that places each group's entries and
 * finally the record list. Once the block has its own section, the sheet is pointed at it.
 */
#include "testing/discbuilder/sheet_block_writer.h"

#include <algorithm>
#include <stdexcept>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

SheetBlockLayout writeSheetBlock(DiscBuilder& disc, std::uint16_t index, SheetSpec& sheet,
                                 const SheetBlockSpec& recipe) {
  if (recipe.groups.size() > 3) throw std::invalid_argument("a sheet has at most three unit groups");
  const std::string name = "sheet-" + std::to_string(index);
  SheetBlockLayout layout;

  // The units of each group, one after the other, each followed by its extension data.
  std::vector<std::uint32_t> groupSectors;
  for (std::size_t g = 0; g < recipe.groups.size(); ++g) {
    std::vector<std::uint8_t> data;
    std::vector<UnitPlacement> placed;
    for (const UnitEntrySpec& u : recipe.groups[g]) {
      const EncodedUnit unit = encodeUnit(u.unit);
      // The offset is taken before the unit is appended. After a first unit of 100 bytes with 20
      // bytes of extension data, the second is placed at 120.
      placed.push_back({static_cast<std::uint32_t>(data.size()),
                        static_cast<std::uint16_t>(unit.bytes.size()),
                        static_cast<std::uint32_t>(unit.extension.size())});
      data.insert(data.end(), unit.bytes.begin(), unit.bytes.end());
      data.insert(data.end(), unit.extension.begin(), unit.extension.end());
    }
    // A group without units gets no section. Its sector 0 becomes the empty address, and the
    // default SectionInfo keeps layout.groups in step with recipe.groups.
    if (data.empty()) {
      groupSectors.push_back(0);
      layout.groups.push_back({});
    } else {
      const SectionInfo s = disc.addSection(name + "-group-" + std::to_string(g), data);
      groupSectors.push_back(s.firstSector);
      layout.groups.push_back(s);
    }
    layout.units.push_back(std::move(placed));
  }

  ByteWriter w = disc.newWriter();
  w.zeros(kSheetBlockHeaderBytes);
  // A negative level becomes nibble 15, so level -1 with view set 10 gives 0xFA and level 0 gives
  // 0x0A.
  const std::uint8_t levelNibble = static_cast<std::uint8_t>(sheet.level < 0 ? 15 : sheet.level & 15);
  for (std::size_t at : kSheetHeaderWordOffsets) w.at(at).u32(sheetHeaderWord(at));
  for (std::size_t at : kSheetHeaderHalfOffsets) w.at(at).u16(sheetHeaderHalf(at));
  w.at(37).u8(static_cast<std::uint8_t>((levelNibble << 4) | (recipe.viewSet & 15)));
  w.at(98).u8(recipe.scaleFrictionFlag);
  const int groupCount =
      recipe.groupCountOverride >= 0 ? recipe.groupCountOverride : static_cast<int>(recipe.groups.size());
  w.at(102).u16(static_cast<std::uint16_t>(groupCount)).u16(kSheetBlockHeaderBytes);
  // All three descriptors, those of missing groups empty (the converter reads them whatever the
  // count says), then the entries.
  constexpr std::size_t descriptors = 3;
  // The entries start after the full three descriptors, at 108 + 3 * 72 = 324, even when the
  // recipe has fewer groups.
  std::size_t entries = kSheetBlockHeaderBytes + kGroupDescriptorBytes * descriptors;
  w.at(kSheetBlockHeaderBytes).zeros(kGroupDescriptorBytes * descriptors);
  // Zero bytes are not the empty address, which is FF FF FF, so missing groups need it written
  // out.
  for (std::size_t g = recipe.groups.size(); g < descriptors; ++g) {
    w.at(kSheetBlockHeaderBytes + kGroupDescriptorBytes * g + 32).sectorAddress(0);
  }
  for (std::size_t g = 0; g < recipe.groups.size(); ++g) {
    const std::size_t d = kSheetBlockHeaderBytes + kGroupDescriptorBytes * g;
    w.at(d + 32).sectorAddress(groupSectors[g]);
    w.at(d + 36)
        .u16(static_cast<std::uint16_t>(recipe.groups[g].size()))
        .u16(static_cast<std::uint16_t>(entries));
    w.at(entries);
    for (std::size_t k = 0; k < recipe.groups[g].size(); ++k) {
      const UnitPlacement& p = layout.units[g][k];
      w.u16(recipe.groups[g][k].code).u32(p.offset).u16(p.size).u16(0);
    }
    // The next group's entries follow directly: two units in group 0 take 324 to 343, and group 1
    // starts at 344.
    entries = w.position();
  }
  w.at(38).u16(static_cast<std::uint16_t>(recipe.records.size())).u16(static_cast<std::uint16_t>(entries));
  w.at(entries);
  for (const SheetBlockRecord& r : recipe.records) w.u16(r.a).u32(r.b).u16(r.c).u16(r.d);
  // Both the offsets inside the block and the sheet's dataSize are 16-bit fields, so a larger
  // block is refused before it gets a section.
  if (w.size() > 0xFFFF) throw std::invalid_argument("sheet block larger than 64 KiB");
  const std::vector<std::uint8_t> block = w.take();
  layout.block = disc.addSection(name + "-block", block);
  // With its sector set here, the sheet no longer asks SheetTableWriter::writeTo for a
  // placeholder, so this has to run before the table is written.
  sheet.dataSector = layout.block.firstSector;
  sheet.dataSize = static_cast<std::uint16_t>(block.size());
  return layout;
}

}  // namespace discbuilder
