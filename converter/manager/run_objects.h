#pragma once
// What one size or write run builds for itself: its own disc context (with the run's heap
// budget), card file set, colour maps, level rules, category codes and icons, and the run's
// bookkeeping.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "cardfiles/run_record.h"
#include "disc/disc_context.h"
#include "icons/category_code_map.h"
#include "icons/symbol_icon_table.h"
#include "rules/level_rule_set.h"
#include "rules/palette_builder.h"

namespace tilewright {

struct RunObjects {
  struct TileId {
    int level;
    std::int32_t x, y;
  };

  DiscContext disc;
  CardFileSet card;
  PaletteBuilder palette;
  LevelRuleSet levels;
  CategoryCodeMap categories;
  SymbolIconTable icons;

  int sheetLevel = -1;     // with tiling exponent 0: the level of one tile per disc sheet
  int subSheetLevel = -1;  // the detail level whose tiles are made with their sheet's
  std::int32_t tileCount = 0;
  // The card's tiles the run leaves alone, which no pending entry names (KDF2MapManagerImpl::
  // TilesLeftAlone): counted among the tiles that stay, so that the map leaves only with its last.
  std::int32_t leftAlone = 0;
  // Write runs: what the run is about to change, on the card before its first change (the card
  // file set's record) and gone after its last. While `planning`, the run's steps only note the
  // tiles they would add and give back there, and change nothing.
  RunRecord record;
  bool recordWritten = false;
  bool planning = false;
  // Write runs: the tiles waiting in the card file set's batch, in the order written, and where
  // those of the pending entry under way begin (a sheet produced with its sub-sheet tiles: they
  // reach their names together or not at all).
  std::vector<TileId> waiting;
  std::size_t entryStart = 0;
  // Tiles that a commit cut off put in place all the same: a stop takes them back.
  std::vector<TileId> takeBack;
  // Write runs: the card's room as the run sees it, and the room kept for the management files.
  std::int64_t freeLeft = 0;
  std::int64_t reserve = 0;
  // The most room the run takes on the card at any point, counted as the run's size is (from
  // the free space the run found).
  std::int64_t roomNeeded = std::numeric_limits<std::int64_t>::min();
  void NeedRoom(std::int64_t bytes) { roomNeeded = std::max(roomNeeded, bytes); }
  bool changed = false;  // the run has written or deleted something on the card
  // A write run's commit is on the card (its map set file put in place, or taken off when the map
  // leaves): from here on it is finished, never taken back.
  bool committed = false;
  // A write run's record is gone, after its last change: the write is done on the card, and
  // nothing of it is taken back.
  bool done = false;
};

}  // namespace tilewright
