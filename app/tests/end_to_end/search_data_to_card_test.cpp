// Search data as a user puts it on a card: in the search-data mode of the map's frame a city and
// a facility category are picked on the disc side and reserved, the export bar sizes and writes
// them, and the card then holds their search files, which the pages list on the card side.
#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "frame/main_frame.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

class SearchDataToCard : public UserPathTest {
 protected:
  QWidget& page(const char* name) {
    auto* p = app_->mainFrame()->findChild<QWidget*>(name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
  }
  // Chooses `choice` in the page's combo, waits for the disc side to fill and reserves its rows.
  void reserveFrom(QWidget& page, const QString& choice) {
    auto* combo = page.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(choice);
    ASSERT_GE(index, 0) << choice.toStdString();
    combo->setCurrentIndex(index);
    auto* disc = page.findChild<QTreeWidget*>("DiscList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return disc->topLevelItemCount() > 0; }, 5000));
    disc->selectAll();
    QTest::mouseClick(page.findChild<QPushButton*>("ReserveButton"), Qt::LeftButton);
    pump(50);
  }
  int cardRows(QWidget& page) { return page.findChild<QTreeWidget*>("CardList")->topLevelItemCount(); }
};

TEST_F(SearchDataToCard, ReservedCitiesAndCategoriesAreWrittenAsSearchFiles) {
  startOnTheSampleMap();
  // The switcher bar's tab of the search data.
  QAbstractButton* tab = nullptr;
  for (auto* button : app_->mainFrame()->findChildren<QAbstractButton*>())
    if (button->text() == u8("検索データを選ぶ")) tab = button;
  ASSERT_NE(tab, nullptr);
  QTest::mouseClick(tab, Qt::LeftButton);
  pump(600);  // the cities come half a second after the prefectures
  QWidget& addresses = page("AddressExportPage");
  QWidget& facilities = page("FacilityExportPage");
  reserveFrom(addresses, u8("東京都"));
  reserveFrom(facilities, u8("ｻｰﾋﾞｽ"));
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

}  // namespace
}  // namespace apptest
