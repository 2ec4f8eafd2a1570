// A card whose tiles the user changes by hand while the program runs (a file manager, a shell): the
// marks of the sheets the card holds follow it. The presence poll lists the card's map folders, and a
// look that finds them changed has the map side read the card again, off the window's thread.
#include <QTest>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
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
  // Sheets written around the centre of the map; one sheet's own tile on the card.
  fs::path writeAndTakeASheetsTile() {
    startOnTheSampleMap();
    reserveAroundTheCentre();
    runFromExportBar(u8("書き込み実行"));
    fs::path tile;
    for (const std::string& file : tileFiles())
      if (file.rfind("POSITION/VCTMAP/QRVKDF2/1/", 0) == 0) tile = card_ / file;
    return tile;
  }
};

// A sheet's tile taken off the card with a file manager is no longer marked written after two looks
// at the card at most, and put back, it is marked again as soon.
TEST_F(CardChangedByHand, ATileTakenOffOrPutBackByHandShowsWithinTwoLooks) {
  const fs::path tile = writeAndTakeASheetsTile();
  const std::size_t written = marked();
  ASSERT_GE(written, 2u);
  ASSERT_FALSE(tile.empty());
  const fs::path aside = root_ / "tile-aside";
  fs::rename(tile, aside);
  for (int look = 0; look < 2 && marked() != written - 1; ++look) seeTheCardNow();
  EXPECT_EQ(marked(), written - 1);

  fs::rename(aside, tile);
  for (int look = 0; look < 2 && marked() != written; ++look) seeTheCardNow();
  EXPECT_EQ(marked(), written);
}

// The card written long ago (every file and folder of it last changed an hour before) and looked at
// since, so that the presence poll's listing keeps its folders as it found them and reads none again
// unless it changed. Then, by hand, only one old folder changes: a sheet's tile taken off with a file
// manager; taken off with its folder's time kept, as a tool that keeps times leaves it; put in empty
// with the folder's time kept, and filled after a look, as a copy makes a file and then writes it.
// Each time the marks follow within two looks at the card.
TEST_F(CardChangedByHand, ATileChangedByHandInAnOldFolderShowsWithinTwoLooks) {
  const fs::path tile = writeAndTakeASheetsTile();
  const std::size_t written = marked();
  ASSERT_GE(written, 2u);
  ASSERT_FALSE(tile.empty());
  const fs::path folder = tile.parent_path();
  std::string bytes;
  {
    std::ifstream in(tile, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto ageTheCard = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(card_ / "POSITION"))
      fs::last_write_time(entry.path(), longAgo);
    fs::last_write_time(card_ / "POSITION", longAgo);
    // Looked at twice: the first look reads the folders that changed, the second keeps them.
    seeTheCardNow();
    seeTheCardNow();
  };
  const auto marksWithinTwoLooks = [&](std::size_t expected) {
    for (int look = 0; look < 2 && marked() != expected; ++look) seeTheCardNow();
    return marked();
  };
  const struct {
    const char* what;
    std::function<void()> takeOff, putBack;
  } changes[] = {
      {"with a file manager", [&] { fs::remove(tile); },
       [&] { std::ofstream(tile, std::ios::binary) << bytes; }},
      {"keeping the folder's time",
       [&] {
         fs::remove(tile);
         fs::last_write_time(folder, longAgo);
       },
       [&] {
         std::ofstream(tile, std::ios::binary) << bytes;
         fs::last_write_time(folder, longAgo);
       }},
      {"put back empty, then filled",
       [&] {
         fs::remove(tile);
         fs::last_write_time(folder, longAgo);
       },
       [&] {
         std::ofstream(tile, std::ios::binary).close();
         fs::last_write_time(folder, longAgo);
         seeTheCardNow();
         EXPECT_EQ(marked(), written - 1) << "an empty tile is none";
         std::ofstream(tile, std::ios::binary | std::ios::trunc) << bytes;
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    ageTheCard();
    ASSERT_EQ(marked(), written);
    change.takeOff();
    EXPECT_EQ(marksWithinTwoLooks(written - 1), written - 1);
    ageTheCard();
    change.putBack();
    EXPECT_EQ(marksWithinTwoLooks(written), written);
  }
}

}  // namespace
}  // namespace apptest
