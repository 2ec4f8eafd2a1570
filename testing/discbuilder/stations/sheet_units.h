#pragma once
// Cuts the features of the station map into the units of its sheets, row by row of the scale
// ladder: each row fills the unit group of its view set in the sheets of its level. A unit holds
// its lines and areas (drawn in order), its names, the information records that name what the
// pointer rests on, its facility marks and, at level 0, the road-link block that ties the drawn
// roads to their link ids and (in the finest group) the road layer itself.

#include <functional>
#include <map>
#include <vector>

#include "testing/discbuilder/sheet_block_writer.h"
#include "testing/discbuilder/stations/map_features.h"
#include "testing/discbuilder/stations/road_units.h"
#include "testing/discbuilder/stations/sheet_tree.h"

namespace discbuilder::stations {

// The data block of every sheet of the tree, handed to `take` with its sheet index one after the
// other, so that a written block need not be kept. The road units are used up on the way.
void forEachSheetBlock(const SheetTree& tree, const std::vector<FeatureSet>& areas,
                       std::map<UnitKey, RoadUnit> roads,
                       const std::function<void(std::uint16_t, const SheetBlockSpec&)>& take);

// The quad-tree code of the unit (column, row) of a sheet split 2^depth times per side.
std::uint16_t unitCodeOf(int column, int row, int depth);

// A shape in sheet-normalised units as a background record: the first point and steps of at
// most 127 << shift, so that long segments get points between. Consecutive points that fall on
// one another are dropped; nullopt when too few are left.
std::optional<BackgroundSpec> shapeRecord(const std::vector<Pt>& points, bool area, int shift, std::uint8_t a,
                                          std::uint8_t b, std::uint8_t c);
// Bytes a background record takes in its layer.
std::size_t recordBytes(const BackgroundSpec& b);

}  // namespace discbuilder::stations
