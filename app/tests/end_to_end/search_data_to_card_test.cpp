// Search data as a user puts it on a card: in the search-data mode of the map's frame a city and
// a facility category are picked on the disc side and reserved, the export bar sizes and writes
// them, and the card then holds their search files, which the pages list on the card side.
#include <QTreeWidget>

#include "frame/main_frame.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

class SearchDataToCard : public UserPathTest {
 protected:
  int cardRows(QWidget& page) { return page.findChild<QTreeWidget*>("CardList")->topLevelItemCount(); }
};

TEST_F(SearchDataToCard, ReservedCitiesAndCategoriesAreWrittenAsSearchFiles) {
  startOnTheSampleMap();
  showSearchData();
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
