#include "testing/discbuilder/sample_map_disc.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "testing/discbuilder/sample_units.h"

namespace discbuilder {
namespace {

std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }

// A run led by its place; the cells after it keep 16-byte keys.
IndexRun runAt(std::int32_t longitude, std::int32_t latitude, std::vector<IndexCellSpec> cells = {}) {
  IndexRun run;
  run.cells.push_back(IndexCellSpec::position(longitude, latitude, 16, 16));
  for (auto& cell : cells) run.cells.push_back(std::move(cell));
  return run;
}

IndexCellSpec keyTo(const std::string& text, IndexRun run) {
  IndexCellSpec cell = IndexCellSpec::key(1, sj(text), sj(text));
  cell.child = std::make_shared<IndexRun>(std::move(run));
  return cell;
}

IndexCellSpec placeRecord(const std::string& number, std::int32_t longitude, std::int32_t latitude) {
  IndexCellSpec cell = IndexCellSpec::key(1, sj(number), sj(number));
  cell.record = encodePlaceRecord(longitude, latitude);
  return cell;
}

IndexRootSpec root16(std::vector<IndexCellSpec> cells) {
  IndexRootSpec root;
  root.displaySize = root.compareSize = 16;
  root.cells = std::move(cells);
  return root;
}

constexpr std::int32_t kLon = kSampleStationLongitude;
constexpr std::int32_t kLat = kSampleStationLatitude;

IndexTreeSpec addressTree() {
  IndexTreeSpec tree;
  tree.attribute = 0x10;
  tree.prefectureRoots[kSampleTokyo] = root16({
      keyTo("千代田区", runAt(kLon - 300, kLat + 200,
                              {keyTo("丸の内", runAt(kLon, kLat,
                                                     {placeRecord("1-9", kLon, kLat),
                                                      placeRecord("2-7", kLon - 120, kLat + 60)})),
                               keyTo("永田町", runAt(kLon - 1500, kLat + 300,
                                                     {placeRecord("1-7", kLon - 1500, kLat + 300)}))})),
      keyTo("中央区", runAt(kLon + 600, kLat + 100,
                            {keyTo("日本橋", runAt(kLon + 400, kLat + 400,
                                                   {placeRecord("1-1", kLon + 400, kLat + 400)}))})),
  });
  tree.prefectureRoots[kSampleKanagawa] = root16({
      keyTo("横浜市西区",
            runAt(5026300, 1276600,
                  {keyTo("高島", runAt(5026400, 1276700, {placeRecord("2-16", 5026400, 1276700)}))})),
  });
  return tree;
}

IndexCellSpec subscriber(const std::string& digits, std::int32_t longitude, std::int32_t latitude,
                         const std::string& number, const std::string& name) {
  IndexCellSpec cell = IndexCellSpec::key(1, digits, digits);
  cell.record = encodeIndexObject(0x10, 7, longitude, latitude, number, sj(name));
  return cell;
}

IndexTreeSpec telephoneTree() {
  IndexTreeSpec tree;
  IndexRootSpec root;
  root.cells.push_back(keyTo(
      "03",
      runAt(kLon, kLat,
            {keyTo("3212",
                   runAt(kLon, kLat,
                         {subscriber("0001", kLon + 20, kLat + 10, "03-3212-0001", "東京駅案内所"),
                          subscriber("0002", kLon - 200, kLat + 90, "03-3212-0002", "丸の内会館")}))})));
  tree.root = root;
  return tree;
}

IndexCellSpec facility(const std::string& key, std::int32_t longitude, std::int32_t latitude,
                       const std::string& telephone, const std::string& text) {
  IndexCellSpec cell = IndexCellSpec::key(1, key, "");
  cell.record = encodeFacilityRecord(0x10, 5, longitude, latitude, telephone, sj(text));
  return cell;
}

// Banks, divided by prefecture.
IndexTreeSpec bankTree() {
  IndexTreeSpec tree;
  tree.attribute = 0x10;
  IndexRootSpec tokyo;
  tokyo.cells = {
      facility("k0", kLon + 150, kLat - 80, "03-3211-0001", "丸の内銀行本店\t東京都千代田区丸の内1-1\t"),
      facility("k1", kLon + 500, kLat + 350, "03-3270-0002", "日本橋銀行\t東京都中央区日本橋1-2\t二階")};
  tree.prefectureRoots[kSampleTokyo] = tokyo;
  IndexRootSpec kanagawa;
  kanagawa.cells = {
      facility("k0", 5026350, 1276650, "045-441-0003", "横浜駅前銀行\t神奈川県横浜市西区高島2-1\t")};
  tree.prefectureRoots[kSampleKanagawa] = kanagawa;
  return tree;
}

// Parks of one subcategory, not divided by prefecture.
IndexTreeSpec parkTree(std::vector<IndexCellSpec> cells) {
  IndexTreeSpec tree;
  IndexRootSpec root;
  root.cells = std::move(cells);
  tree.root = root;
  return tree;
}

// The sample units as a map's drawn levels hold them: without the colour-table image layer. Only
// a window given a colour-table context may read a unit that has one, and the map view's windows
// have none (the drawing reads no images): the view's level-0 ordinary view sets would read it,
// and the program ends on that read failure as on any broken disc.
SheetBlockSpec drawnSheetBlock(int seed) {
  SheetBlockSpec block = sampleSheetBlock(seed);
  for (auto& group : block.groups)
    for (auto& entry : group)
      std::erase_if(entry.unit.layers, [](const LayerSpec& layer) { return layer.kind == kImageLayer; });
  return block;
}

}  // namespace

MapDiscSpec sampleMapRecipe() {
  MapDiscSpec recipe;
  recipe.label.minorVersion = 2;
  recipe.label.title = "SAMPLE TOKYO NAGOYA OSAKA";
  recipe.label.text1 = "Copyright Morvex sample map data";
  recipe.label.shortText1 = "03";
  recipe.grid.split = 3;
  // With the colour tables the converter draws its icons with.
  recipe.dpat2 = sampleDpat2WithSymbols(recipe.grid.topLevel);
  const auto grid = makeSheetGrid(recipe.grid);
  for (int column = 0; column < 9; ++column)
    for (int row = 0; row < 9; ++row)
      recipe.sheetBlocks[gridSheetIndex(grid, recipe.grid, column, row)] = drawnSheetBlock(column * 9 + row);
  return recipe;
}

SearchIndexSpec sampleMapSearchIndexes() {
  SearchIndexSpec indexes;
  indexes.address = addressTree();
  indexes.telephone = telephoneTree();
  // Facilities under two of the handheld's facility names, so that their search data can go to
  // a card: banks (divided by prefecture) as a kind of service, parks of two kinds as leisure.
  indexes.facilities.push_back({sj("ｻｰﾋﾞｽ"), {}, {{sj("銀行"), bankTree()}}});
  indexes.facilities.push_back(
      {sj("ﾚｼﾞｬｰ情報"),
       {},
       {{sj("都市公園"),
         parkTree({facility("k0", kLon - 900, kLat - 600, "", "日比谷公園\t東京都千代田区日比谷公園\t")})},
        {sj("庭園"),
         parkTree({facility("k0", kLon - 700, kLat + 800, "", "皇居東御苑\t東京都千代田区千代田\t")})}}});
  return indexes;
}

DiscBuilder sampleMapDisc() {
  DiscBuilder disc = buildMapDisc(sampleMapRecipe()).disc;
  const SearchIndexLayout layout = writeSearchIndexes(disc, sampleMapSearchIndexes());
  // The label tells that the disc carries search data, so that the volume manager opens it as
  // its own information volume.
  disc.label().searchDataSector = layout.treeList.firstSector;
  disc.label().searchDataValue = 1;
  return disc;
}

}  // namespace discbuilder
