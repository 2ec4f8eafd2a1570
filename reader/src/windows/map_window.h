#pragma once
// The process's table of map windows (delta windows share it) and the scale frictions that the
// layer reads apply.

#include <atomic>
#include <cstdint>

#include "terrava/dpat.h"
#include "terrava/map_sheets.h"
#include "terrava/map_window.h"
#include "terrava/terrava_exception.h"
#include "units/window_unit_lists.h"

namespace terrava::detail {

struct MapHandleEntry;

struct MapWindowEntry {
  std::int16_t mapHandle = -1;  // negative: free
  MapRectangle rect{};
  TerravaRect readRect{};
  std::int8_t level = -128;
  TerravaViewSet viewSet = -128;
  // The units that the window's last search pinned are kept beside the entry (WindowTable::
  // unitLists), so that redefining the entry cannot drop them.
  std::int32_t searchNeeded = 0;
  std::uint8_t layerCount = 0;
  const std::uint8_t* layerSelection = nullptr;
  TerravaDeviceContext* dc = nullptr;
  std::uint16_t dcValue = 0;
  const TerravaDPAT2ColourSet* colourTable = nullptr;
  std::int32_t routeUnitsRequested = 0;
  std::int32_t roadLinksRequested = 0;
  std::int32_t roadLinkSearchDone[2] = {0, 0};
  std::uint8_t scaleFriction = 0;
  std::int32_t isDelta = 0;
  // Delta windows only: the strips that the next read delivers (strip 2 all zero when there is
  // none) and the minimum strip size switch.
  std::int32_t deltaThreshold = 0;
  MapRectangle strip1{};
  MapRectangle strip2{};
  std::int32_t throwOnOutOfMapCoverage = 0;
  ZuyouLevelSearchAgenda agenda;
  // Changes with every window search, so that a read state of an earlier unit list is refused.
  std::uint64_t searchGeneration = 0;

  bool isFree() const { return mapHandle < 0; }
};

class WindowTable {
 public:
  static constexpr int kCapacity = 64;

  static WindowTable& instance();

  // The defined window of a handle, else 1026 with the detail.
  MapWindowEntry& checked(std::int16_t window, const char* detail);
  // A free entry (the lowest below the used count, else the next one), not yet marked used:
  // 1029 "defineWindow" when all are taken.
  std::int16_t reserve() const;
  MapWindowEntry& entry(std::int16_t window);
  // The unit lists of a window slot (0..kCapacity-1), filled and released by the unit cache.
  WindowUnitLists& unitLists(std::int16_t window) { return unitLists_[window]; }
  // Entries are defined and undefined on one thread at a time, while each window is checked on
  // the thread that reads it (a map window's drawing thread): the count of used entries changes
  // under those checks, so it is one atomic value, raised only once the new entry is filled in.
  void markUsed(std::int16_t window);
  void release(std::int16_t window);
  std::int16_t used() const { return used_.load(std::memory_order_acquire); }

 private:
  MapWindowEntry entries_[kCapacity];
  WindowUnitLists unitLists_[kCapacity];
  std::atomic<std::int16_t> used_ = 0;
};

// Undefines every window of a map handle, highest index first (closing the map).
void undefineWindowsOf(std::int16_t mapHandle);

// Sets a window's rectangle: 1090 for an extent of 180 degrees or more.
void setWindowRect(MapWindowEntry& w, const MapRectangle& rect);

// Scale friction of level-table row `row` {level, view set} (2^k - 1 for scales s1 x 2^k = s0),
// cached per map handle; 1049 "getScaleFrictionForSubwindow" when an entry is missing.
std::uint8_t scaleFrictionFor(std::int16_t handle, MapHandleEntry& entry, std::size_t row);
// The friction between level-0 view sets 11 and 12; 1049 "getScaleFrictionFor0BC".
std::uint8_t getScaleFrictionFor0BC(std::int16_t handle, MapHandleEntry& entry);
// 2^k - 1 for larger = smaller x 2^k; 0 when equal. Scales that are no power-of-two multiple
// of each other give the friction of the largest power of two that fits.
std::uint8_t frictionBetween(std::uint8_t larger, std::uint8_t smaller);

}  // namespace terrava::detail
