#pragma once
// The converter's tiles on the card as the map windows' source of card tiles: read through the
// converter on the thread that looks at the card, and handed to the drawing passes from memory, so
// that a drawing thread never waits for the card.

#include <utility>
#include <vector>

#include "pictora/card_tiles.h"
#include "tilewright/tilewright.h"

// Reads the card's tiles of levels 0 and 1 through `converter` into `marks`, on the calling thread:
// the converter reads everything it makes reservations from with them. What it throws passes on,
// the marks cleared first; a level the converter does not have holds no tile.
inline void readCardTileMarks(KDF2MapManager& converter, pictora::CardTileMarks& marks) {
  std::vector<pictora::CardTile> levels[2];
  try {
    for (std::int16_t level = 0; level < 2; ++level) {
      std::vector<KDF2Mesh> meshes;
      try {
        converter.GetKDF2MeshesOnCard(level, meshes);
      } catch (const KDF2MapManagerException& e) {
        if (level == 0 || e.code() != KDF2MapManagerException::IllegalArgument) throw;
      }
      for (const KDF2Mesh& mesh : meshes) levels[level].push_back(pictora::CardTile{mesh.rect, mesh.keep});
    }
  } catch (...) {
    marks.clear();
    throw;
  }
  marks.replace(std::move(levels[0]), std::move(levels[1]));
}

// The same as a source of its own over one converter, read as it is made; installed with
// pictora::setCardTileSource while the converter lives.
class KDF2CardTileSource final : public pictora::CardTileMarks {
 public:
  explicit KDF2CardTileSource(KDF2MapManager& manager) : manager_(manager) { read(); }

  // Reads the card's tiles again; a card that cannot be read shows none.
  void read() {
    try {
      readCardTileMarks(manager_, *this);
    } catch (...) {
    }
  }

 private:
  KDF2MapManager& manager_;
};
