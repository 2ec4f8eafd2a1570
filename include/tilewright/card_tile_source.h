#pragma once
// The converter as the map windows' source of card tiles: the drawing pass asks it for the tiles
// on the card under a window, so that sheet frames can show which sheets the card holds. The
// program installs one over its converter with pictora::setCardTileSource while the converter
// lives, and takes it out again (setCardTileSource(nullptr, ...), which waits for a read in
// progress) before it destroys the converter. The converter guards its reservations and card
// listings with its own lock, so the drawing thread may ask while the user-interface thread
// changes reservations; while a size calculation or card write runs it refuses (busy), which the
// drawing pass takes as "no tiles".

#include <vector>

#include "pictora/card_tiles.h"
#include "tilewright/tilewright.h"

class KDF2CardTileSource final : public pictora::CardTileSource {
 public:
  explicit KDF2CardTileSource(KDF2MapManager& manager) : manager_(manager) {}

  void GetKDF2MeshesInRect(const MapRectangle& rect, int level,
                           std::vector<pictora::CardTile>& out) override {
    std::vector<KDF2Mesh> meshes;
    manager_.GetKDF2MeshesInRect(rect, static_cast<std::int16_t>(level), meshes);
    out.reserve(out.size() + meshes.size());
    for (const KDF2Mesh& mesh : meshes) out.push_back(pictora::CardTile{mesh.rect, mesh.keep});
  }

 private:
  KDF2MapManager& manager_;
};
