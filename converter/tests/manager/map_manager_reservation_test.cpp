// Reservations through the real manager: by handheld rectangle, by sub-square of a sheet, and
// what the card listing shows of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "cardfiles/card_paths.h"
#include "manager/map_coordinates.h"
#include "manager/map_manager_impl.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

// Reads the real manager's state beside the card's tile names, so a test can check a reservation
// both before a write, in the manager, and after it, on the card.
class MapManagerReservationTest : public ManagerFixture {
 protected:
  // The cast is unchecked: it holds only while the fixture's manager_ points at a
  // KDF2MapManagerImpl.
  KDF2MapManagerImpl& Impl() { return *static_cast<KDF2MapManagerImpl*>(manager_); }
  // The lookup's result is dereferenced as it comes, so the column and row must name a sheet the
  // disc has.
  const DiscSheet& Sheet(int column, int row) { return *Impl().Disc().sheet(Level0Sheet(column, row)); }

  // The card name of the level's tile that holds a point.
  std::string TileAt(int level, double longitude, double latitude) {
    // The level's own rule picks the tile, and backslashes become slashes so that the name
    // compares equal to those TilesOf lists.
    const auto [x, y] = Impl().Levels().Rule(static_cast<std::size_t>(level)).TileOfPoint(longitude, latitude);
    std::string name = "POSITION/VCTMAP/QRVKDF2/" + TileRelativePath(level, x, y);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }
  // Sorted, as std::set_difference needs its inputs to be.
  std::set<std::string> TileSet(int level) const {
    const auto tiles = TilesOf(level);
    return {tiles.begin(), tiles.end()};
  }
};

TEST_F(MapManagerReservationTest, RectanglesReserveAndGiveBackTheSubSquaresTheyMeet) {
  KDF2MapManager& m = OpenOnCard(1);
  const DiscSheet& sheet = Sheet(1, 1);
  const double midX = (sheet.west + sheet.east) / 2, midY = (sheet.south + sheet.north) / 2;
  // Inside the sheet's south-west quarter, away from its edges.
  const MapRectangle quarter =
      MapRectangleOfDegrees(sheet.west + 0.001, sheet.south + 0.001, midX - 0.001, midY - 0.001);

  m.SelectMeshByKDF2Mesh(quarter, 4);  // no such level: nothing changes
  EXPECT_TRUE(Impl().Selections().empty());
  m.SelectMeshByKDF2Mesh(quarter, 0);
  ASSERT_EQ(Impl().Selections().size(), 1u);
  EXPECT_EQ(Impl().Selections()[0].sheetCode, static_cast<std::int16_t>(Level0Sheet(1, 1)));
  // Bit 0 is the south-west sub-square, the only one the rectangle meets.
  EXPECT_EQ(Impl().Selections()[0].wanted[0], 0b1);
  EXPECT_EQ(Impl().Selections()[0].wanted[1], 0);

  ASSERT_EQ(RunToEnd(true), 0);
  // The point 0.01 degrees in from the south-west corner lies in the one level 0 tile that was
  // reserved.
  EXPECT_EQ(TilesOf(0), (std::vector<std::string>{TileAt(0, sheet.west + 0.01, sheet.south + 0.01)}));
  // A single reserved sub-square is enough to bring the sheet's level 1 tile.
  EXPECT_EQ(TilesOf(1).size(), 1u);

  // Given back at level 1, though it was reserved at level 0.
  m.DeselectMeshByKDF2Mesh(quarter, 1);
  std::vector<KDF2Mesh> meshes;
  m.GetKDF2MeshesInRect(quarter, 0, meshes);
  // The tile stays on the card until the next write, so it is still listed, but with keep at 0.
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0].keep, 0);
  ASSERT_EQ(RunToEnd(true), 0);
  for (int level = 0; level < 4; ++level) EXPECT_TRUE(TilesOf(level).empty()) << level;
}

TEST_F(MapManagerReservationTest, OneSubSquareGivenBackAfterAWriteTakesOnlyItsTileOff) {
  KDF2MapManager& m = OpenOnCard(1);
  const auto code = static_cast<std::int16_t>(Level0Sheet(1, 1));
  // Reserves all four sub-squares, (0,0), (1,0), (0,1) and (1,1), which makes four level 0 tiles
  // under one level 1 tile.
  for (std::uint8_t row = 0; row < 2; ++row)
    for (std::uint8_t column = 0; column < 2; ++column) m.SelectMeshByTerravaZuyou(code, column, row);
  ASSERT_EQ(RunToEnd(true), 0);
  const std::set<std::string> before = TileSet(0);
  ASSERT_EQ(before.size(), 4u);
  const auto sheetTiles = TilesOf(1);
  ASSERT_EQ(sheetTiles.size(), 1u);

  // The reservations are rebuilt from the card: the south-east sub-square is given back.
  m.DeselectMeshByTerravaZuyou(code, 1, 0);
  ASSERT_EQ(RunToEnd(true), 0);
  const DiscSheet& sheet = Sheet(1, 1);
  const std::set<std::string> after = TileSet(0);
  std::set<std::string> gone;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(gone, gone.end()));
  EXPECT_EQ(gone, (std::set<std::string>{TileAt(0, sheet.east - 0.01, sheet.south + 0.01)}));
  // The difference shows only removals; 4 - 1 = 3 also rules out a tile added in the same write.
  EXPECT_EQ(after.size(), 3u);
  // The level 1 tile stays because three of its sub-squares are still reserved.
  EXPECT_EQ(TilesOf(1), sheetTiles);
}

TEST_F(MapManagerReservationTest, AnEmptyCardListsNoTilesEvenWithSheetsReserved) {
  KDF2MapManager& m = OpenOnCard(0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
  const MapRectangle everywhere = MapRectangleOfDegrees(130, 30, 150, 40);
  for (std::int16_t level = 0; level < 4; ++level) {
    std::vector<KDF2Mesh> meshes;
    m.GetKDF2MeshesInRect(everywhere, level, meshes);
    EXPECT_TRUE(meshes.empty()) << level;
  }
  // Without this check the loop would also pass if the reservation had never been made.
  EXPECT_FALSE(Impl().Pending()[1].empty());  // reserved, but not on the card
}

}  // namespace
}  // namespace tilewright::testing
