// A facility search on the page's thread meets the end of its map, of its window or a newer
// search: it is cancelled and joined, or given up when it does not end, and nothing of it reaches a
// page afterwards. A disc whose facility index cannot be read gives the page's error text.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "disc/given_up_searches.h"
#include "search_window_fixture.h"
#include "testing/support/brake_limits.h"
#include "tests/disc_gate.h"

using namespace searchwindowtest;
using searchtest::DiscGate;

namespace {

class RunningSearch : public SearchWindowTest {
 protected:
  void SetUp() override {
    map_ = openDisc();
    page_ = &facilities();
    gate_ = std::make_unique<DiscGate>(*plan_, gateAt_);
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
  DiscGate::At gateAt_ = DiscGate::At::kRead;
};

// Held in a read of the disc, or while it takes its own stream of the disc.
class HeldSearch : public RunningSearch, public ::testing::WithParamInterface<DiscGate::At> {
 protected:
  HeldSearch() { gateAt_ = GetParam(); }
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

// The search is held in a disc read (or a copy of the disc's device) that does not return. Closing
// the map waits a bounded time and gives the search up; when the read returns at last, the search
// reads nothing more of the closed disc, and nothing of it reaches the page, which is gone by then.
TEST_P(HeldSearch, ASearchThatDoesNotReturnFromTheDiscIsGivenUpWhenTheMapCloses) {
  // Opens the held read when closing has waited far longer than its bound, so that a close that
  // waits for the read ends too.
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  std::atomic<bool> closeWaitedForTheRead{false};
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(10)), [&] { return closed; })) {
      closeWaitedForTheRead = true;
      gate_->open();
    }
  });
  closeDisc(map_);
  terrava_close(map_);
  {
    std::lock_guard lock(mutex);
    closed = true;
    changed.notify_all();
  }
  watchdog.join();
  EXPECT_FALSE(closeWaitedForTheRead) << "closing the map waited for the search's read";
  EXPECT_FALSE(page_->searching());
  EXPECT_NE(window().statusText(), "検索中...");

  engine().DestroySearchWindow();
  page_ = nullptr;
  const int readsWhenClosed = plan_->readAttempts();
  gate_->open();
  EXPECT_TRUE(discsearch::joinGivenUpSearches(10'000));
  EXPECT_EQ(plan_->readAttempts(), readsWhenClosed);
  QTest::qWait(20);  // a notice of the given-up search would arrive now
}

INSTANTIATE_TEST_SUITE_P(Disc, HeldSearch, ::testing::Values(DiscGate::At::kRead, DiscGate::At::kDeviceCopy),
                         [](const ::testing::TestParamInfo<DiscGate::At>& info) {
                           return info.param == DiscGate::At::kRead ? "InARead" : "InACopyOfItsDevice";
                         });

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
