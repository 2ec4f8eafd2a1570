// A card whose tiles the user changes by hand while the program runs (a file manager, a shell): the
// marks of the sheets the card holds follow it. The presence poll lists the card's map folders, and a
// look that finds them changed has the map side read the card again, off the window's thread.
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "selection/map_select_manager_impl.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Japan and far around it (2^32 units to the full circle).
const MapRectangle kEverywhere{std::int32_t(140.0 / 360 * 4294967296.0), std::int32_t(36.0 / 360 * 4294967296.0),
                               1 << 29, 1 << 29};

class CardChangedByHand : public UserPathTest {
 protected:
  // The sheets the map marks as on the card: their tiles at level 1, as the drawing gets them.
  std::size_t marked() {
    std::vector<pictora::CardTile> tiles;
    static_cast<orlique::MapSelectManagerImpl&>(orlique::MapSelectManager::GetSoleInstance())
        .cardTileSource()
        ->GetKDF2MeshesInRect(kEverywhere, 1, tiles);
    return tiles.size();
  }
};

// A sheet's tile taken off the card with a file manager is no longer marked written after two looks
// at the card at most, and put back, it is marked again as soon.
TEST_F(CardChangedByHand, ATileTakenOffOrPutBackByHandShowsWithinTwoLooks) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  runFromExportBar(u8("書き込み実行"));
  const std::size_t written = marked();
  ASSERT_GE(written, 2u);
  fs::path tile;
  for (const std::string& file : tileFiles())
    if (file.rfind("POSITION/VCTMAP/QRVKDF2/1/", 0) == 0) tile = card_ / file;
  ASSERT_FALSE(tile.empty());
  const fs::path aside = root_ / "tile-aside";
  fs::rename(tile, aside);
  for (int look = 0; look < 2 && marked() != written - 1; ++look) seeTheCardNow();
  EXPECT_EQ(marked(), written - 1);

  fs::rename(aside, tile);
  for (int look = 0; look < 2 && marked() != written; ++look) seeTheCardNow();
  EXPECT_EQ(marked(), written);
}

}  // namespace
}  // namespace apptest
