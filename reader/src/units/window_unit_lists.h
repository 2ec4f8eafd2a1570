#pragma once
// The units a map window's last search pinned. The window table keeps one of these per window;
// the unit cache fills and releases them.

#include "units/dlink_list.h"

struct TerravaUnitListNode;

namespace terrava::detail {

struct MapHandleEntry;

using UnitList = DLinkList<TerravaUnitListNode>;

// The unit lists of one map window (two: the window search keeps units of two sheets' levels).
struct WindowUnitLists {
  MapHandleEntry* map = nullptr;
  UnitList lists[2];
};

}  // namespace terrava::detail
