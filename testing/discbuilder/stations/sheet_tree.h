#pragma once
// The sheet tree of the station map: one root over all areas, under it each area's 2 x 2
// sheets of level 2, and below every sheet its 2 x 2 children down to level 0, on the map-wide
// grids of the levels (level 0 is the second-order mesh). Sheets of one level are linked to
// their grid neighbours.

#include <vector>

#include "testing/discbuilder/sheet_table_writer.h"
#include "testing/discbuilder/stations/area_plan.h"

namespace discbuilder::stations {

struct SheetCell {
  int level = 0;
  int column = 0, row = 0;  // on the level's map-wide grid; the root's are 0
};

struct SheetTree {
  std::vector<SheetSpec> sheets;
  std::vector<SheetCell> cells;  // by sheet index
};

SheetTree makeSheetTree(const std::vector<AreaPlan>& areas);

}  // namespace discbuilder::stations
