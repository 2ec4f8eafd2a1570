#pragma once
// The handheld tiles already on the memory card, as the drawing pass asks for them to mark the
// sheets the card holds. The card converter provides the source; until one is installed the
// drawing pass reads no card tiles.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pictora/pictora_export.h"
#include "terrava/geometry.h"

class QObject;

namespace pictora {

// One tile of the card: its map rectangle and whether it is kept on the next conversion.
struct CardTile {
  MapRectangle rect{};
  std::int32_t keep = 0;
};

class PICTORA_EXPORT CardTileSource {
 public:
  virtual ~CardTileSource() = default;
  // Appends the tiles of `level` (0 detail, 1 ordinary) that lie in `rect`. Called on a map
  // window's drawing thread under the window's lock, which the user-interface thread takes too: it
  // answers from what is known of the card and never asks the card itself, which may take as long as
  // it likes to answer. May throw, which the drawing pass takes as "no tiles".
  virtual void GetKDF2MeshesInRect(const MapRectangle& rect, int level, std::vector<CardTile>& out) = 0;
};

// The card's tiles as the last look at the card found them: replaced whole by whoever looks, on its
// own thread, and read by the drawing passes under a lock that is held for nothing else.
class PICTORA_EXPORT CardTileMarks : public CardTileSource {
 public:
  // The tiles of levels 0 and 1 the card holds.
  void replace(std::vector<CardTile> level0, std::vector<CardTile> level1);
  // Nothing is known of a card.
  void clear();
  // Those that meet `rect`, edges touching included, as the converter lists those of an area.
  void GetKDF2MeshesInRect(const MapRectangle& rect, int level, std::vector<CardTile>& out) override;

 private:
  struct Levels {
    std::vector<CardTile> tiles[2];
  };
  std::mutex lock_;
  std::shared_ptr<const Levels> levels_;
};

// Message posted to the main window around a card-tile read: wParam 1 before, 0 after.
inline constexpr std::uint32_t UM_CARD_READ_BUSY = 0x0400 + 8;

// Installs the source (null: none) and the main window that is told when a read is busy (may be
// null); returns the previous source. The caller keeps both alive while map windows draw.
PICTORA_EXPORT CardTileSource* setCardTileSource(CardTileSource* source, QObject* mainWindow);

}  // namespace pictora
