#pragma once
// Puts the process-wide map and road handle tables back as a fresh process has them: every
// handle closed and both high-water counts at 0, so that tests run in any order.
//
// Closing lowers a count only when the entry just below it closes, so a free entry under an open
// one keeps the count raised. Such holes are filled first (a new handle takes the lowest free
// entry below the count), and then everything is closed from the top down.

#include <cstdint>
#include <filesystem>
#include <string>

#include "maps/map_handle_table.h"
#include "roads/road_handle_table.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/sample_disc.h"

inline void closeAllHandles(const std::filesystem::path& scratchFolder) {
  using terrava::detail::MapHandleTable;
  using terrava::detail::RoadHandleTable;
  MapHandleTable& maps = MapHandleTable::instance();
  RoadHandleTable& roads = RoadHandleTable::instance();

  std::string fillerPath;
  auto openFiller = [&]() -> std::int16_t {
    if (fillerPath.empty()) {
      fillerPath = (scratchFolder / "handle-filler.map").string();
      discbuilder::sampleDisc().writeMapFile(fillerPath);
    }
    return terrava_open(fillerPath.c_str(), TerravaOpenMode::read);
  };
  auto anyOpenMap = [&]() -> std::int16_t {
    for (std::int16_t h = 0; h < maps.highWater(); ++h) {
      if (maps.find(h)) return h;
    }
    return openFiller();
  };

  // Road handles first: filling their holes needs an open map handle.
  while (roads.highWater() > 0) {
    const auto top = static_cast<std::int16_t>(roads.highWater() - 1);
    try {
      terrava_freeRoadHandle(top);
    } catch (const TerravaException&) {
      terrava_newRoadHandle(anyOpenMap());  // the top entry is free: fill the lowest hole
    }
  }
  while (maps.highWater() > 0) {
    const auto top = static_cast<std::int16_t>(maps.highWater() - 1);
    if (maps.find(top)) {
      terrava_close(top);
    } else {
      openFiller();
    }
  }
}
