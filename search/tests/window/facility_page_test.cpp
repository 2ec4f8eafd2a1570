// The facility page offscreen: the category, subcategory and prefecture chain over a synthetic
// disc, the search on the page's thread, the result list and its sorting, showing a result on the
// map, and what the page does on a disc without indexes.

#include <QHeaderView>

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

namespace {

// Clicks the header of a column of the result list.
void clickHeader(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

QPoint rowCentre(QTreeWidget* list, int row) {
  return list->visualItemRect(list->topLevelItem(row)).center();
}

// A person's double click: the press that selects, then the second press.
void doubleClickRow(QTreeWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, row));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, row));
}

TEST_F(SearchWindowTest, AColumnClickSortsTheRowsByTheBytesOfThatColumn) {
  openDisc();
  search::FacilitySearchPage& page = facilities();
  search(page, "金融", "銀行", "東京都");
  QTreeWidget* list = page.resultList();
  // Byte order of the disc's text: hiragana (0x82..) before kanji (0x8E..).
  clickHeader(list, 0);
  EXPECT_EQ(column(list, 0), QStringList({"あおば銀行", "うみ銀行", "三井銀行"}));
  clickHeader(list, 1);  // an empty telephone number first
  EXPECT_EQ(column(list, 1), QStringList({"", "03-1111-0001", "03-3333-0003"}));
  clickHeader(list, 3);  // empty comments first
  EXPECT_EQ(column(list, 3), QStringList({"", "位置なし", "本店"}));
  EXPECT_EQ(column(list, 0), QStringList({"あおば銀行", "うみ銀行", "三井銀行"}));
  clickHeader(list, 2);
  EXPECT_EQ(column(list, 2), QStringList({"東京都港区", "東京都千代田区", "東京都中央区"}));
}

TEST_F(SearchWindowTest, AChosenFacilityIsCentredOnTheMapWithItsCategoryShown) {
  openDisc();
  search::FacilitySearchPage& page = facilities();
  search(page, "金融", "銀行", "東京都");
  QTreeWidget* list = page.resultList();
  doubleClickRow(list, 0);
  ASSERT_EQ(program_.shown.size(), 1u);
  EXPECT_EQ(program_.shown[0].x, discAngleToMapCoord(5036400));
  EXPECT_EQ(program_.shown[0].y, discAngleToMapCoord(1285200));
  EXPECT_EQ(program_.document.shownCategories, std::vector<int>({5}));
  const SelectedFacility* chosen = engine().GetSelectedFacility();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(u8(chosen->name), "三井銀行");
  EXPECT_EQ(chosen->longitude, 5036400);

  // Return in the list does the same for the selected row.
  list->setCurrentItem(list->topLevelItem(1));
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_EQ(program_.shown.size(), 2u);
  EXPECT_EQ(program_.shown[1].x, discAngleToMapCoord(5036500));
}

TEST_F(SearchWindowTest, AFacilityWithoutAPositionCannotBeShown) {
  openDisc();
  search::FacilitySearchPage& page = facilities();
  search(page, "金融", "銀行", "東京都");
  QTreeWidget* list = page.resultList();
  list->setCurrentItem(list->topLevelItem(2));  // うみ銀行: longitude 0
  page.UpdateResultMenu();
  QAction* show = page.resultMenu()->actions().front();
  EXPECT_FALSE(show->isEnabled());
  EXPECT_EQ(page.resultMenu()->defaultAction(), nullptr);
  doubleClickRow(list, 2);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(program_.shown.empty());

  list->setCurrentItem(list->topLevelItem(0));
  page.UpdateResultMenu();
  EXPECT_TRUE(show->isEnabled());
  EXPECT_EQ(page.resultMenu()->defaultAction(), show);
}

TEST_F(SearchWindowTest, ACategoryWithoutPrefecturesOffersNoSearch) {
  openDisc();
  search::FacilitySearchPage& page = facilities();
  page.categoryCombo()->setCurrentIndex(page.categoryCombo()->findText("その他"));
  page.subcategoryCombo()->setCurrentIndex(0);  // a tree not divided by prefecture
  EXPECT_FALSE(page.prefectureCombo()->isEnabled());
  EXPECT_FALSE(page.searching());
  EXPECT_EQ(page.resultList()->topLevelItemCount(), 0);
}

}  // namespace
