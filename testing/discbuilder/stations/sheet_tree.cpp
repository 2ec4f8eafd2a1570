/*
 * Builds the table of sheets breadth first: the root, then each level whole, from level 2 down to
 * 0. Because children are appended in the order of their parents, child indexes can be computed
 * before the children exist. A last pass links the sheets of one level into a chain and to their
 * grid neighbours by looking up their cells, which run parallel to the sheets.
 */
#include "testing/discbuilder/stations/sheet_tree.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "testing/discbuilder/stations/map_features.h"

namespace discbuilder::stations {

namespace {

constexpr int kTopLevel = 2;

SheetSpec sheetAt(int level, int column, int row) {
  SheetSpec s;
  s.level = std::int8_t(level);
  // Both edges come from the grid formula, so a sheet's east edge and its neighbour's west edge
  // round alike.
  s.west = std::int32_t(column * sheetWidth(level));
  s.east = std::int32_t((column + 1) * sheetWidth(level));
  s.south = std::int32_t(row * sheetHeight(level));
  s.north = std::int32_t((row + 1) * sheetHeight(level));
  s.dataSize = 1;  // every sheet has data; its block is written later
  s.scaleCode = std::uint8_t(0x20 | (1 + level));
  s.divisions = 0x09;
  return s;
}

}  // namespace

SheetTree makeSheetTree(const std::vector<AreaPlan>& areas) {
  SheetTree t;
  // The root spans every area's widest sheets.
  SheetSpec root = sheetAt(kTopLevel + 1, 0, 0);
  // Reversed to begin with, so that the first area sets all four sides.
  root.west = root.south = INT32_MAX;
  root.east = root.north = INT32_MIN;
  for (const AreaPlan& a : areas) {
    root.west = std::min<std::int32_t>(root.west, std::int32_t(a.sheetColumn * sheetWidth(kTopLevel)));
    root.east = std::max<std::int32_t>(root.east, std::int32_t((a.sheetColumn + 2) * sheetWidth(kTopLevel)));
    root.south = std::min<std::int32_t>(root.south, std::int32_t(a.sheetRow * sheetHeight(kTopLevel)));
    root.north = std::max<std::int32_t>(root.north, std::int32_t((a.sheetRow + 2) * sheetHeight(kTopLevel)));
  }
  t.sheets.push_back(root);
  t.cells.push_back({kTopLevel + 1, 0, 0});

  // Level by level; a parent's children follow each other, row by row from the north-west.
  std::vector<std::size_t> parents;
  std::vector<SheetCell> level;
  for (const AreaPlan& a : areas)
    for (int r = 1; r >= 0; --r)
      for (int c = 0; c < 2; ++c) level.push_back({kTopLevel, a.sheetColumn + c, a.sheetRow + r});
  t.sheets[0].firstChild = 1;
  t.sheets[0].childCount = std::uint16_t(level.size());
  for (int l = kTopLevel; l >= 0; --l) {
    const std::size_t first = t.sheets.size();
    for (const SheetCell& c : level) {
      t.sheets.push_back(sheetAt(c.level, c.column, c.row));
      t.cells.push_back(c);
    }
    if (l == 0) break;
    std::vector<SheetCell> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      SheetSpec& parent = t.sheets[first + i];
      // Children go behind this whole level and behind the children of earlier parents. With one
      // area, level 2 holds indexes 1 to 4, and their children start at 5, 9, 13 and 17.
      parent.firstChild = std::uint16_t(first + level.size() + next.size());
      parent.childCount = 4;
      for (int r = 1; r >= 0; --r)
        for (int c = 0; c < 2; ++c) next.push_back({l - 1, level[i].column * 2 + c, level[i].row * 2 + r});
    }
    level = std::move(next);
  }

  // Chains and neighbours within each level.
  std::map<std::tuple<int, int, int>, std::uint16_t> at;
  for (std::size_t i = 0; i < t.cells.size(); ++i)
    at[{t.cells[i].level, t.cells[i].column, t.cells[i].row}] = std::uint16_t(i);
  // Neighbour order is north-west, north, north-east, west, east, south-west, south, south-east.
  static constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  static constexpr int kDy[8] = {1, 1, 1, 0, 0, -1, -1, -1};
  for (std::size_t i = 1; i < t.sheets.size(); ++i) {
    // The chain runs on from area to area and stops at the end of the level.
    if (i + 1 < t.sheets.size() && t.cells[i + 1].level == t.cells[i].level)
      t.sheets[i].next = std::uint16_t(i + 1);
    for (int d = 0; d < 8; ++d) {
      // A place with no sheet leaves the default in its slot.
      auto it = at.find({t.cells[i].level, t.cells[i].column + kDx[d], t.cells[i].row + kDy[d]});
      if (it != at.end()) t.sheets[i].neighbours[std::size_t(d)] = it->second;
    }
  }
  return t;
}

}  // namespace discbuilder::stations
