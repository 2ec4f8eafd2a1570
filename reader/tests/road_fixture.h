#pragma once
// Maps whose sheets carry road units from the disc builder's road layer writer, and the
// synthetic networks the road tests share: a 3 x 3 grid of junctions with a dead-end spur, and
// two neighbouring sheets whose roads continue across their common edge.

#include <mutex>

#include "roads/road_handle_table.h"
#include "roads/road_units.h"
#include "terrava/road_handles.h"
#include "testing/discbuilder/road_layer_writer.h"
#include "unit_fixture.h"

class RoadFixture : public UnitFixture {
 protected:
  // Node n = 3j + i of the grid at (8192 (i + 1), 8192 (j + 1)); roads 0..2 the rows (west to
  // east), 3..5 the columns (south to north), 6 a spur from node 8 east to the simple node 9.
  // Row 0 carries link ids 0x10 and 0x30 (a level-4 boundary at its middle node), row 1 and
  // column 1 one link each (0x700, 0x500); column 0 is one-way, row 0 has an attribute word.
  static discbuilder::RoadLayerPlan gridNetwork() {
    using namespace discbuilder;
    RoadLayerPlan l;
    l.names = {{{1, 2}, 7, 8, "AB", "CDE"}, {{9}, 0, 0, "", ""}};
    l.nodeDirNames = {{"N", "S"}};
    l.landmarks = {{1, 2, 3, 4, 5}, {6, 7, 0x0809, 0xE1, 0x1F}, {10, 11, 12, 13, 14}};
    for (int j = 0; j < 3; ++j) {
      RoadSpec r;
      r.name = 0;
      for (int i = 0; i < 3; ++i) r.nodes.push_back({static_cast<std::uint16_t>(3 * j + i), 0, std::nullopt});
      l.roads.push_back(r);
    }
    l.roads[0].attrB = 3;
    l.roads[0].attrWord = 0x1234;
    l.roads[0].linkIDs = {{0x00000010, 0x00000030}};
    l.roads[0].nodes[1].linkLevel = 4;
    l.roads[0].nodes[1].aux = 0xFE00;
    l.roads[1].linkIDs = {{0x700, 0x700}};
    for (int i = 0; i < 3; ++i) {
      RoadSpec r;
      for (int j = 0; j < 3; ++j) r.nodes.push_back({static_cast<std::uint16_t>(3 * j + i), 0, std::nullopt});
      l.roads.push_back(r);
    }
    l.roads[3].attrB = 2;
    l.roads[4].linkIDs = {{0x500, 0x500}};
    l.roads.push_back({0, 0, 0, std::nullopt, 1, 0, {{8, 0, std::nullopt}, {9, 0, std::nullopt}}});
    for (int n = 0; n < 9; ++n) {
      NodeInfoSpec info;
      info.roads = {{n / 3, {}}, {3 + n % 3, {}}};
      if (n == 8) info.roads.push_back({6, {}});
      l.infos.push_back(info);
      l.nodes.push_back({static_cast<std::uint16_t>(8192 * (n % 3 + 1)),
                         static_cast<std::uint16_t>(8192 * (n / 3 + 1)), n, -1});
    }
    NodeInfoSpec& centre = l.infos[4];
    centre.dirName = 0;
    centre.roadDirNames = true;
    centre.roads[0].dirNames = {{"E", ""}};
    centre.roads[1].dirNames = {{"NN", "x"}, {"SS", ""}};
    centre.firstLandmark = 1;
    centre.landmarkCount = 2;
    centre.extra = 0x55;
    l.nodes.push_back({30000, 24576, -1, 6});
    return l;
  }

  // Two sheets side by side: in the west one a road from (16384, 16384) east to its edge node,
  // which continues in the east sheet as its node 0 on its west edge, on a road east to (16384,
  // 16384).
  static std::pair<discbuilder::RoadLayerPlan, discbuilder::RoadLayerPlan> borderNetwork() {
    using namespace discbuilder;
    RoadLayerPlan east;
    east.roads.push_back({0, 0, 0, std::nullopt, -1, 0, {{0, 0, std::nullopt}, {1, 0, std::nullopt}}});
    east.infos.push_back({});
    east.infos[0].adjacent = true;
    east.infos[0].counterNode = 1;
    east.infos[0].counterRoadWord = 0;  // the west sheet's road 0
    east.nodes = {{0, 16384, 0, -1}, {16384, 16384, -1, 0}};
    RoadLayerPlan west;
    west.roads.push_back({0, 0, 0, std::nullopt, -1, 0, {{0, 0, std::nullopt}, {1, 0, std::nullopt}}});
    west.infos.push_back({});
    west.infos[0].adjacent = true;
    west.infos[0].counterNode = 0;
    west.infos[0].counterRoadWord = 1;  // the east sheet's road 0, flag bit set
    west.nodes = {{16384, 16384, -1, 0}, {32768, 16384, 0, -1}};
    return {west, east};
  }

  // A map whose level-0 sheets at the cells carry one road unit each, covering the sheet.
  discbuilder::MapDisc roadMap(
      std::vector<std::pair<std::pair<int, int>, discbuilder::RoadLayerPlan>> units) {
    std::vector<std::pair<std::pair<int, int>, discbuilder::SheetBlockSpec>> blocks;
    for (auto& [cell, layer] : units) {
      blocks.push_back({cell, discbuilder::roadSheetBlock({discbuilder::roadUnitEntry(0, layer)})});
    }
    return unitMap(std::move(blocks));
  }

  // The map coordinates of a normalised point of a sheet.
  MapCoord at(std::int16_t h, std::uint16_t sheet, std::uint16_t x, std::uint16_t y) {
    return conversion(entryOf(h), sheet).point(x, y);
  }

  static terrava::detail::TerravaRoadHandleTable& table(std::int16_t roadHandle) {
    return terrava::detail::RoadHandleTable::instance().checked(roadHandle, "test");
  }

  // The road unit of a point through a map handle, as the map-handle forms find it.
  static terrava::detail::RoadUnitRec& unitAt(std::int16_t h, MapCoord p) {
    std::lock_guard lock(terrava::detail::roadLock());
    return *terrava::detail::useRoadLayerUnitByPoint(h, p);
  }
};
