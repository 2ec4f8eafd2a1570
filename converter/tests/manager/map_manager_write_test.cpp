// The main road: sheets reserved on a disc are calculated, written to the card, listed, and
// deleted again when the user gives them up.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cardfiles/card_codec.h"
#include "cardfiles/card_file.h"
#include "cardfiles/map_set.h"
#include "cardfiles/run_record.h"
#include "cardfiles/vendor_list.h"
#include "manager/map_coordinates.h"
#include "manager/map_manager_impl.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

using Code = KDF2MapManagerException;

std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
std::uint32_t Big32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

class MapManagerWriteTest : public ManagerFixture {
 protected:
  void ExpectProgressWellFormed() {
    const auto reports = sink_.Reports();
    ASSERT_FALSE(reports.empty());
    int last = 0;
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
      EXPECT_LE(reports[i].first, 99);
      EXPECT_EQ(reports[i].second, 0);
      EXPECT_GE(reports[i].first, last);
      last = reports[i].first;
    }
    EXPECT_EQ(reports.back().first, 100);
    EXPECT_EQ(sink_.Finals(), 1);
  }
};

TEST_F(MapManagerWriteTest, ReservedSheetsAreCalculatedWrittenListedAndDeletedAgain) {
  KDF2MapManager& m = OpenOnCard(0);
  EXPECT_EQ(m.GetMaxKDF2Level(), 3);
  const std::uint16_t a = Level0Sheet(1, 1), b = Level0Sheet(2, 1);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(a), 0, 0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(b), 0, 0);

  ASSERT_EQ(RunToEnd(false), 0);
  ExpectProgressWellFormed();
  const int calculated = m.GetCalculatedSize();
  EXPECT_GT(calculated, 0);
  EXPECT_TRUE(CardFiles().empty());  // a size run writes nothing
  // Again, from the sizes it remembers.
  ASSERT_EQ(RunToEnd(false), 0);
  EXPECT_EQ(m.GetCalculatedSize(), calculated);

  const std::int64_t before = CardBytes();
  ASSERT_EQ(RunToEnd(true), 0);
  ExpectProgressWellFormed();
  const std::int64_t written = CardBytes() - before;
  EXPECT_EQ(calculated, written / 1024);
  EXPECT_EQ(m.GetCalculatedSize(), calculated);

  // Two sheet tiles and their 2 x 2 detail tiles each; the coarser levels gather them.
  EXPECT_EQ(TilesOf(1).size(), 2u);
  EXPECT_EQ(TilesOf(0).size(), 8u);
  EXPECT_GE(TilesOf(2).size(), 1u);
  EXPECT_GE(TilesOf(3).size(), 1u);

  // Every file decodes with the converter's own readers.
  const std::filesystem::path root = card_.path() / "POSITION" / "VCTMAP";
  {
    CardFileReader reader;
    ASSERT_TRUE(reader.Open("E:\\POSITION\\VCTMAP\\QRVKDF2\\DATA\\MAPMNG.DAT"));
    CardInput in(reader);
    MapSetRecord mapSet;
    mapSet.Read(in);
    EXPECT_EQ(mapSet.LevelCount(), 4);
  }
  {
    CardFileReader reader;
    ASSERT_TRUE(reader.Open("E:\\POSITION\\VCTMAP\\VENDER.DAT"));
    CardInput in(reader);
    VendorList vendors;
    vendors.Read(in);
    ASSERT_EQ(vendors.records.size(), 1u);
    EXPECT_EQ(vendors.records[0].code, "QRVKDF2");
  }
  for (const std::string& tile : TilesOf(1)) {
    const auto bytes = ReadHostFile(card_.path() / tile);
    ASSERT_GE(bytes.size(), 52u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KDF2");
    EXPECT_EQ(bytes[6], 52);
    EXPECT_EQ(Big32(bytes, 44), bytes.size());
  }

  // The card's tiles are listed and kept.
  std::vector<KDF2Mesh> meshes;
  const MapRectangle everywhere = MapRectangleOfDegrees(130, 30, 150, 40);
  m.GetKDF2MeshesInRect(everywhere, 1, meshes);
  ASSERT_EQ(meshes.size(), 2u);
  for (const KDF2Mesh& mesh : meshes) EXPECT_EQ(mesh.keep, 1);
  MapRectangle first;
  std::int16_t firstLevel = -1;
  EXPECT_TRUE(m.GetFirstWrittenKDF2Mesh(&first, &firstLevel));
  EXPECT_EQ(firstLevel, 0);

  // Giving one sheet up marks its tiles for deletion; the next write deletes them.
  m.DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(a), 0, 0);
  meshes.clear();
  m.GetKDF2MeshesInRect(everywhere, 1, meshes);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0].keep + meshes[1].keep, 1);
  ASSERT_EQ(RunToEnd(false), 0);
  // At its fullest the write holds the new copy of its map set file, its commit, beside the old:
  // the tiles given back go after it.
  EXPECT_EQ(m.GetCalculatedSize(), cluster_ / 1024);
  ASSERT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(1).size(), 1u);
  EXPECT_EQ(TilesOf(0).size(), 4u);

  // Giving up the last sheet removes every tile, the management files and, with the map's
  // record, the vendor list that held no other.
  m.DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(b), 0, 0);
  ASSERT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(CardFiles(), (std::map<std::string, std::uintmax_t>{}));
}

// A write is noted where the program keeps its settings before its record reaches the card, and the
// note goes once the record is gone: a write cut off keeps its note, and its record on the card
// carries the number the note names.
TEST_F(MapManagerWriteTest, AWriteIsNotedBeforeItsRecordReachesTheCardAndTheNoteGoesWithTheRecord) {
  OpenOnCard(0);
  const std::filesystem::path map = card_.path() / "POSITION/VCTMAP/QRVKDF2";
  std::vector<std::uint64_t> noted;
  bool recordFirst = false;
  notes_.onNote = [&](std::uint64_t run) {
    noted.push_back(run);
    if (!std::filesystem::exists(map)) return;
    for (const auto& entry : std::filesystem::directory_iterator(map))
      recordFirst |= entry.path().filename().string().find(RunRecord::kFileName) != std::string::npos;
  };
  Reserve({{1, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_TRUE(notes_.Dropped(noted[0]));

  Reserve({{2, 1}}, true);
  EXPECT_NE(WriteCutOffAfter(TilePutInPlace), 0);
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_FALSE(recordFirst) << "a record reached the card before its write was noted";
  EXPECT_FALSE(notes_.Dropped(noted[1]));
  const auto bytes = ReadHostFile(map / RunRecord::kFileName);
  const std::optional<RunRecord> record = DecodeRunRecord({bytes.begin(), bytes.end()});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->run, noted[1]);
}

TEST_F(MapManagerWriteTest, ADiscWithFewerLevelsThanTheLevelTableIsWrittenWithoutTheLevelsItLacks) {
  // The shipped level table reaches up to disc level 2; this disc's root is level 1.
  discbuilder::MapDiscSpec recipe = Recipe();
  recipe.grid.topLevel = 1;
  recipe.dpat2 = discbuilder::sampleDpat2WithSymbols(1);
  recipe.sheetBlocks.clear();
  const std::vector<discbuilder::SheetSpec> sheets = discbuilder::makeSheetGrid(recipe.grid);
  for (std::uint16_t i = 1; i < sheets.size(); ++i) recipe.sheetBlocks[i] = discbuilder::sampleSheetBlock(i);
  KDF2MapManager& m = Open(recipe);
  m.SelectCardelDrive('E');
  m.SelectKDF2Directory("QRVKDF2");
  m.SetProgressReportee(&sink_);
  m.SpecifyTerravaMeshTilingExponent(0);
  EXPECT_EQ(m.GetMaxKDF2Level(), 3);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(discbuilder::gridSheetIndex(map_->sheets, recipe.grid, 1, 0)),
                             0, 0);

  ASSERT_EQ(RunToEnd(false), 0);
  const int calculated = m.GetCalculatedSize();
  ASSERT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(calculated, CardBytes() / 1024);
  EXPECT_EQ(TilesOf(0).size(), 4u);
  EXPECT_EQ(TilesOf(1).size(), 1u);
  EXPECT_EQ(TilesOf(2).size(), 1u);
  EXPECT_TRUE(TilesOf(3).empty());

  // The map set still names four levels; the one the disc lacks is tiled like the disc's
  // coarsest level, so that nothing reading the card divides by a tile size of 0.
  CardFileReader reader;
  ASSERT_TRUE(reader.Open("E:\\POSITION\\VCTMAP\\QRVKDF2\\DATA\\MAPMNG.DAT"));
  CardInput in(reader);
  MapSetRecord mapSet;
  mapSet.Read(in);
  ASSERT_EQ(mapSet.LevelCount(), 4);
  EXPECT_EQ(mapSet.levels[3].tileWidth, mapSet.levels[2].tileWidth);
  EXPECT_EQ(mapSet.levels[3].tileHeight, mapSet.levels[2].tileHeight);
  EXPECT_GT(mapSet.levels[3].tileWidth, 0);
}

}  // namespace
}  // namespace tilewright::testing
