/*
 * Builds one disc from several area plans: features per area, road units from those features and
 * one sheet tree over the plans, then blocks, sheet table, styles and search indexes. The label
 * comes from a function of its own, so the labels can be listed without building a map.
 */
#include "testing/discbuilder/sample_station_maps.h"

#include "testing/discbuilder/sheet_block_writer.h"
#include "testing/discbuilder/stations/area_features.h"
#include "testing/discbuilder/stations/map_search.h"
#include "testing/discbuilder/stations/map_styles.h"
#include "testing/discbuilder/stations/road_units.h"
#include "testing/discbuilder/stations/sheet_tree.h"
#include "testing/discbuilder/stations/sheet_units.h"

namespace discbuilder {

namespace {

// The label of the one sample map, before the map's structures are placed on its disc.
LabelSpec stationMapLabel() {
  LabelSpec label;
  label.minorVersion = 2;
  label.title = "SAMPLE TOKYO NAGOYA OSAKA";
  label.text1 = "Copyright Morvex sample map data";
  label.text2 = "Tokyo, Nagoya and Osaka station areas";
  label.shortText1 = "24/04/01";
  label.shortText2 = "2024/04/01";
  return label;
}

DiscBuilder stationMap(const LabelSpec& label, const std::vector<stations::AreaPlan>& plans) {
  using namespace stations;
  std::vector<FeatureSet> features;
  std::map<UnitKey, RoadUnit> roads;
  for (const AreaPlan& plan : plans) {
    features.push_back(buildAreaFeatures(plan));
    // The roads come from the feature set just pushed. merge takes over only keys not yet present,
    // so where two areas share a unit key the earlier plan's unit stays.
    roads.merge(buildRoadUnits(features.back().roads));
  }
  const SheetTree tree = makeSheetTree(plans);

  DiscBuilder disc(label);
  SheetTableWriter sheets(tree.sheets);
  // The road map is handed over by move here, so nothing below may read it.
  forEachSheetBlock(tree, features, std::move(roads), [&](std::uint16_t index, const SheetBlockSpec& block) {
    writeSheetBlock(disc, index, sheets.sheets().at(index), block);
  });
  sheets.writeTo(disc);
  writeDpat2(disc, mapStyles());
  // Has to run before the label fields are set, because the tree list's first sector is known only
  // once the list is on the disc.
  const SearchIndexLayout layout = writeSearchIndexes(disc, mapSearchIndexes(plans));
  // The label tells that the disc carries search data.
  disc.label().searchDataSector = layout.treeList.firstSector;
  disc.label().searchDataValue = 1;
  return disc;
}

}  // namespace

std::vector<SampleStationMap> sampleStationMaps() {
  std::vector<SampleStationMap> maps;
  maps.push_back({"tokyo-nagoya-osaka",
                  stationMap(stationMapLabel(),
                             {stations::tokyoPlan(), stations::nagoyaPlan(), stations::osakaPlan()})});
  return maps;
}

std::vector<LabelSpec> sampleStationMapLabels() { return {stationMapLabel()}; }

}  // namespace discbuilder
