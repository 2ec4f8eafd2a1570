/*
 * Manages a fixed table of map windows and the settings that decide what a read of each one finds.
 * Public calls look up the entry through the checked accessor, validate, and only then store.
 * Changes of rectangle, level or layer selection do not search; they set searchNeeded and clear
 * the road link flags, leaving the work to a later read. Scale frictions are derived from pairs of
 * map styles and cached in the map handle's entry.
 */
#include "windows/map_window.h"

#include <cstdio>
#include <new>
#include <string>

#include "maps/level_table.h"
#include "maps/map_handle_table.h"
#include "terrava/map_info.h"
#include "units/unit_cache.h"

namespace terrava::detail {

WindowTable& WindowTable::instance() {
  static WindowTable table;
  return table;
}

MapWindowEntry& WindowTable::checked(std::int16_t window, const char* detail) {
  if (window < 0 || window >= used() || entries_[window].isFree()) {
    throw TerravaException(TerravaError::UndefinedWindow, detail);
  }
  return entries_[window];
}

// Only picks a slot and changes nothing, so a definition that fails afterwards needs no undoing.
// With slots 0 to 2 in use and slot 1 freed, it returns 1; with none free it returns 3.
std::int16_t WindowTable::reserve() const {
  const std::int16_t count = used();
  for (std::int16_t i = 0; i < count; ++i) {
    if (entries_[i].isFree()) return i;
  }
  if (count == kCapacity) throw TerravaException(TerravaError::NoMoreWindows, "defineWindow");
  return count;
}

MapWindowEntry& WindowTable::entry(std::int16_t window) { return entries_[window]; }

void WindowTable::markUsed(std::int16_t window) {
  // Refilling a gap below the count leaves the count alone. The release store pairs with the
  // acquire load in used(), so a thread that sees the raised count also sees the filled entry.
  if (window >= used()) used_.store(static_cast<std::int16_t>(window + 1), std::memory_order_release);
}

void WindowTable::release(std::int16_t window) {
  entries_[window] = MapWindowEntry{};
  // The count drops by one at most. Of three windows, releasing 1 keeps it at 3, and releasing 2
  // then makes it 2 with slot 1 still free below it, which is why lookups also test isFree().
  if (window + 1 == used()) used_.store(window, std::memory_order_release);
}

void undefineWindowsOf(std::int16_t mapHandle) {
  WindowTable& table = WindowTable::instance();
  // Going downwards suits release(), which can lower the count only when the topmost slot goes.
  for (std::int16_t w = static_cast<std::int16_t>(table.used() - 1); w >= 0; --w) {
    if (table.entry(w).mapHandle == mapHandle) terrava_undefineWindow(w);
  }
}

void setWindowRect(MapWindowEntry& w, const MapRectangle& rect) {
  // An unchanged rectangle keeps the search results already found.
  if (rect.centerX == w.rect.centerX && rect.centerY == w.rect.centerY && rect.width == w.rect.width &&
      rect.height == w.rect.height) {
    return;
  }
  // Extents are 32-bit angles, so half a turn or more shows up as a negative number. The test
  // precedes the first store, so a refused rectangle leaves the entry as it was.
  if (rect.width < 0 || rect.height < 0) {
    char detail[40];
    std::snprintf(detail, sizeof detail, "extent 0x%x 0x%x", static_cast<unsigned>(rect.width),
                  static_cast<unsigned>(rect.height));
    throw TerravaException(TerravaError::WindowExtentTooLarge, detail);
  }
  w.rect = rect;
  w.readRect.setFrom(rect);
  w.searchNeeded = 1;
  w.roadLinkSearchDone[0] = w.roadLinkSearchDone[1] = 0;
}

// Counts how often the smaller scale can be doubled without passing the larger, then returns that
// many low one bits. For 12 and 3, the doublings 6 and 12 fit, so k is 2 and the result 3; for 10
// and 3 only 6 fits, giving 1. A smaller scale of 0 gives 0.
std::uint8_t frictionBetween(std::uint8_t larger, std::uint8_t smaller) {
  if (smaller == 0 || larger <= smaller) return 0;
  int k = 0;
  while (k < 8 && (unsigned{smaller} << (k + 1)) <= larger) ++k;
  return static_cast<std::uint8_t>((1u << k) - 1);
}

namespace {

const TerravaDPAT2Style* findStyle(const TerravaDPAT2& d, std::int8_t level, unsigned viewSet) {
  for (const auto& s : d.styles) {
    if (s.level() == level && s.viewSet() == viewSet) return &s;
  }
  return nullptr;
}

}  // namespace

// Compares the style of the row's view set with the style of the same level whose view set is 9
// higher. The row must be below levelCount, and entry.mapInfo must be set.
std::uint8_t scaleFrictionFor(std::int16_t handle, MapHandleEntry& entry, std::size_t row) {
  const TerravaMapInfo& info = *entry.mapInfo;
  try {
    if (entry.levelFriction.size() != info.levelCount) entry.levelFriction.assign(info.levelCount, 0);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
  // Zero doubles as not yet computed, so a true friction of 0 is simply worked out again on each
  // call.
  if (entry.levelFriction[row] != 0) return entry.levelFriction[row];
  const TerravaLevelRow& r = info.levelTable[row];
  const TerravaDPAT2& d = *terrava_getDPAT2(handle);
  const auto level = static_cast<std::int8_t>(r.level);
  const TerravaDPAT2Style* own = findStyle(d, level, r.viewSet);
  const TerravaDPAT2Style* ordinary = findStyle(d, level, r.viewSet + 9);
  if (!own || !ordinary)
    throw TerravaException(TerravaError::InconsistentData, "getScaleFrictionForSubwindow");
  entry.levelFriction[row] = frictionBetween(own->scale(), ordinary->scale());
  return entry.levelFriction[row];
}

// Here view set 12 supplies the larger scale; as above, a cached 0 means compute again.
std::uint8_t getScaleFrictionFor0BC(std::int16_t handle, MapHandleEntry& entry) {
  if (entry.frictionCached != 0) return entry.frictionCached;
  const TerravaDPAT2& d = *terrava_getDPAT2(handle);
  const TerravaDPAT2Style* s11 = findStyle(d, 0, 11);
  const TerravaDPAT2Style* s12 = findStyle(d, 0, 12);
  if (!s11 || !s12) throw TerravaException(TerravaError::InconsistentData, "getScaleFrictionFor0BC");
  entry.frictionCached = frictionBetween(s12->scale(), s11->scale());
  return entry.frictionCached;
}

}  // namespace terrava::detail

using terrava::detail::MapHandleTable;
using terrava::detail::MapWindowEntry;
using terrava::detail::WindowTable;

std::int16_t terrava_defineWindow(std::int16_t mapHandle, MapRectangle rect) {
  MapHandleTable::instance().checked(mapHandle, "defineWindow");
  WindowTable& table = WindowTable::instance();
  const std::int16_t w = table.reserve();
  MapWindowEntry fresh;
  fresh.mapHandle = mapHandle;
  // Set here because setWindowRect returns early for an all-zero rectangle, which equals that of a
  // fresh entry.
  fresh.searchNeeded = 1;
  terrava::detail::setWindowRect(fresh, rect);  // a refused rectangle leaves the table as it was
  table.entry(w) = fresh;
  table.markUsed(w);
  return w;
}

void terrava_redefineWindow(std::int16_t window, MapRectangle rect) {
  terrava::detail::setWindowRect(WindowTable::instance().checked(window, "redefineWindow"), rect);
}

void terrava_undefineWindow(std::int16_t window) {
  WindowTable& table = WindowTable::instance();
  table.checked(window, "undefineWindow");
  // The unit lists belong to the slot, not the entry, so they are released while the slot is still
  // taken; once free, it can be handed to a new window.
  terrava::detail::releaseWindowUnitLists(window);
  table.release(window);
}

int terrava_setThrowOnOutOfMapCoverage(std::int16_t window, int flag) {
  MapWindowEntry& w = WindowTable::instance().checked(window, "setThrowOnOutOfMapCoverage");
  const int old = w.throwOnOutOfMapCoverage;
  w.throwOnOutOfMapCoverage = flag;
  return old;
}

void terrava_selectLevel(std::int16_t window, char level, TerravaViewSet viewSet) {
  MapWindowEntry& w = WindowTable::instance().checked(window, "selectLevel");
  // Plain char may be unsigned, so the level is made signed before it is compared with the stored
  // one.
  const auto l = static_cast<std::int8_t>(level);
  // Selecting the current pair again causes no new search.
  if (l == w.level && viewSet == w.viewSet) return;
  auto& entry = MapHandleTable::instance().checked(w.mapHandle);
  const TerravaMapInfo& info = *terrava_getMapInfo(w.mapHandle);
  std::size_t row = 0;
  while (row < info.levelCount && !(static_cast<std::int8_t>(info.levelTable[row].level) == l &&
                                    static_cast<TerravaViewSet>(info.levelTable[row].viewSet) == viewSet)) {
    ++row;
  }
  if (row == info.levelCount) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "selectLevel with level=%d, viewSet=%d", l, viewSet);
    throw TerravaException(TerravaError::LevelViewSetOutOfRange, detail);
  }
  // Everything that can fail comes before the window changes.
  const std::uint8_t friction = viewSet > 3 ? 0 : terrava::detail::scaleFrictionFor(w.mapHandle, entry, row);
  w.level = l;
  w.viewSet = viewSet;
  w.scaleFriction = friction;
  w.searchNeeded = 1;
  w.roadLinkSearchDone[0] = w.roadLinkSearchDone[1] = 0;
}

void terrava_getLevel(std::int16_t window, char& level, TerravaViewSet& viewSet) {
  const MapWindowEntry& w = WindowTable::instance().checked(window, "getLevel");
  level = static_cast<char>(w.level);
  viewSet = w.viewSet;
}

// The array is kept by pointer, so it must hold count bytes and stay alive while the window uses
// it. Passing an array forces a new search, even the same one again; null only removes the
// selection.
void terrava_selectLayer(std::int16_t window, std::uint8_t count, std::uint8_t* selection) {
  MapWindowEntry& w = WindowTable::instance().checked(window, "selectLayer");
  w.layerCount = count;
  w.layerSelection = selection;
  if (selection) {
    w.searchNeeded = 1;
    w.roadLinkSearchDone[0] = w.roadLinkSearchDone[1] = 0;
  }
}

// A null surface, or one below 16 bits per pixel, stores a null colour table.
void terrava_setDCForCLUTImage(std::int16_t window, TerravaDeviceContext* dc, std::uint16_t value) {
  MapWindowEntry& w = WindowTable::instance().checked(window, "setDC");
  // The colour table is found before anything is stored, so that a refused call leaves the
  // window with its former surface and table.
  const TerravaDPAT2ColourSet* table = nullptr;
  if (dc && dc->bitsPerPixel() >= 16) {
    MapHandleTable::instance().checked(w.mapHandle);
    const TerravaDPAT2& d = *terrava_getDPAT2(w.mapHandle);
    for (const auto& s : d.styles) {
      // The first style with view set 4 decides; if its colour set index is out of range, no later
      // style is tried and the call is refused.
      if (s.viewSet() != 4) continue;
      if (s.colourSet(0) < d.colourSets.size()) table = &d.colourSets[s.colourSet(0)];
      break;
    }
    if (!table) throw TerravaException(TerravaError::InconsistentData, "setDCForCLUTImage found no CLUT");
  }
  w.dc = dc;
  w.dcValue = value;
  w.colourTable = table;
}
