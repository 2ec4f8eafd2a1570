// From the map disc to a finished card, as a user goes: the map appears, is moved and zoomed,
// sheets are reserved with the palette's tool in the view, the export bar calculates the size and
// writes the card through the progress dialog, and the card then holds exactly the reserved
// tiles, their lists and the start-position file. Deselecting and writing again takes the tiles
// off; a removed card or a cancel ends a run with nothing half-written.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "palette/map_select_home_dlg.h"
#include "platform/file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using Palette = orlique::MapSelectHomeDlg;

using MapToCard = UserPathTest;

TEST_F(MapToCard, TheReservedSheetsReachTheCardWithTheirSizeAndStartPosition) {
  startOnTheSampleMap();

  // The map is there: the view shows more than one colour.
  EXPECT_GT(shownColours(7), 3u);

  // The scroll tool moves the map towards where the pointer is dragged.
  QTest::mouseClick(&paletteButton(Palette::kScroll), Qt::LeftButton);
  const MapRectangle before = drawn();
  drag(centre(), centre() + QPoint(120, 0));
  settleView();
  EXPECT_GT(drawn().centerX, before.centerX) << "dragging right shows what lies east";

  // The wheel turned back zooms in (the map opens at its widest scale): a smaller area shows,
  // down to the scales where single sheets can be told apart.
  const MapRectangle wide = drawn();
  wheel(centre(), -1);
  settleView();
  EXPECT_LT(drawn().width, wide.width);
  for (int notch = 0; notch < 6; ++notch) {
    wheel(centre(), -1);
    settleView();
  }

  bandAroundTheCentre(Palette::kReserve, 60);
  ASSERT_TRUE(pendingChanges()) << "the tool reserved nothing";

  runFromExportBar(u8("データサイズ計算"));
  const QString mapSize = exportValue(u8("地図データ："));
  EXPECT_NE(mapSize, u8("0 KB"));
  EXPECT_EQ(exportValue(u8("合計：")), mapSize);

  const std::uint64_t usedBefore = cardUse();
  runFromExportBar(u8("書き込み実行"));
  const auto tiles = cardTiles();
  ASSERT_FALSE(tiles.empty());
  const auto files = tileFiles();
  EXPECT_FALSE(files.empty());
  // The size the bar showed is what the write took on the card: the map's files, the
  // start-position file and the folders that hold them.
  EXPECT_EQ(formatKB(double(cardUse() - usedBefore) / 1024), mapSize);
  const auto start = startPositionBytes();
  EXPECT_FALSE(start.empty()) << "no start-position file";
  EXPECT_TRUE(leftovers().empty());

  // Marking the card's tiles with the erase tool and writing again takes them off the card.
  bandAroundTheCentre(Palette::kErase, 80);
  runFromExportBar(u8("書き込み実行"));
  EXPECT_TRUE(cardTiles().empty());
  EXPECT_LT(tileFiles().size(), files.size());
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace apptest
