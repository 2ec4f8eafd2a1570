// The facility page offscreen: the category, subcategory and prefecture chain over a synthetic
// disc, the search on the page's thread, the result list and its sorting, showing a result on the
// map, and what the page does on a disc without indexes.

#include "search_window_fixture.h"

using namespace searchwindowtest;

namespace {

TEST_F(SearchWindowTest, FacilitiesOfACategoryAndPrefectureAreListedInDiscOrder) {
  openDisc();
  search::FacilitySearchPage& page = facilities();
  EXPECT_EQ(texts(page.categoryCombo()), QStringList({"金融", "公園", "その他"}));
  EXPECT_EQ(page.categoryCombo()->currentIndex(), 0);  // the remembered category (none: the first)
  EXPECT_EQ(texts(page.subcategoryCombo()), QStringList({"銀行"}));
  EXPECT_FALSE(page.prefectureCombo()->isEnabled());

  search(page, "金融", "銀行", "東京都");
  EXPECT_EQ(texts(page.prefectureCombo()), QStringList({"東京都", "大阪府"}));
  EXPECT_EQ(column(page.resultList(), 0), QStringList({"三井銀行", "あおば銀行", "うみ銀行"}));
  EXPECT_EQ(column(page.resultList(), 1), QStringList({"03-3333-0003", "03-1111-0001", ""}));
  EXPECT_EQ(column(page.resultList(), 2), QStringList({"東京都中央区", "東京都千代田区", "東京都港区"}));
  EXPECT_EQ(column(page.resultList(), 3), QStringList({"本店", "", "位置なし"}));
  EXPECT_EQ(window().statusText(), "該当件数 3件");

  page.prefectureCombo()->setCurrentIndex(page.prefectureCombo()->findText("大阪府"));
  ASSERT_TRUE(waitForSearch(page));
  EXPECT_EQ(column(page.resultList(), 0), QStringList({"なにわ銀行"}));
  EXPECT_EQ(window().statusText(), "該当件数 1件");
}

}  // namespace
