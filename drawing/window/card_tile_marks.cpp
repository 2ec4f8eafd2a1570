// The card's tiles as a look at the card found them, for the drawing passes.
#include <utility>

#include "pictora/card_tiles.h"

namespace pictora {
namespace {

struct Edges {
  double west, south, east, north;
};

// A MapRectangle is kept as a centre with full width and height. Halving in double keeps the half
// of an odd size: centre 100 and width 5 give 97.5 to 102.5.
Edges edgesOf(const MapRectangle& r) {
  const double x = r.centerX, y = r.centerY, halfWidth = r.width / 2.0, halfHeight = r.height / 2.0;
  return {x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight};
}

// Edges that merely touch count as meeting, so a tile that borders the rectangle is reported too.
bool meet(const MapRectangle& a, const MapRectangle& b) {
  const Edges p = edgesOf(a), q = edgesOf(b);
  return p.west <= q.east && q.west <= p.east && p.south <= q.north && q.south <= p.north;
}

}  // namespace

// The new set is built before the lock is taken; a reader that already copied the old pointer goes
// on with the old set unchanged.
void CardTileMarks::replace(std::vector<CardTile> level0, std::vector<CardTile> level1) {
  auto levels = std::make_shared<Levels>();
  levels->tiles[0] = std::move(level0);
  levels->tiles[1] = std::move(level1);
  std::lock_guard lock(lock_);
  levels_ = std::move(levels);
}

// `gone` is declared ahead of the guard, so it is destroyed after the unlock and the tiles are not
// freed under the lock.
void CardTileMarks::clear() {
  std::shared_ptr<const Levels> gone;
  std::lock_guard lock(lock_);
  gone = std::exchange(levels_, nullptr);
}

// The lock covers just the copy of the pointer, which keeps the set alive during the search.
// Matches are appended; `out` is not emptied first.
void CardTileMarks::GetKDF2MeshesInRect(const MapRectangle& rect, int level, std::vector<CardTile>& out) {
  if (level < 0 || level > 1) return;
  std::shared_ptr<const Levels> levels;
  {
    std::lock_guard lock(lock_);
    levels = levels_;
  }
  if (!levels) return;
  for (const CardTile& tile : levels->tiles[level])
    if (meet(rect, tile.rect)) out.push_back(tile);
}

}  // namespace pictora
