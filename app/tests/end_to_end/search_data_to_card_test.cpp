// Search data as a user puts it on a card: in the search-data mode of the map's frame a city and
// a facility category are picked on the disc side and reserved, the export bar sizes and writes
// them, and the card then holds their search files, which the pages list on the card side.
#include <QTest>
#include <QTreeWidget>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>

#include "frame/main_frame.h"
#include "platform/device_watcher.h"
#include "platform/ui/device_change.h"
#include "testing/support/card_images.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/parts_needed.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

class SearchDataToCard : public UserPathTest {
 protected:
  int cardRows(QWidget& page) { return page.findChild<QTreeWidget*>("CardList")->topLevelItemCount(); }
  // Started on the sample map, in the search-data mode: the cities of 東京都 and the categories
  // of ｻｰﾋﾞｽ reserved.
  void reserveCitiesAndCategories() {
    startOnTheSampleMap();
    showSearchData();
    reserveFrom(page("AddressExportPage"), u8("東京都"));
    reserveFrom(page("FacilityExportPage"), u8("ｻｰﾋﾞｽ"));
  }
};

TEST_F(SearchDataToCard, ReservedCitiesAndCategoriesAreWrittenAsSearchFiles) {
  reserveCitiesAndCategories();
  QWidget& addresses = page("AddressExportPage");
  QWidget& facilities = page("FacilityExportPage");
  const int reservedRows = cardRows(addresses) + cardRows(facilities);
  ASSERT_GT(reservedRows, 0) << "nothing was reserved";

  runFromExportBar(u8("データサイズ計算"));
  const QString addressSize = exportValue(u8("住所データ："));
  const QString facilitySize = exportValue(u8("施設データ："));
  EXPECT_NE(addressSize, u8("0 KB"));
  EXPECT_NE(facilitySize, u8("0 KB"));

  runFromExportBar(u8("書き込み実行"));
  std::set<std::string> addressFiles, facilityFiles;
  for (const auto& f : cardFiles()) {
    if (f.rfind("PALM/PROGRAMS/LMP2/ADDRSRCH/", 0) == 0) addressFiles.insert(f);
    if (f.rfind("PALM/PROGRAMS/LMP2/INSTSRCH/", 0) == 0) facilityFiles.insert(f);
  }
  EXPECT_FALSE(addressFiles.empty()) << "no address search files on the card";
  EXPECT_FALSE(facilityFiles.empty()) << "no facility search files on the card";
  // The sizes shown are what the files take on the card.
  EXPECT_EQ(formatKB(double(usedBytes(addressFiles)) / 1024), addressSize);
  EXPECT_EQ(formatKB(double(usedBytes(facilityFiles)) / 1024), facilitySize);
  EXPECT_TRUE(leftovers().empty());
  // The card side lists the files written.
  EXPECT_GE(cardRows(addresses) + cardRows(facilities), reservedRows);
}

// Search files on the card marked for deletion on both pages, and the card then taken out and put
// back unchanged: the marks stand, the panes are still to be sized, and the next write deletes the
// files marked. A card with a serial, and one known by the files read of it.
struct CardKind {
  const char* name;
  bool withSerial;
  friend void PrintTo(const CardKind& kind, std::ostream* out) { *out << kind.name; }
};

class MarksOverAPull : public SearchDataToCard, public ::testing::WithParamInterface<CardKind> {
 protected:
  void SetUp() override {
    if (!GetParam().withSerial) {
      takeOut_ = [this] { pulled_ = std::make_unique<testsupport::ScopedFileFault>(card_, ENOMEDIUM); };
      putBack_ = [this] { pulled_.reset(); };
      return;
    }
    std::string why;
    if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
    const std::filesystem::path image = root_ / "card.img";
    ASSERT_TRUE(testsupport::makeCardImage(image, why, {.uuid = "0e6a4d2c-3b1f-4a5e-9d8c-7f6e5d4c3b2a"})) << why;
    // The reader's folder without a card is no card: its marker goes under the card's.
    std::filesystem::remove(card_ / "CARDEL.IND");
    reader_ = std::make_unique<testsupport::CardReader>(card_);
    ASSERT_TRUE(reader_->insert(image));
    std::ofstream(card_ / "CARDEL.IND") << "card";
    takeOut_ = [this] { reader_->pull(); };
    putBack_ = [this, image] { ASSERT_TRUE(reader_->insert(image)); };
  }
  // The program lets go of the card before the card's reader goes.
  void TearDown() override {
    if (app_) stop();
    reader_.reset();
  }

  void markEveryCardRow(QWidget& page) {
    page.findChild<QTreeWidget*>("CardList")->selectAll();
    QTest::mouseClick(page.findChild<QPushButton*>("ReserveDeleteButton"), Qt::LeftButton);
    pump(50);
  }
  // Waits until both pages show the card side as the card in the drive has it: none, or read.
  void waitForTheCardSide(bool cardIn) {
    for (const char* name : {"AddressExportPage", "FacilityExportPage"}) {
      QTreeWidget* list = page(name).findChild<QTreeWidget*>("CardList");
      ASSERT_TRUE(testsupport::waitFor([&] { return list->isEnabled() == cardIn; }, 10s)) << name;
    }
  }
  void notice(std::uint32_t event) {
    platform::ui::broadcastDeviceNotice({event, platform::DBT_DEVTYP_VOLUME, 1u << ('E' - 'A')});
  }
  static bool isSearchFile(const std::string& file) { return file.rfind("PALM/PROGRAMS/LMP2/", 0) == 0; }

  std::function<void()> takeOut_, putBack_;
  std::unique_ptr<testsupport::ScopedFileFault> pulled_;
  std::unique_ptr<testsupport::CardReader> reader_;
};

TEST_P(MarksOverAPull, TheMarksStandAndTheNextWriteDeletesTheFiles) {
  reserveCitiesAndCategories();
  QWidget& addresses = page("AddressExportPage");
  QWidget& facilities = page("FacilityExportPage");
  runFromExportBar(u8("書き込み実行"));
  std::set<std::string> written;
  for (const auto& file : cardFiles())
    if (isSearchFile(file) && file != "PALM/PROGRAMS/LMP2/LMPMAP.dat") written.insert(file);
  ASSERT_FALSE(written.empty());

  markEveryCardRow(addresses);
  markEveryCardRow(facilities);
  ASSERT_EQ(exportValue(u8("住所データ：")).toStdString(), "未計算");
  ASSERT_EQ(exportValue(u8("施設データ：")).toStdString(), "未計算");

  takeOut_();
  notice(platform::DBT_DEVICEREMOVECOMPLETE);
  waitForTheCardSide(false);
  EXPECT_EQ(exportValue(u8("住所データ：")).toStdString(), "未計算");
  EXPECT_EQ(exportValue(u8("施設データ：")).toStdString(), "未計算");
  putBack_();
  notice(platform::DBT_DEVICEARRIVAL);
  waitForTheCardSide(true);
  EXPECT_EQ(exportValue(u8("住所データ：")).toStdString(), "未計算");
  EXPECT_EQ(exportValue(u8("施設データ：")).toStdString(), "未計算");

  boxes_.clear();
  runFromExportBar(u8("書き込み実行"));
  for (const auto& file : cardFiles()) EXPECT_FALSE(written.count(file)) << file << " was marked and stays";
  EXPECT_EQ(cardRows(addresses) + cardRows(facilities), 0);
}

INSTANTIATE_TEST_SUITE_P(Cards, MarksOverAPull,
                         ::testing::Values(CardKind{"KnownByItsFiles", false}, CardKind{"WithASerial", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
