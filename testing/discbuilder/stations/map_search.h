#pragma once
// The search indexes of the station map, made from the same plans as the map so that every
// address, telephone number and facility they hold points at a place the map draws: the
// districts of each ward with a few blocks, the facilities' telephone numbers, and the
// facilities under the handheld's facility names.

#include <vector>

#include "testing/discbuilder/search_index_writer.h"
#include "testing/discbuilder/stations/area_plan.h"

namespace discbuilder::stations {

SearchIndexSpec mapSearchIndexes(const std::vector<AreaPlan>& areas);

}  // namespace discbuilder::stations
