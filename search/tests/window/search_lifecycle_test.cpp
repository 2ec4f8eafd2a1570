// A facility search on the page's thread meets the end of its map, of its window or a newer
// search: it is cancelled and joined, and nothing of it reaches a page afterwards. A disc whose
// facility index cannot be read gives the page's error text.

#include "search_window_fixture.h"
#include "tests/disc_gate.h"

using namespace searchwindowtest;
using searchtest::DiscGate;

namespace {

class RunningSearch : public SearchWindowTest {
 protected:
  void SetUp() override {
    map_ = openDisc();
    page_ = &facilities();
    gate_ = std::make_unique<DiscGate>(*plan_);
    choose("東京都");
    ASSERT_TRUE(gate_->waitUntilHolding());
    ASSERT_TRUE(page_->searching());
    ASSERT_EQ(window().statusText(), "検索中...");
  }
  void TearDown() override {
    gate_.reset();
    SearchWindowTest::TearDown();
  }
  void choose(const QString& prefecture) {
    page_->categoryCombo()->setCurrentIndex(page_->categoryCombo()->findText("金融"));
    page_->subcategoryCombo()->setCurrentIndex(0);
    page_->prefectureCombo()->setCurrentIndex(page_->prefectureCombo()->findText(prefecture));
  }

  std::shared_ptr<testsupport::SectorFaultPlan> plan_ = std::make_shared<testsupport::SectorFaultPlan>();
  testsupport::ScopedSectorFaults faults_{plan_};
  short map_ = -1;
  search::FacilitySearchPage* page_ = nullptr;
  std::unique_ptr<DiscGate> gate_;
};

TEST_F(RunningSearch, ANewerSearchCancelsTheRunningOneAndOnlyItsResultsAreShown) {
  gate_->openSoon();
  page_->prefectureCombo()->setCurrentIndex(page_->prefectureCombo()->findText("大阪府"));
  ASSERT_TRUE(waitForSearch(*page_));
  QTest::qWait(20);  // a late message of the first run would arrive here
  EXPECT_EQ(column(page_->resultList(), 0), QStringList({"なにわ銀行"}));
  EXPECT_EQ(window().statusText(), "該当件数 1件");
}

TEST_F(RunningSearch, ClosingTheMapCancelsAndJoinsTheSearch) {
  gate_->openSoon();
  closeDisc(map_);  // joins the thread: nothing of it reads the closed map's trees afterwards
  EXPECT_FALSE(page_->searching());
  QTest::qWait(20);
  EXPECT_EQ(page_->resultList()->topLevelItemCount(), 0);
  EXPECT_NE(window().statusText(), "検索中...");
  EXPECT_FALSE(page_->categoryCombo()->isEnabled());
}

TEST_F(RunningSearch, DestroyingTheWindowCancelsAndJoinsTheSearch) {
  gate_->openSoon();
  engine().DestroySearchWindow();
  page_ = nullptr;
  EXPECT_EQ(engine().GetSearchWindow(), nullptr);
  QTest::qWait(20);  // the run's message, if any, has no page to reach
}

TEST_F(SearchWindowTest, ADamagedFacilityIndexGivesTheErrorText) {
  DiscBuilder disc = sampleDisc();
  layout = writeSearchIndexes(disc, facilityIndexes());
  // The banks tree's prefecture table: 東京都's node area placed far beyond the tree.
  const WrittenTree& banks = layout.facilityTrees.at(0);
  const std::uint8_t farAway[] = {0x00, 0xFF, 0xFF, 0xF0};
  disc.writeBytesAt(banks.section.byteAddress() + 12 + 8 * kTokyo, farAway);
  const short h = open(disc);
  engine().OpenVolume(h, h);
  opened_.push_back(h);
  search::FacilitySearchPage& page = facilities();
  search(page, "金融", "銀行", "東京都");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "検索に失敗しました");
  EXPECT_EQ(boxes_[0].caption, "検索エラー");
  EXPECT_EQ(boxes_[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(window().statusText(), "検索に失敗しました");
  EXPECT_EQ(page.resultList()->topLevelItemCount(), 0);

  // The page stays usable.
  page.prefectureCombo()->setCurrentIndex(page.prefectureCombo()->findText("大阪府"));
  ASSERT_TRUE(waitForSearch(page));
  EXPECT_EQ(column(page.resultList(), 0), QStringList({"なにわ銀行"}));
}

}  // namespace
