#pragma once
// A complete synthetic map of format 2.0, 2.1 or 2.2: label, map-sheet table over a sheet grid,
// and the display attribute table of its format (DPAT for 2.0/2.1, DPAT2 for 2.2) with style
// entries for the grid's levels. The sample tables carry every kind of record the readers know,
// so tests can compare what they decode with what was written.

#include <map>
#include <optional>

#include "testing/discbuilder/disc_builder.h"
#include "testing/discbuilder/dpat2_writer.h"
#include "testing/discbuilder/dpat_writer.h"
#include "testing/discbuilder/sheet_block_writer.h"
#include "testing/discbuilder/sheet_table_writer.h"

namespace discbuilder {

// Style entries (level, view set, scale byte) of the sample tables, in table order: view sets
// 10, 11, 12 for every grid level; at level 0 also the detail view sets 1, 2, 3 (scales 4 times
// those of 10, 11, 12) and view set 4; then entries that give no level-table row: a repeat of
// the first pair, a view set 15 entry, and a level (5) that no sheet has.
struct SampleStyle {
  std::int8_t level;
  std::uint8_t viewSet;
  std::uint8_t scale;
};
std::vector<SampleStyle> sampleStyles(int topLevel, bool detailViewSets);

DpatSpec sampleDpat(int topLevel);
Dpat2Spec sampleDpat2(int topLevel);
// The sample section with what the converter's icons need besides: colour tables for level-0
// styles of symbolic (mode 1) and plain (mode 2) symbols, drawn with the sample glyphs.
Dpat2Spec sampleDpat2WithSymbols(int topLevel);

struct MapDiscSpec {
  LabelSpec label;  // minorVersion chooses the format
  SheetGridSpec grid;
  // Left empty, the sample table of the format is written.
  std::optional<DpatSpec> dpat;
  std::optional<Dpat2Spec> dpat2;
  // Off, a DPAT2 whose styles name missing sets is written as it stands (damaged tables).
  bool checkDpat2 = true;
  bool writeSheets = true;
  // Data blocks with units for sheets by index; the other sheets with data get empty blocks.
  std::map<std::uint16_t, SheetBlockSpec> sheetBlocks;
};

struct MapDisc {
  DiscBuilder disc;
  std::vector<SheetSpec> sheets;  // as written, with their data sectors
  std::optional<DpatSpec> dpat;
  std::optional<Dpat2Spec> dpat2;
  std::map<std::uint16_t, SheetBlockLayout> sheetBlocks;
};

MapDisc buildMapDisc(MapDiscSpec recipe);

}  // namespace discbuilder
