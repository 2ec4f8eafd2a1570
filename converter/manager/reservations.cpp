// The user's reservations of disc map sheets, the card's tiles per level, and the pending tile
// lists a run works from.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "manager/manager_errors.h"
#include "manager/map_coordinates.h"
#include "manager/map_manager_impl.h"

namespace tilewright {
namespace {

using Code = KDF2MapManagerException;

std::uint64_t TileKey(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}

DegreeRect RectOf(const DiscSheet& sheet) { return {sheet.west, sheet.south, sheet.east, sheet.north}; }

// The centre of cell (column, row) of a sheet's cells x cells division.
std::pair<double, double> CellCentre(const DiscSheet& sheet, int cells, int column, int row) {
  return {sheet.west + (column + 0.5) * (sheet.east - sheet.west) / cells,
          sheet.south + (row + 0.5) * (sheet.north - sheet.south) / cells};
}

// A tile of a level with the disc sheet it is made from (-1 for none).
struct DerivedTile {
  std::int32_t x, y;
  std::int16_t sheetCode;
};

// The tile of a detail level's `rule` made for cell (column, row) of level-0 sheet `sheet`.
DerivedTile DetailTileOfCell(const LevelRule& rule, const DiscLevel& detail, const DiscSheet& sheet,
                             int cells, int column, int row) {
  const auto [longitude, latitude] = CellCentre(sheet, cells, column, row);
  const auto [x, y] = rule.TileOfPoint(longitude, latitude);
  const DiscSheet* source = detail.sheetAt(longitude, latitude);
  return {x, y, source ? static_cast<std::int16_t>(source->index) : std::int16_t{-1}};
}

// The tile of the sheet level's `rule` for level-0 sheet `sheet`.
DerivedTile SheetTile(const LevelRule& rule, const DiscSheet& sheet) {
  const auto [x, y] = rule.TileOfPoint((sheet.west + sheet.east) / 2, (sheet.south + sheet.north) / 2);
  return {x, y, static_cast<std::int16_t>(sheet.index)};
}

// The tile of a coarser level's `rule` that a finer tile made from disc sheet `from` is gathered
// into, made from the sheet of the coarser disc level there; none where that level has no sheet.
std::optional<DerivedTile> GatheredTile(const LevelRule& rule, const DiscLevel& coarser,
                                        const DiscSheet& from) {
  const double longitude = (from.west + from.east) / 2, latitude = (from.south + from.north) / 2;
  const DiscSheet* sheet = coarser.sheetAt(longitude, latitude);
  if (!sheet) return std::nullopt;
  const auto [x, y] = rule.TileOfPoint(longitude, latitude);
  return DerivedTile{x, y, static_cast<std::int16_t>(sheet->index)};
}

int CellIndexOf(double value, double low, double high, int cells) {
  if (high <= low) return 0;
  const int cell = static_cast<int>((value - low) / (high - low) * cells);
  return std::clamp(cell, 0, cells - 1);
}

}  // namespace

const DiscSheet* KDF2MapManagerImpl::ParentSheet(const DiscSheet& detail) const {
  const DiscLevel* top = disc_.sheetTable().level(0);
  if (!top) return nullptr;
  for (const DiscSheet& sheet : top->sheets()) {
    if (sheet.firstChild < 0) continue;
    if (detail.index >= sheet.firstChild && detail.index < sheet.firstChild + sheet.childCount) return &sheet;
  }
  return nullptr;
}

void KDF2MapManagerImpl::ReadCardTiles(int level) {
  CardTileSet& set = cardTileSets_.at(static_cast<std::size_t>(level));
  if (set.read) return;
  std::vector<TileEntry> listed;
  try {
    card_.ListTiles(level, listed);
  } catch (const KDF2Exception& error) {
    throw KDF2MapManagerException(ManagerCodeOfFileError(error));
  }
  for (const TileEntry& tile : listed) {
    if (tile.existingSize != 0) set.tiles[{tile.x, tile.y}] = tile.existingSize;
  }
  set.read = true;
}

std::vector<KDF2MapManagerImpl::TileAt> KDF2MapManagerImpl::TilesOfSheet(const DiscSheet& sheet) {
  std::vector<TileAt> out;
  const int cells = 1 << maxExponent_;
  std::vector<std::int16_t> finer;  // the disc sheets of the level before, as its tiles name them
  bool finerOwn = false;            // ... each of them this sheet's own
  for (int i = 0; i < levelCount_; ++i) {
    LevelRule& rule = levels_.Rule(static_cast<std::size_t>(i));
    const int discLevelNumber = rule.DiscKey().level;
    const DiscLevel* discLevel = disc_.sheetTable().level(discLevelNumber);
    std::vector<std::int16_t> codes;
    std::set<std::pair<std::int32_t, std::int32_t>> listed;
    const auto add = [&](const DerivedTile& tile, bool written) {
      if (!listed.insert({tile.x, tile.y}).second) return;
      if (written) out.push_back({i, tile.x, tile.y});
      codes.push_back(tile.sheetCode);
    };
    if (!discLevel) {
      // No tile at this level, nor at the levels gathered from it.
    } else if (discLevelNumber == -1) {
      // Written with their sheet only at the grain of whole sheets; at a finer grain the tiles
      // there are the reservations themselves.
      const bool written = i == 0 && tilingExponent_ == 0;
      for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
          const DerivedTile tile = DetailTileOfCell(rule, *discLevel, sheet, cells, column, row);
          if (tile.sheetCode >= 0) add(tile, written);
        }
      }
    } else if (discLevelNumber == 0) {
      add(SheetTile(rule, sheet), true);
    } else if (i > 0 && finerOwn) {
      // A tile gathered from the sheet's own tiles. The pending lists name it by the disc sheet of
      // whichever sheet reached it first, so what is gathered from it in turn depends on the
      // sheets written with this one: those levels are not the sheet's alone.
      for (const std::int16_t code : finer) {
        const DiscSheet* from = disc_.sheet(static_cast<std::uint16_t>(code));
        if (!from) continue;
        if (const std::optional<DerivedTile> tile = GatheredTile(rule, *discLevel, *from)) add(*tile, true);
      }
    }
    finer = std::move(codes);
    finerOwn = discLevelNumber == 0 || discLevelNumber == -1;
  }
  return out;
}

bool KDF2MapManagerImpl::SheetWholeOnCard(const DiscSheet& sheet) {
  for (const TileAt& tile : TilesOfSheet(sheet))
    if (CardTileSize(tile.level, tile.x, tile.y) == 0) return false;
  return true;
}

const DiscSheet* KDF2MapManagerImpl::SheetOfCardTile(int level, std::int32_t x, std::int32_t y) {
  const LevelRule& rule = levels_.Rule(static_cast<std::size_t>(level));
  const auto [longitude, latitude] = rule.TileCentre(x, y);
  const DiscLevel* top = disc_.sheetTable().level(0);
  if (rule.DiscKey().level == -1) {
    const DiscLevel* detail = disc_.sheetTable().level(-1);
    if (const DiscSheet* d = detail ? detail->sheetAt(longitude, latitude) : nullptr)
      if (const DiscSheet* sheet = ParentSheet(*d)) return sheet;
  }
  return top ? top->sheetAt(longitude, latitude) : nullptr;
}

std::int32_t KDF2MapManagerImpl::CardTileSize(int level, std::int32_t x, std::int32_t y) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  if (level < 0 || level >= levelCount_) return 0;
  ReadCardTiles(level);
  const auto& tiles = cardTileSets_[static_cast<std::size_t>(level)].tiles;
  const auto found = tiles.find({x, y});
  return found == tiles.end() ? 0 : found->second;
}

void KDF2MapManagerImpl::BuildSelectionsFromCard() {
  if (!selections_.empty()) return;
  LevelRule* sheetRule = levels_.FindByDiscLevel(0);
  if (!sheetRule) throw KDF2MapManagerException(Code::EnvironmentNotPrepared);
  const DiscLevel* top = disc_.sheetTable().level(0);
  const int cells = 1 << maxExponent_;

  ReadCardTiles(sheetRule->Number());
  for (const auto& [xy, size] : cardTileSets_[static_cast<std::size_t>(sheetRule->Number())].tiles) {
    const auto [longitude, latitude] = sheetRule->TileCentre(xy.first, xy.second);
    const DiscSheet* sheet = top ? top->sheetAt(longitude, latitude) : nullptr;
    // A sheet that lacks any of its tiles (a card being copied in holds such sheets for a while) is
    // not read as written: nothing of it is the user's to give back, and its tiles stay where they
    // are unless it is reserved, which completes it.
    if (!sheet || !SheetWholeOnCard(*sheet)) continue;
    SheetSelection selection;
    selection.sheetCode = static_cast<std::int16_t>(sheet->index);
    selection.anyWanted = 1;
    selection.fromCard = 1;
    selections_.push_back(selection);
  }

  if (LevelRule* detailRule = levels_.FindByDiscLevel(-1)) {
    const int level = detailRule->Number();
    ReadCardTiles(level);
    for (const auto& [xy, size] : cardTileSets_[static_cast<std::size_t>(level)].tiles) {
      const DiscSheet* sheet = SheetOfCardTile(level, xy.first, xy.second);
      if (!sheet) continue;
      auto found = std::find_if(selections_.begin(), selections_.end(), [&](const SheetSelection& s) {
        return s.sheetCode == static_cast<std::int16_t>(sheet->index);
      });
      if (found == selections_.end()) continue;
      const auto [longitude, latitude] = detailRule->TileCentre(xy.first, xy.second);
      const int column = CellIndexOf(longitude, sheet->west, sheet->east, cells);
      const int row = CellIndexOf(latitude, sheet->south, sheet->north, cells);
      const auto bit = static_cast<std::uint16_t>(1u << column);
      found->wanted[static_cast<std::size_t>(row)] |= bit;
      found->present[static_cast<std::size_t>(row)] |= bit;
    }
  }
  pendingDirty_ = true;
}

SheetSelection& KDF2MapManagerImpl::SelectionOf(std::int16_t sheetCode, std::uint8_t anyWanted) {
  for (SheetSelection& selection : selections_) {
    if (selection.sheetCode == sheetCode) return selection;
  }
  SheetSelection fresh;
  fresh.sheetCode = sheetCode;
  fresh.anyWanted = anyWanted;
  selections_.push_back(fresh);
  return selections_.back();
}

void KDF2MapManagerImpl::SelectByZuyou(std::int16_t sheetCode, std::uint8_t column, std::uint8_t row,
                                       bool set) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  EnvironmentCheck(false);
  if (tilingExponent_ < 0) throw KDF2MapManagerException(Code::TilingExponentNotSpecified);
  const int grain = 1 << tilingExponent_;
  if (column >= grain || row >= grain) return;
  BuildSelectionsFromCard();
  const DiscSheet* sheet = disc_.sheet(static_cast<std::uint16_t>(sheetCode));
  if (!sheet || sheet->level != 0) return;

  SheetSelection& selection = SelectionOf(sheetCode, 1);
  const int n = (1 << maxExponent_) / grain;
  const auto bits = static_cast<std::uint16_t>(((1u << n) - 1) << (column * n));
  for (int r = row * n; r < row * n + n; ++r) {
    std::uint16_t& line = selection.wanted[static_cast<std::size_t>(r)];
    line = set ? static_cast<std::uint16_t>(line | bits) : static_cast<std::uint16_t>(line & ~bits);
  }
  selection.RecomputeAnyWanted();
  pendingDirty_ = true;
}

void KDF2MapManagerImpl::SelectByRect(const MapRectangle& rect, std::int16_t level, bool set) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  EnvironmentCheck(false);
  if (tilingExponent_ < 0) throw KDF2MapManagerException(Code::TilingExponentNotSpecified);
  if (level < 0 || level >= levelCount_) return;
  BuildSelectionsFromCard();
  const DegreeRect area = DegreesOf(rect);
  const DiscLevel* top = disc_.sheetTable().level(0);
  if (!top) return;
  const int cells = 1 << tilingExponent_;
  const int width = (1 << maxExponent_) / cells;
  for (const DiscSheet& sheet : top->sheets()) {
    const DegreeRect sheetRect = RectOf(sheet);
    if (!area.Meets(sheetRect)) continue;
    SheetSelection& selection = SelectionOf(static_cast<std::int16_t>(sheet.index), 0);
    if (area.Covers(sheetRect)) {
      selection.wanted.fill(set ? 0xFFFF : 0);
      selection.anyWanted = set ? 1 : 0;
    } else {
      const double cw = (sheet.east - sheet.west) / cells, ch = (sheet.north - sheet.south) / cells;
      for (int r = 0; r < cells; ++r) {
        for (int c = 0; c < cells; ++c) {
          const DegreeRect cell{sheet.west + c * cw, sheet.south + r * ch, sheet.west + (c + 1) * cw,
                                sheet.south + (r + 1) * ch};
          if (!area.Meets(cell)) continue;
          const auto bits = static_cast<std::uint16_t>(((1u << width) - 1) << (c * width));
          for (int line = r * width; line < r * width + width; ++line) {
            std::uint16_t& word = selection.wanted[static_cast<std::size_t>(line)];
            word = set ? static_cast<std::uint16_t>(word | bits) : static_cast<std::uint16_t>(word & ~bits);
          }
        }
      }
      selection.RecomputeAnyWanted();
    }
    pendingDirty_ = true;
  }
}

void KDF2MapManagerImpl::SelectMeshByTerravaZuyou(std::int16_t sheetCode, std::uint8_t column,
                                                  std::uint8_t row) {
  SelectByZuyou(sheetCode, column, row, true);
}
void KDF2MapManagerImpl::DeselectMeshByTerravaZuyou(std::int16_t sheetCode, std::uint8_t column,
                                                    std::uint8_t row) {
  SelectByZuyou(sheetCode, column, row, false);
}
void KDF2MapManagerImpl::SelectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) {
  SelectByRect(rect, level, true);
}
void KDF2MapManagerImpl::DeselectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) {
  SelectByRect(rect, level, false);
}

void KDF2MapManagerImpl::BuildPendingLists() {
  if (!pendingDirty_) return;
  BuildSelectionsFromCard();
  const int cells = 1 << maxExponent_;
  for (int i = 0; i < levelCount_; ++i) {
    std::vector<TileEntry>& list = pending_[static_cast<std::size_t>(i)];
    list.clear();
    list.reserve(32);
    LevelRule& rule = levels_.Rule(static_cast<std::size_t>(i));
    const DiscLevel* discLevel = disc_.sheetTable().level(rule.DiscKey().level);
    if (!discLevel) continue;
    // Several reservation cells, or several finer tiles, may fall into one tile: each tile is
    // listed once, wanted when any of them wants it.
    std::unordered_map<std::uint64_t, std::size_t> listed;
    const auto add = [&](const DerivedTile& tile, bool wanted) {
      const auto [at, fresh] = listed.try_emplace(TileKey(tile.x, tile.y), list.size());
      if (!fresh) {
        if (wanted) list[at->second].wanted = 1;
        return;
      }
      const std::int32_t existing = CardTileSize(i, tile.x, tile.y);
      if (existing == 0 && !wanted) {
        listed.erase(at);
        return;
      }
      TileEntry entry;
      entry.level = static_cast<std::int16_t>(i);
      entry.wanted = wanted ? 1 : 0;
      entry.x = tile.x;
      entry.y = tile.y;
      entry.existingSize = existing;
      entry.sheetCode = tile.sheetCode;
      list.push_back(entry);
    };

    const int discLevelNumber = rule.DiscKey().level;
    if (discLevelNumber == -1) {
      // Only the sub-squares of a sheet read as written are present, and only they are given back.
      for (const SheetSelection& selection : selections_) {
        const DiscSheet* sheet = disc_.sheet(static_cast<std::uint16_t>(selection.sheetCode));
        if (!sheet) continue;
        for (int row = 0; row < cells; ++row) {
          for (int column = 0; column < cells; ++column) {
            const bool wanted = selection.WantedBit(column, row);
            if (!wanted && !selection.PresentBit(column, row)) continue;
            add(DetailTileOfCell(rule, *discLevel, *sheet, cells, column, row), wanted);
          }
        }
      }
    } else if (discLevelNumber == 0) {
      for (const SheetSelection& selection : selections_) {
        const DiscSheet* sheet = disc_.sheet(static_cast<std::uint16_t>(selection.sheetCode));
        // What the card holds of a sheet it did not hold whole is no sheet the user can give back.
        if (!sheet || (!selection.anyWanted && !selection.fromCard)) continue;
        add(SheetTile(rule, *sheet), selection.anyWanted != 0);
      }
    } else if (i > 0) {
      const std::vector<TileEntry> finer = pending_[static_cast<std::size_t>(i - 1)];
      for (const TileEntry& entry : finer) {
        const DiscSheet* from = disc_.sheet(static_cast<std::uint16_t>(entry.sheetCode));
        if (!from) continue;
        if (const std::optional<DerivedTile> tile = GatheredTile(rule, *discLevel, *from))
          add(*tile, entry.wanted != 0);
      }
    }
  }
  // A coarser tile that a sheet given back shares with one the card keeps any tile of stays, whether
  // that sheet is read as written or held only in part: it is not given back.
  const std::vector<std::set<std::pair<std::int32_t, std::int32_t>>> staying = TilesOfSheetsThatStay();
  for (int i = 0; i < levelCount_; ++i) {
    if (levels_.Rule(static_cast<std::size_t>(i)).DiscKey().level <= 0) continue;
    std::erase_if(pending_[static_cast<std::size_t>(i)], [&](const TileEntry& entry) {
      return !entry.wanted && staying[static_cast<std::size_t>(i)].count({entry.x, entry.y}) != 0;
    });
  }
  pendingDirty_ = false;
}

std::vector<std::set<std::pair<std::int32_t, std::int32_t>>> KDF2MapManagerImpl::TilesOfSheetsThatStay() {
  // The level-0 sheets that keep a tile of their own on the card: one of a level made from the disc's
  // level 0 or detail level that the pending lists do not give back.
  std::vector<const DiscSheet*> sheets;
  std::set<std::uint16_t> seen;
  for (int i = 0; i < levelCount_; ++i) {
    const int discLevelNumber = levels_.Rule(static_cast<std::size_t>(i)).DiscKey().level;
    if (discLevelNumber != 0 && discLevelNumber != -1) continue;
    std::set<std::pair<std::int32_t, std::int32_t>> givenBack;
    for (const TileEntry& entry : pending_[static_cast<std::size_t>(i)])
      if (!entry.wanted) givenBack.insert({entry.x, entry.y});
    ReadCardTiles(i);
    for (const auto& [xy, size] : cardTileSets_[static_cast<std::size_t>(i)].tiles) {
      if (givenBack.count(xy)) continue;
      const DiscSheet* sheet = SheetOfCardTile(i, xy.first, xy.second);
      if (sheet && seen.insert(sheet->index).second) sheets.push_back(sheet);
    }
  }
  // Their tiles at every level, derived as the pending lists derive them; at a coarser level also
  // from the pending entries of the level before that are gathered from them.
  const int cells = 1 << maxExponent_;
  std::vector<std::set<std::pair<std::int32_t, std::int32_t>>> tiles(static_cast<std::size_t>(levelCount_));
  std::vector<DerivedTile> finer;
  for (int i = 0; i < levelCount_; ++i) {
    LevelRule& rule = levels_.Rule(static_cast<std::size_t>(i));
    const int discLevelNumber = rule.DiscKey().level;
    const DiscLevel* discLevel = disc_.sheetTable().level(discLevelNumber);
    // Only a coarser level is gathered from the level before it.
    const bool feedsCoarser =
        i + 1 < levelCount_ && levels_.Rule(static_cast<std::size_t>(i + 1)).DiscKey().level > 0;
    std::vector<DerivedTile> here;
    if (!discLevel) {
    } else if (discLevelNumber == -1) {
      if (feedsCoarser)
        for (const DiscSheet* sheet : sheets)
          for (int row = 0; row < cells; ++row)
            for (int column = 0; column < cells; ++column)
              here.push_back(DetailTileOfCell(rule, *discLevel, *sheet, cells, column, row));
    } else if (discLevelNumber == 0) {
      for (const DiscSheet* sheet : sheets) here.push_back(SheetTile(rule, *sheet));
    } else if (i > 0) {
      const auto& before = tiles[static_cast<std::size_t>(i - 1)];
      for (const TileEntry& entry : pending_[static_cast<std::size_t>(i - 1)])
        if (before.count({entry.x, entry.y})) finer.push_back({entry.x, entry.y, entry.sheetCode});
      for (const DerivedTile& tile : finer) {
        const DiscSheet* from =
            tile.sheetCode < 0 ? nullptr : disc_.sheet(static_cast<std::uint16_t>(tile.sheetCode));
        if (!from) continue;
        if (const std::optional<DerivedTile> gathered = GatheredTile(rule, *discLevel, *from))
          here.push_back(*gathered);
      }
    }
    for (const DerivedTile& tile : here) tiles[static_cast<std::size_t>(i)].insert({tile.x, tile.y});
    finer = std::move(here);
  }
  return tiles;
}

std::int32_t KDF2MapManagerImpl::TilesLeftAlone() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  std::int32_t count = 0;
  for (int i = 0; i < levelCount_; ++i) {
    std::set<std::pair<std::int32_t, std::int32_t>> named;
    for (const TileEntry& entry : pending_[static_cast<std::size_t>(i)]) named.insert({entry.x, entry.y});
    ReadCardTiles(i);
    for (const auto& [xy, size] : cardTileSets_[static_cast<std::size_t>(i)].tiles)
      count += named.count(xy) ? 0 : 1;
  }
  return count;
}

void KDF2MapManagerImpl::GetKDF2MeshesInRect(MapRectangle area, std::int16_t level,
                                             std::vector<KDF2Mesh>& out) {
  AppendCardMeshes(&area, level, out);
}

void KDF2MapManagerImpl::GetKDF2MeshesOnCard(std::int16_t level, std::vector<KDF2Mesh>& out) {
  AppendCardMeshes(nullptr, level, out);
}

bool KDF2MapManagerImpl::CardContentsRead() {
  // Asked on a thread that must not wait for the card: while another call is under way, perhaps on
  // the card, nothing is known yet.
  std::unique_lock<std::recursive_mutex> lock(stateLock_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  // Refused before the card is looked at: no card chosen.
  if (cardRoot_.IsEmpty()) return true;
  // Its record of a write unreadable: the verdict is read again with the card at each reservation
  // (it may read by now), and that is a call to the card.
  if (recordUnreadable_) return false;
  if (!environmentLoaded_) return false;
  if (!environmentMergeable_) return true;  // another map set: refused from what was read
  for (const CardTileSet& set : cardTileSets_)
    if (!set.read) return false;
  return true;
}

void KDF2MapManagerImpl::AppendCardMeshes(const MapRectangle* area, std::int16_t level,
                                          std::vector<KDF2Mesh>& out) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  EnvironmentCheck(true);
  if (level < 0 || level >= levelCount_) throw KDF2MapManagerException(Code::IllegalArgument);
  // The whole card is what a look at it reads: every level's tiles with it, from which the
  // reservations are made afterwards without a call to the card.
  if (!area)
    for (int i = 0; i < levelCount_; ++i) ReadCardTiles(i);
  BuildPendingLists();
  const auto index = static_cast<std::size_t>(level);
  std::vector<TileEntry>& tiles = cardTiles_[index];
  if (tiles.empty()) {
    ReadCardTiles(level);
    // The tiles of a sheet that lacks any of its tiles are not shown as written: the sheet is
    // not on the card until a write completes it.
    const int discLevel = levels_.Rule(index).DiscKey().level;
    std::map<std::uint16_t, bool> whole;
    const auto ofWholeSheet = [&](std::int32_t x, std::int32_t y) {
      if (discLevel != 0 && discLevel != -1) return true;
      const DiscSheet* sheet = SheetOfCardTile(level, x, y);
      if (!sheet) return true;
      const auto [at, fresh] = whole.try_emplace(sheet->index, false);
      if (fresh) at->second = SheetWholeOnCard(*sheet);
      return at->second;
    };
    for (const auto& [xy, size] : cardTileSets_[index].tiles) {
      if (!ofWholeSheet(xy.first, xy.second)) continue;
      TileEntry entry;
      entry.level = level;
      entry.wanted = 1;
      entry.x = xy.first;
      entry.y = xy.second;
      entry.existingSize = size;
      tiles.push_back(entry);
    }
  }
  const LevelTiling& tiling = card_.mapSet.levels.at(index);
  const std::optional<DegreeRect> wanted = area ? std::optional(DegreesOf(*area)) : std::nullopt;
  for (const TileEntry& tile : tiles) {
    const TileRectangle r = tiling.TileRect(tile.x, tile.y);
    if (wanted && !wanted->Meets({r.west, r.south, r.east, r.north})) continue;
    KDF2Mesh mesh;
    mesh.rect = MapRectangleOfDegrees(r.west, r.south, r.east, r.north);
    mesh.keep = 1;
    for (const TileEntry& entry : pending_[index]) {
      if (entry.x == tile.x && entry.y == tile.y) {
        mesh.keep = entry.wanted;
        break;
      }
    }
    out.push_back(mesh);
  }
}

}  // namespace tilewright
