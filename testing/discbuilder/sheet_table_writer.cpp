/*
 * Encodes, checks and places the table of map sheets, and builds regular sheet trees for it.
 * makeSheetGrid produces the records level by level and links them by index; a caller may then
 * edit them before SheetTableWriter takes them over. writeTo checks the table, gives sheets
 * without a sector a placeholder, encodes the records and points the disc's label at the result.
 * Links are positions in the vector, so inserting or reordering sheets breaks them.
 */
#include "testing/discbuilder/sheet_table_writer.h"

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

std::array<std::uint8_t, kSheetRecordSize> encodeSheetRecord(const SheetSpec& sheet, std::uint16_t index,
                                                             std::uint8_t minorVersion, AddressForm form) {
  const bool is22 = minorVersion >= 2;
  ByteWriter w(form, kSheetRecordSize);
  w.at(0).i8(sheet.level);
  // The byte at 1 is the child count of every sheet in 2.0/2.1 and of upper sheets in 2.2.
  w.at(1).u8(static_cast<std::uint8_t>(sheet.childCount > 0xFF ? 0xFF : sheet.childCount));
  // Format 2.2 stores the sheet's own index here and moves the first child from 22 to 44; the
  // older form leaves this field 0.
  w.at(2).u16(is22 ? index : 0);
  w.at(4).u16(sheet.next);
  // The writer stands at 6 after the next index, so the eight neighbours fill bytes 6 to 21.
  for (std::uint16_t n : sheet.neighbours) w.u16(n);
  w.at(22).u16(is22 ? 0 : sheet.firstChild);
  w.at(24).sectorAddress(sheet.dataSector);
  w.at(29).u16(sheet.dataSize);
  // Four angles of three bytes each fill 31 to 42, right up to the scale code at 43.
  w.at(31).discAngle(sheet.west).discAngle(sheet.east).discAngle(sheet.north).discAngle(sheet.south);
  if (is22) {
    w.at(43).u8(sheet.scaleCode);
    w.at(44).u16(sheet.firstChild);
    // Count less one lets a byte carry 256 children as 255. One child and none both give 0, so
    // only a first child of 0xFFFF tells that there are none.
    w.at(46).u8(static_cast<std::uint8_t>(sheet.childCount == 0 ? 0 : sheet.childCount - 1));
    w.at(47).u8(sheet.divisions);
  }
  std::array<std::uint8_t, kSheetRecordSize> out{};
  std::copy(w.data().begin(), w.data().end(), out.begin());
  return out;
}

void checkSheetTable(const std::vector<SheetSpec>& sheets, std::uint8_t minorVersion) {
  auto fail = [](std::size_t i, const std::string& what) {
    throw std::invalid_argument("sheet " + std::to_string(i) + ": " + what);
  };
  // 0xFFFF means no sheet and cannot serve as an index.
  if (sheets.size() >= kNoSheet) throw std::invalid_argument("too many sheets");
  const std::size_t count = sheets.size();
  auto named = [&](std::uint16_t index) { return index == kNoSheet || index < count; };
  std::set<int> levelsDone;
  for (std::size_t i = 0; i < count; ++i) {
    const SheetSpec& s = sheets[i];
    if (i > 0 && s.level > sheets[0].level) fail(i, "level above the root's");
    // When the level changes, the level just left is closed, and coming back to it fails. Levels
    // 2, 1, 0, 1 fail at sheet 3, because level 1 was closed at sheet 2.
    if (i > 0 && s.level != sheets[i - 1].level) {
      if (levelsDone.count(s.level)) fail(i, "level not grouped");
      levelsDone.insert(sheets[i - 1].level);
    }
    if (!named(s.next)) fail(i, "next names no sheet");
    for (std::uint16_t n : s.neighbours) {
      if (!named(n)) fail(i, "neighbour names no sheet");
    }
    if ((s.childCount == 0) != (s.firstChild == kNoSheet)) fail(i, "child count and first child disagree");
    if (s.childCount > 0) {
      // This must come before the loop below, which indexes sheets with the whole child range.
      if (std::size_t{s.firstChild} + s.childCount > count) fail(i, "children beyond the table");
      if (s.firstChild <= i) fail(i, "children before their parent");
      for (std::size_t c = s.firstChild; c < std::size_t{s.firstChild} + s.childCount; ++c) {
        if (sheets[c].level >= s.level) fail(i, "child not below its parent's level");
      }
      if (s.level > 0 && s.dataSize == 0) fail(i, "upper sheet with children but no data");
      // A level-0 sheet may reach 256 through the count-less-one byte of format 2.2, but an upper
      // sheet's count is also read from byte 1, which stops at 255.
      if (s.childCount > 256 || (s.level > 0 && s.childCount > 255)) fail(i, "too many children");
    }
    if (s.level < 0 && minorVersion < 2) fail(i, "detail sheets need format 2.2");
    if (s.west > s.east || s.south > s.north) fail(i, "edges out of order");
  }
}

std::vector<std::uint8_t> SheetTableWriter::encode(std::uint8_t minorVersion, AddressForm form) const {
  std::vector<std::uint8_t> out;
  out.reserve(sheets_.size() * kSheetRecordSize);
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    const auto record = encodeSheetRecord(sheets_[i], static_cast<std::uint16_t>(i), minorVersion, form);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// The label must already carry its minor version, since that chooses both the rules and the record
// form.
SectionInfo SheetTableWriter::writeTo(DiscBuilder& disc, bool checked) {
  const std::uint8_t minor = disc.label().minorVersion;
  if (checked) checkSheetTable(sheets_, minor);
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    SheetSpec& s = sheets_[i];
    // Placeholders are reserved before encoding because the records contain their sectors. A sheet
    // of size 0 keeps sector 0, which is written as the empty address.
    if (s.dataSize != 0 && s.dataSector == 0) {
      s.dataSector = disc.reserveSection("sheet-block-" + std::to_string(i), s.dataSize).firstSector;
    }
  }
  const std::vector<std::uint8_t> bytes = encode(minor, disc.addressForm());
  SectionInfo section = disc.reserveSection("sheets", static_cast<std::uint32_t>(bytes.size()));
  disc.fillSection(section, bytes);
  disc.label().sheetTableSector = section.firstSector;
  disc.label().sheetTableBytes = section.byteCount;
  return section;
}

namespace {

struct GridCell {
  int level;
  int column;  // from the west
  int row;     // from the south
};

// Exponent 0 gives 1, so a level-0 sheet has exactly the recipe's size.
int power(int base, int exponent) {
  int v = 1;
  for (int i = 0; i < exponent; ++i) v *= base;
  return v;
}

}  // namespace

// The tree grows breadth first, which is what groups the records by level. With the default recipe
// the root is sheet 0, level 1 takes 1 to 4 and level 0 takes 5 to 20. cells runs parallel to
// sheets and holds each sheet's grid position, counted in sheets of its own level.
std::vector<SheetSpec> makeSheetGrid(const SheetGridSpec& recipe) {
  if (recipe.topLevel < 0 || recipe.split < 1 || recipe.detailSplit < 0) throw std::invalid_argument("bad grid");
  std::vector<SheetSpec> sheets;
  std::vector<GridCell> cells;
  // Width and height of a sheet at a level, and the cells per axis of its split.
  auto sheetWidth = [&](int level) {
    // With split 2 and a width of 9000, a level-2 sheet is 9000 * 4 = 36000 wide. The division is
    // reached only for detail sheets, which exist only when detailSplit is above 0.
    return level >= 0 ? recipe.sheetWidth * power(recipe.split, level) : recipe.sheetWidth / recipe.detailSplit;
  };
  auto sheetHeight = [&](int level) {
    return level >= 0 ? recipe.sheetHeight * power(recipe.split, level) : recipe.sheetHeight / recipe.detailSplit;
  };
  auto add = [&](GridCell cell) {
    SheetSpec s;
    s.level = static_cast<std::int8_t>(cell.level);
    s.west = recipe.west + cell.column * sheetWidth(cell.level);
    s.east = s.west + sheetWidth(cell.level);
    s.south = recipe.south + cell.row * sheetHeight(cell.level);
    s.north = s.south + sheetHeight(cell.level);
    s.dataSize = recipe.dataSize;
    if (cell.level == 0 && recipe.emptyCells.count({cell.column, cell.row})) s.dataSize = 0;
    s.scaleCode = static_cast<std::uint8_t>(cell.level >= 0 ? 0x20 | (1 + cell.level) : 0x05);
    s.divisions = 0x09;  // 2 x 2
    sheets.push_back(s);
    cells.push_back(cell);
  };

  add({recipe.topLevel, 0, 0});
  std::size_t levelStart = 0;
  for (int level = recipe.topLevel - 1; level >= (recipe.detailSplit > 0 ? -1 : 0); --level) {
    // The end is fixed before children are appended, so the loop does not run into the level it is
    // creating. Parents are reached by index because add may reallocate both vectors.
    const std::size_t parentsEnd = sheets.size();
    const int split = level >= 0 ? recipe.split : recipe.detailSplit;
    const std::size_t thisLevelStart = parentsEnd;
    for (std::size_t p = levelStart; p < parentsEnd; ++p) {
      if (level < 0 && sheets[p].dataSize == 0) continue;  // no detail under an empty sheet
      const std::size_t first = sheets.size();
      // Rows count from the south, so going downwards lists the northern row first. With split 2,
      // a parent at column 1, row 0 gets columns 2 and 3, in row 1 and then row 0.
      for (int r = split - 1; r >= 0; --r) {
        for (int c = 0; c < split; ++c) add({level, cells[p].column * split + c, cells[p].row * split + r});
      }
      sheets[p].firstChild = static_cast<std::uint16_t>(first);
      sheets[p].childCount = static_cast<std::uint16_t>(sheets.size() - first);
    }
    levelStart = thisLevelStart;
  }

  // Chains and neighbours, level by level.
  std::map<std::tuple<int, int, int>, std::uint16_t> at;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    at[{cells[i].level, cells[i].column, cells[i].row}] = static_cast<std::uint16_t>(i);
  }
  // Both tables follow the order of SheetDirection; a positive dy is north.
  static constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  static constexpr int kDy[8] = {1, 1, 1, 0, 0, -1, -1, -1};
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The last sheet of a level keeps kNoSheet, so chains do not cross levels.
    if (i + 1 < sheets.size() && cells[i + 1].level == cells[i].level) {
      sheets[i].next = static_cast<std::uint16_t>(i + 1);
    }
    for (int d = 0; d < 8; ++d) {
      // Outside the grid, or where detail was left out under an empty sheet, nothing is found and
      // the neighbour stays kNoSheet.
      auto it = at.find({cells[i].level, cells[i].column + kDx[d], cells[i].row + kDy[d]});
      if (it != at.end()) sheets[i].neighbours[d] = it->second;
    }
  }
  return sheets;
}

// Finds the sheet by its south-west corner, worked out from the recipe: column 1, row 0 of the
// default grid has west 5004000 + 9000 = 5013000. The recipe must be the one the grid was made
// with, and the edges must be unchanged.
std::uint16_t gridSheetIndex(const std::vector<SheetSpec>& sheets, const SheetGridSpec& recipe, int column,
                             int row) {
  const std::int32_t west = recipe.west + column * recipe.sheetWidth;
  const std::int32_t south = recipe.south + row * recipe.sheetHeight;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (sheets[i].level == 0 && sheets[i].west == west && sheets[i].south == south) {
      return static_cast<std::uint16_t>(i);
    }
  }
  throw std::out_of_range("no level-0 sheet at that cell");
}

}  // namespace discbuilder
