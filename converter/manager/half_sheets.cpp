// Sheets the card holds only part of. A write puts a sheet on the card, and gives it back, one
// tile at a time: a sheet given back loses its coarser and detail tiles before its own, a sheet
// added gets its tiles one rename after another. A write cut off where nobody is left to take its
// changes back (the program killed, the card pulled) leaves such a sheet, which the handheld, reading
// the card as it is, shows at some zoom levels only. The look at a card takes them away.
#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "manager/map_manager_impl.h"

namespace tilewright {

void KDF2MapManagerImpl::RemoveHalfSheets() {
  // Only at the grain of whole sheets are a sheet's detail tiles all there or none; and only a map
  // set of this disc is made of the sheets this disc names.
  if (tilingExponent_ != 0 || !card_.MapSetExists() || !card_.MapSetCheck()) return;
  const LevelRule* sheetRule = levels_.FindByDiscLevel(0);
  if (!sheetRule) return;
  const int sheetLevel = sheetRule->Number();

  // The sheets the card has tiles of, found from the tiles that belong to one sheet alone.
  std::set<std::uint16_t> sheets;
  for (int level = 0; level < levelCount_; ++level) {
    const int discLevel = levels_.Rule(static_cast<std::size_t>(level)).DiscKey().level;
    if (discLevel != 0 && discLevel != -1) continue;
    ReadCardTiles(level);
    for (const auto& [xy, size] : cardTileSets_[static_cast<std::size_t>(level)].tiles)
      if (const DiscSheet* sheet = SheetOfCardTile(level, xy.first, xy.second)) sheets.insert(sheet->index);
  }

  using Key = std::tuple<int, std::int32_t, std::int32_t>;
  std::set<Key> ofWholeSheets, ofHalfSheets;
  for (const std::uint16_t code : sheets) {
    const std::vector<TileAt> tiles = TilesOfSheet(*disc_.sheet(code));
    const bool whole = std::all_of(tiles.begin(), tiles.end(),
                                   [this](const TileAt& t) { return CardTileSize(t.level, t.x, t.y) != 0; });
    for (const TileAt& t : tiles) (whole ? ofWholeSheets : ofHalfSheets).insert({t.level, t.x, t.y});
  }
  std::vector<TileAt> remove;
  for (const auto& [level, x, y] : ofHalfSheets)
    if (!ofWholeSheets.count({level, x, y}) && CardTileSize(level, x, y) != 0)
      remove.push_back({level, x, y});
  if (remove.empty() && !sheets.empty()) return;

  // The coarser tiles first, then the detail tiles, the sheet's own tile last, as a write gives a
  // sheet back: a put-right cut off itself leaves a tile by which the next look finds the sheet.
  const auto rank = [sheetLevel](int level) {
    return level > sheetLevel   ? std::make_pair(0, -level)
           : level < sheetLevel ? std::make_pair(1, -level)
                                : std::make_pair(2, 0);
  };
  std::stable_sort(remove.begin(), remove.end(),
                   [&](const TileAt& a, const TileAt& b) { return rank(a.level) < rank(b.level); });
  for (const TileAt& t : remove) {
    card_.DeleteTile(t.level, t.x, t.y);
    cardTileSets_[static_cast<std::size_t>(t.level)].tiles.erase({t.x, t.y});
  }
  if (ofWholeSheets.empty()) {
    // No sheet is left (or there was none, a map set whose tiles were all taken back): nothing of
    // the map may stay, as after a write that gives every sheet back.
    card_.RemoveWholeDirectory();
    ClearCardTileCaches();
  }
  card_.SyncChanges();
}

}  // namespace tilewright
