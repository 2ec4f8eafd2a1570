// The export manager with the card-file worker over the sample map disc and a card folder: what
// the sizes promise is what the writes take, the card lists follow the writes and deletes, a
// damaged card file is skipped and the user told, a converter failure is shown without waiting.

#include "export/card_export_work.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "../card/card_fixture.h"
#include "../disc/disc_index_fixture.h"
#include "convoya/export_messages.h"
#include "convoya/map_export.h"
#include "export/search_data_export_impl.h"
#include "export_fixture.h"
#include "platform/drive_table.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/discbuilder/sample_map_disc.h"
#include "tilewright/tilewright.h"

namespace {

using disctest::sj;
using namespace searchexport;

// Gives category codes (the kind plus 100) or throws the exception it is given.
class FakeConverter final : public KDF2MapManager {
 public:
  void Destroy() override {}
  void SelectCardelDrive(char) override {}
  void SelectKDF2Directory(std::string) override {}
  int GetMaxKDF2Level() override { return 0; }
  void GetKDF2MeshesInRect(MapRectangle, std::int16_t, std::vector<KDF2Mesh>&) override {}
  void SpecifyTerravaMeshTilingExponent(std::uint8_t) override {}
  void SelectMeshByTerravaZuyou(std::int16_t, std::uint8_t, std::uint8_t) override {}
  void DeselectMeshByTerravaZuyou(std::int16_t, std::uint8_t, std::uint8_t) override {}
  void SelectMeshByKDF2Mesh(MapRectangle, std::int16_t) override {}
  void DeselectMeshByKDF2Mesh(MapRectangle, std::int16_t) override {}
  bool StartCalculateSize() override { return false; }
  void CancelCalculateSize() override {}
  int GetCalculatedSize() override { return 0; }
  bool StartCopyAndDeleteMap() override { return false; }
  void CancelCopyAndDeleteMap() override {}
  void SetProgressReportee(MapManageProgressReportee*) override {}
  int KDF2CategoryCodeFromTerravaLayerNumber(std::uint8_t kind) override {
    if (failure) throw KDF2MapManagerException(failure);
    return kind + 100;
  }
  bool GetFirstWrittenKDF2Mesh(MapRectangle*, std::int16_t*) override { return false; }

  std::int32_t failure = 0;
};

class FakeMap final : public convoya::MapExport {
 public:
  bool CalculateSize(QWidget*) override { return false; }
  void CancelCalculateSize() override {}
  bool CopyAndDeleteMap(QWidget*) override { return false; }
  void CancelCopyAndDeleteMap() override {}
  bool HasPendingChanges() override { return false; }
  bool IsMapExportPending() override { return false; }
  KDF2MapManager* GetKDF2MapManager() override { return &converter; }
  void SetNotifyWnd(QWidget*) override {}
  void SetCardelDrive(char, bool) override {}
  void ShowErrorMsg(const KDF2MapManagerException& error, const char* where) override {
    shown.emplace_back(error.code(), where);
  }

  FakeConverter converter;
  std::vector<std::pair<std::int32_t, std::string>> shown;
};

const std::string kTokyo = sj("東京都");
const std::string kChiyoda = sj("千代田区");
const std::string kService = "\xBB\xB0\xCB\xDE\xBD";  // ｻｰﾋﾞｽ
const std::string kBanks = sj("銀行");

class CardExportWorkTest : public disctest::DiscIndexTest {
 protected:
  static void SetUpTestSuite() { platform::ui::ensureApplication(); }

  CardExportWorkTest()
      : boxes_([this](const platform::ui::MessageBoxRequest& request) {
          boxTexts.push_back(request.text);
          return platform::ui::IDOK;
        }) {
    previousMap_ = convoya::setMapExport(&map);
    const std::int16_t handle = open(disc());
    set.ReadIndexes(handle, handle);
    manager.setIndexes(&set);
    manager.setWorker(makeCardExportWork());
    manager.SetNotifyWnd(&panel);
    manager.SetCardDrive('E', true);
    manager.OpenVolume(handle, handle);
  }
  ~CardExportWorkTest() override {
    pump();
    convoya::setMapExport(previousMap_);
  }

  // The sample map, whose banks (divided by prefecture) also come as a category of the handheld's
  // services: the card has folders only for the handheld's own facility names.
  static discbuilder::DiscBuilder disc() {
    discbuilder::DiscBuilder built = discbuilder::buildMapDisc(discbuilder::sampleMapRecipe()).disc;
    discbuilder::SearchIndexSpec indexes = discbuilder::sampleMapSearchIndexes();
    indexes.facilities.push_back({kService, {}, {{kBanks, indexes.facilities.at(0).tree}}});
    discbuilder::writeSearchIndexes(built, indexes);
    return built;
  }
  static void pump() {
    QApplication::processEvents();
    QApplication::processEvents();
  }
  std::uint32_t rounded(const std::string& path) {
    const auto bytes = std::filesystem::file_size(platform::resolveWindowsPath(path));
    return roundUpToCluster(static_cast<std::uint32_t>(bytes), manager.GetClusterSize());
  }

  cardtest::CardDrive drive;
  FakeMap map;
  exporttest::Recorder panel;
  SearchDataExportImpl manager;
  std::vector<QString> boxTexts;

 private:
  platform::ui::ScopedMessageBoxHandler boxes_;
  convoya::MapExport* previousMap_ = nullptr;
};

TEST_F(CardExportWorkTest, ReservedCityAndCategoryAreSizedWrittenListedAndDeleted) {
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  ASSERT_TRUE(manager.ReserveInstExport(kService, kBanks));

  ASSERT_TRUE(manager.CalcAddrSrchDataSize(&panel));
  ASSERT_TRUE(manager.CalcInstSrchDataSize(&panel));
  pump();
  const std::vector<long long> addressSize = panel.sizeStates(1);
  const std::vector<long long> facilitySize = panel.sizeStates(2);
  ASSERT_FALSE(addressSize.empty());
  ASSERT_FALSE(facilitySize.empty());
  EXPECT_GT(panel.count(convoya::UM_EXPORT_PROGRESS), 0);

  ASSERT_TRUE(manager.ExportAddrSrchData('E', &panel));
  manager.ExportInstSrchData('E', &panel);
  ASSERT_EQ(manager.addrCardFiles().size(), 1u);
  ASSERT_EQ(manager.instCardFiles().size(), 1u);
  const AddrSrchFileInfo city = manager.addrCardFiles()[0];
  const InstSrchFileInfo category = manager.instCardFiles()[0];
  EXPECT_EQ(city.prefecture, kTokyo);
  EXPECT_EQ(city.city, kChiyoda);
  EXPECT_EQ(category.facilityName, kService);
  EXPECT_EQ(category.category, kBanks);
  EXPECT_EQ(addressSize.back(), rounded(city.path));
  EXPECT_EQ(facilitySize.back(), rounded(category.path));
  EXPECT_TRUE(manager.addrReservations().empty());
  EXPECT_TRUE(manager.instReservations().empty());

  ASSERT_TRUE(manager.MarkAddrCardFile(kTokyo, kChiyoda, kCardToBeDeleted));
  ASSERT_TRUE(manager.MarkInstCardDelete(kService, kBanks));
  ASSERT_TRUE(manager.DeleteAddrSrchData('E', &panel));
  manager.DeleteInstSrchData('E', &panel);
  EXPECT_TRUE(manager.addrCardFiles().empty());
  EXPECT_TRUE(manager.instCardFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(platform::resolveWindowsPath(city.path)));
  EXPECT_FALSE(std::filesystem::exists(platform::resolveWindowsPath(category.path)));
  EXPECT_TRUE(boxTexts.empty());
}

TEST_F(CardExportWorkTest, DamagedCardFileIsLeftOutOfTheListAndReported) {
  ASSERT_TRUE(manager.ReserveAddrExport(kTokyo, kChiyoda));
  manager.CalcAddrSrchDataSize(&panel);
  ASSERT_TRUE(manager.ExportAddrSrchData('E', &panel));
  ASSERT_EQ(manager.addrCardFiles().size(), 1u);
  const std::filesystem::path damaged = drive.lmp2() / "ADDRSRCH" / "13" / "9";
  cardtest::writeHostFile(damaged, std::vector<std::uint8_t>(40, 0xFF));

  manager.OnCardInserted('E');
  EXPECT_EQ(manager.addrCardFiles().size(), 1u);
  EXPECT_TRUE(boxTexts.empty()) << "the report is posted, not shown on the spot";
  pump();
  ASSERT_EQ(boxTexts.size(), 1u);
  EXPECT_TRUE(boxTexts[0].contains("9")) << boxTexts[0].toStdString();
}

TEST_F(CardExportWorkTest, ConverterFailureFailsTheFacilityExportAndIsShownLater) {
  map.converter.failure = KDF2MapManagerException::TerravaLayerNumberNotExisted;
  ASSERT_TRUE(manager.ReserveInstExport(kService, kBanks));
  EXPECT_THROW(manager.ExportInstSrchData('E', &panel), SrchDataExportException);
  EXPECT_TRUE(manager.instCardFiles().empty());
  EXPECT_TRUE(map.shown.empty()) << "never shown from the worker's thread";
  pump();
  ASSERT_EQ(map.shown.size(), 1u);
  EXPECT_EQ(map.shown[0].first, KDF2MapManagerException::TerravaLayerNumberNotExisted);
}

TEST(CardExportWorkProgram, TheProgramsManagerHasTheCardWorker) {
  EXPECT_NE(SearchDataExportImpl::instance().GetWorker(), nullptr);
}

}  // namespace
