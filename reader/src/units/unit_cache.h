#pragma once
// The unit cache of a map handle: cached units are pinned while a map window's unit list refers
// to them and otherwise wait in a least-recently-used list, from whose back they are freed when
// the bytes in use pass the handle's limit. Lock order: the stream lock may be held when the
// cache lock is taken, never the other way round.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "units/unit_reader.h"
#include "units/unit_records.h"
#include "units/window_unit_lists.h"

namespace terrava::detail {

struct MapHandleEntry;

// Unit list `which` (0 or 1) of a window handle (below WindowTable::kCapacity) reading through `map`.
UnitList& windowUnitList(std::int16_t window, MapHandleEntry& map, int which);
// Releases both unit lists of a window: units whose last pin goes enter the front of the
// least-recently-used list.
void releaseWindowUnitLists(std::int16_t window);
void releaseUnitList(MapHandleEntry& map, UnitList& list);

// Frees least-recently-used units from the back until the bytes in use are at most target.
void trimUnitCache(MapHandleEntry& map, std::uint32_t target);

// Everything the cache holds for a map: window lists, least-recently-used nodes, the sheets'
// unit indexes with their units. For closing the handle.
void freeUnitCache(MapHandleEntry& map) noexcept;

// The unit index of a sheet, read from its data block on first use (the caller holds the stream
// lock). 1049 when the block's offsets and counts leave it.
SheetUnitIndex& unitIndexOf(std::int16_t handle, MapHandleEntry& map, std::uint16_t sheet);
void decodeSheetUnitIndex(TerravaObjectByteStream& stream, std::uint32_t blockBytes, SheetUnitIndex& index);

// Brings one unit of a sheet into a window's unit list, reading it when it is not cached and
// reading it again when the window needs layers it lacks (the caller holds the stream lock and
// has set the unit conversion for the sheet). On a first read that fails the unit is destroyed
// and its entry cleared; on a reload that fails the unit stays in the window's list, so the
// window's release unpins it.
CachedUnit& fetchUnitForWindow(MapHandleEntry& map, const UnitIndexGroup& group, UnitIndexEntry& entry,
                               std::uint16_t sheet, const UnitReadContext& context, int textShift,
                               UnitList& windowList);

// The same for a read outside any window list: the unit is held (so that no trim frees it)
// while `use` runs, and afterwards waits unpinned at the front of the least-recently-used list.
void useUnpinnedUnit(MapHandleEntry& map, const UnitIndexGroup& group, UnitIndexEntry& entry,
                     std::uint16_t sheet, const UnitReadContext& context, int textShift,
                     const std::function<void(const CachedUnit&)>& use);

}  // namespace terrava::detail
