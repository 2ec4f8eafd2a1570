#include <QTest>
#include <thread>

#include "address_page_fixture.h"
#include "platform/text.h"
#include "platform/ui/dialog_template.h"
#include "search/terrava_srch.h"
#include "terrava/map_info.h"
#include "testing/support/event_wait.h"
#include "tests/disc/disc_index_fixture.h"
#include "tests/disc_gate.h"
#include "window/search_window.h"

namespace addresstest {
namespace {

using namespace std::chrono_literals;

using search::AddressSearchPage;

const QString kFound3 = QStringLiteral("該当件数 3件");

TEST_F(AddressPageTest, TheDiscListsWalkPrefectureCityAndTownToTheBlocksInDiscOrder) {
  openDisc();
  EXPECT_TRUE(page_->discMode());
  EXPECT_EQ(radio(AddressSearchPage::kTypeRadio)->text(), "住所・電話番号・郵便番号を入力");
  QComboBox* prefectures = combo(AddressSearchPage::kPrefectureCombo);
  EXPECT_EQ(entries(*prefectures), QStringList({"東京都", "大阪府"}));
  // The saved prefecture is chosen and its cities listed.
  EXPECT_EQ(prefectures->currentText(), "東京都");
  QComboBox* cities = combo(AddressSearchPage::kCityCombo);
  EXPECT_EQ(entries(*cities), QStringList({"千代田区", "中央区(東京)", "青ヶ島村", "港区"}));

  radio(AddressSearchPage::kChooseRadio)->click();
  EXPECT_TRUE(prefectures->isEnabled());
  EXPECT_FALSE(entry()->isEnabled());
  choose(cities, "千代田区");
  QComboBox* towns = combo(AddressSearchPage::kTownCombo);
  EXPECT_TRUE(towns->isEnabled());
  EXPECT_EQ(entries(*towns), QStringList({"丸の内", "永田町"}));
  choose(towns, "永田町");
  EXPECT_EQ(resultTexts(),
            QStringList({"東京都千代田区永田町1-1", "東京都千代田区永田町1-2", "東京都千代田区永田町2-1"}));
  EXPECT_EQ(page_->statusText(), kFound3);
  EXPECT_EQ(page_->GetChosenAddress(), platform::utf8ToCp932("東京都千代田区永田町"));

  // Another prefecture: its cities, remembered as the saved choice.
  choose(prefectures, "大阪府");
  EXPECT_EQ(entries(*cities), QStringList({"北区"}));
  EXPECT_EQ(state_.addrTodo, platform::utf8ToCp932("大阪府"));
  EXPECT_TRUE(resultTexts().isEmpty());
}

TEST_F(AddressPageTest, ATownWithoutBlocksIsShownOnTheMapAtOnce) {
  openDisc();
  radio(AddressSearchPage::kChooseRadio)->click();
  choose(combo(AddressSearchPage::kCityCombo), "千代田区");
  choose(combo(AddressSearchPage::kTownCombo), "丸の内");
  EXPECT_EQ(resultTexts(), QStringList({"東京都千代田区丸の内"}));
  EXPECT_EQ(page_->statusText(), "該当件数 1件");
  ASSERT_EQ(presenter_.shown.size(), 1u);
  EXPECT_EQ(presenter_.shown[0], onMap(1100, 2100));
}

TEST_F(AddressPageTest, TheTypedLineFindsAddressesTelephoneNumbersAndPostalCodes) {
  openDisc();
  install_.write("zip.dat", pagePostalDatabase().bytes());
  struct Case {
    QString line;
    QStringList results;
  };
  const Case cases[] = {
      {"東京都千代田区永田町",
       {"東京都千代田区永田町1-1", "東京都千代田区永田町1-2", "東京都千代田区永田町2-1"}},
      // A telephone number: the results carry no name and show their numbers.
      {"03-3581", {"03-3581（局番代表）", "03-3581-1111", "03-3581-2222"}},
      {"03-3581-1111", {"03-3581-1111"}},
      // Postal codes with full-width digits, looked up in the postal database and then on the disc.
      {"１００-００１４", {"東京都千代田区永田町1-1", "東京都千代田区永田町1-2", "東京都千代田区永田町2-1"}},
      {"〒１００－０００５", {"東京都千代田区丸の内"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    typeAndSearch(c.line);
    EXPECT_EQ(resultTexts(), c.results);
    EXPECT_EQ(page_->statusText(), QStringLiteral("該当件数 %1件").arg(c.results.size()));
    EXPECT_EQ(button()->text(), "検索");
  }
  EXPECT_TRUE(boxes_.empty());
  // Each single result was shown on the map at once: the subscriber, then 丸の内.
  ASSERT_EQ(presenter_.shown.size(), 2u);
  EXPECT_EQ(presenter_.shown[0], onMap(111, 112));
  EXPECT_EQ(presenter_.shown[1], onMap(1100, 2100));
}

TEST_F(AddressPageTest, ConsecutiveCandidatesOfOneNameAreListedOnce) {
  openDisc();
  typeAndSearch("東京都港区");
  EXPECT_EQ(resultTexts(), QStringList({"東京都港区芝", "東京都港区赤坂"}));
  EXPECT_EQ(page_->statusText(), "該当件数 2件");
  // Nothing shown on the map: there is more than one entry to choose from.
  EXPECT_TRUE(presenter_.shown.empty());
  // A double click on an entry shows it.
  emit results()->itemDoubleClicked(results()->topLevelItem(1), 0);
  ASSERT_EQ(presenter_.shown.size(), 1u);
  EXPECT_EQ(presenter_.shown[0], onMap(9200, 9700));
}

// Candidate texts (from the free-text recognizer) go to the thread as one key joined with "/":
// each piece is searched in turn and the list shows their results in the order of the texts.
TEST_F(AddressPageTest, CandidateTextsAreSearchedOneAfterAnotherInTheirOrder) {
  openDisc();
  page_->SearchCandidates({platform::utf8ToCp932("東京都港区"), platform::utf8ToCp932("東京都千代田区永田町"),
                           platform::utf8ToCp932("大阪府北区")},
                          2);
  waitIdle();
  EXPECT_EQ(resultTexts(), QStringList({"東京都港区芝", "東京都港区赤坂", "東京都千代田区永田町1-1",
                                        "東京都千代田区永田町1-2", "東京都千代田区永田町2-1"}));
  EXPECT_TRUE(radio(AddressSearchPage::kTypeRadio)->isChecked());
  EXPECT_EQ(page_->statusText(), "該当件数 5件");
}

TEST_F(AddressPageTest, UnknownPostalCodesAndLinesThatAreNothingGiveTheirBoxes) {
  openDisc();
  install_.write("zip.dat", pagePostalDatabase().bytes());
  typeAndSearch("999-9999");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "該当する郵便番号がみつかりません");
  EXPECT_EQ(boxes_[0].caption, "検索エラー");
  EXPECT_EQ(page_->statusText(), "検索に失敗しました");
  typeAndSearch("100-1701");
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, "入力された郵便番号の地域が特定できません");
}

TEST_F(AddressPageTest, AMapWithoutAnAddressIndexFillsTheListsFromThePostalDatabase) {
  usePostalMap();
  EXPECT_FALSE(page_->discMode());
  EXPECT_EQ(radio(AddressSearchPage::kTypeRadio)->text(), "住所・郵便番号を入力");
  QComboBox* prefectures = combo(AddressSearchPage::kPrefectureCombo);
  ASSERT_EQ(prefectures->count(), 47);
  EXPECT_EQ(prefectures->itemText(26), "大阪府");
  EXPECT_EQ(prefectures->currentText(), "東京都");
  QComboBox* cities = combo(AddressSearchPage::kCityCombo);
  EXPECT_EQ(entries(*cities), QStringList({"千代田区", "青ヶ島村"}));

  radio(AddressSearchPage::kChooseRadio)->click();
  choose(cities, "千代田区");
  QComboBox* towns = combo(AddressSearchPage::kTownCombo);
  EXPECT_EQ(entries(*towns), QStringList({"永田町", "丸の内"}));
  choose(towns, "永田町");
  EXPECT_EQ(resultTexts(), QStringList({"東京都千代田区永田町"}));
  EXPECT_EQ(page_->statusText(), "該当件数 1件");
  EXPECT_EQ(button()->text(), "検索");

  // A city whose only town is "every other town": no town list, the city itself is the address.
  choose(cities, "青ヶ島村");
  EXPECT_FALSE(towns->isEnabled());
  EXPECT_EQ(resultTexts(), QStringList({"東京都青ヶ島村"}));

  // Typed postal codes: full-width digits; a telephone number is refused.
  typeAndSearch("１００-０００５");
  EXPECT_EQ(resultTexts(), QStringList({"東京都千代田区丸の内"}));
  typeAndSearch("03-3581-1111");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Kestrovaは電話番号検索をサポートしていません。");
}

TEST_F(AddressPageTest, PressingTheButtonWhileASearchRunsAbortsIt) {
  openDisc();
  SearchGate gate;
  radio(AddressSearchPage::kTypeRadio)->click();
  entry()->setText("東京都千代田区永田町");
  QTest::mouseClick(button(), Qt::LeftButton);
  gate.waitEntered();
  EXPECT_TRUE(page_->searchRunning());
  EXPECT_EQ(button()->text(), "中止");
  EXPECT_EQ(page_->statusText(), "検索中...");
  EXPECT_FALSE(radio(AddressSearchPage::kChooseRadio)->isEnabled());
  QTest::mouseClick(button(), Qt::LeftButton);
  gate.release();
  waitIdle();
  EXPECT_EQ(page_->statusText(), "検索を中止しました");
  EXPECT_TRUE(resultTexts().isEmpty());
  EXPECT_EQ(button()->text(), "検索");
}

TEST_F(AddressPageTest, ASearchStillRunningWhenTheMapChangesOrThePageGoesIsCancelledAndJoined) {
  openDisc();
  {
    SearchGate gate;
    page_->SearchKey(platform::utf8ToCp932("東京都千代田区永田町"));
    gate.waitEntered();
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gate.release();
    });
    page_->SetSearchMap({0xFFFF, "Kestrova", 4, 1});
    releaser.join();
    EXPECT_FALSE(page_->searchRunning());
    // The notice of the given-up search changes nothing on the new map's page.
    QTest::qWait(50);
    EXPECT_TRUE(resultTexts().isEmpty());
    EXPECT_FALSE(page_->discMode());
    EXPECT_EQ(page_->statusText(), "検索に失敗しました");  // no postal database in this test
  }
  page_->SetSearchMap({static_cast<std::uint16_t>(handles_[0]), "SAMPLE MAP", 0, 1});
  SearchGate gate;
  page_->SearchKey(platform::utf8ToCp932("東京都千代田区永田町"));
  gate.waitEntered();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.release();
  });
  page_.reset();
  releaser.join();
  QTest::qWait(50);  // a queued notice for the freed page must go nowhere
}

// A search held in a step that never tests the abort event: changing the map or letting the page
// go waits a bounded time and gives the search up. It ends later on a copy of the indexes of its
// own (they may be gone by then) and nothing of it reaches the page.
TEST_F(AddressPageTest, ASearchThatDoesNotEndIsGivenUpWithoutHangingThePage) {
  openDisc();
  {
    SearchGate gate;
    page_->SearchKey(platform::utf8ToCp932("東京都千代田区永田町"));
    gate.waitEntered();
    page_->SetSearchMap({0xFFFF, "Kestrova", 4, 1});
    EXPECT_FALSE(gate.timedOut()) << "the page waited for the search to end";
    EXPECT_FALSE(page_->searchRunning());
    EXPECT_FALSE(page_->discMode());
    TerravaSrch::GetSoleInstance().CloseVolume(handles_[0], handles_[0]);
    gate.release();
  }
  QTest::qWait(50);  // a notice of the given-up search would arrive now
  EXPECT_TRUE(resultTexts().isEmpty());

  TerravaSrch::GetSoleInstance().OpenVolume(handles_[0], handles_[0]);
  page_->SetSearchMap({static_cast<std::uint16_t>(handles_[0]), "SAMPLE MAP", 0, 1});
  SearchGate gate;
  page_->SearchKey(platform::utf8ToCp932("東京都千代田区永田町"));
  gate.waitEntered();
  page_.reset();
  EXPECT_FALSE(gate.timedOut()) << "the page waited for the search to end";
}

// A search given up while it takes its stream of the disc uses nothing of the disc once the disc is
// closed: the disc's handle is freed then, and may go to the next disc.
TEST_F(AddressPageTest, AGivenUpSearchUsesNothingOfTheDiscAfterItIsClosed) {
  auto plan = std::make_shared<testsupport::SectorFaultPlan>();
  testsupport::ScopedSectorFaults faults(plan);
  openDisc();
  searchtest::DiscGate gate(*plan, searchtest::DiscGate::At::kDeviceCopy);
  page_->SearchKey(platform::utf8ToCp932("東京都千代田区永田町"));
  ASSERT_TRUE(gate.waitUntilHolding());
  page_->SetSearchMap({0xFFFF, "Kestrova", 4, 1});  // waits its bound, then gives the search up
  TerravaSrch::GetSoleInstance().CloseVolume(handles_[0], handles_[0]);
  terrava_close(handles_[0]);
  const int readsWhenClosed = plan->readAttempts();
  gate.open();
  EXPECT_TRUE(search::AddressSearchThread::WaitGivenUp(10'000));
  EXPECT_EQ(plan->readAttempts(), readsWhenClosed);
  QTest::qWait(20);
  EXPECT_TRUE(resultTexts().isEmpty());
}

TEST_F(AddressPageTest, ADamagedAddressIndexGivesTheErrorText) {
  discbuilder::SearchIndexSpec recipe = pageIndexes();
  recipe.address.prefectureOverrides[disctest::kTokyo] = {0xFFFFFF00u, 8};
  openDisc(recipe);
  EXPECT_EQ(page_->statusText(), "検索に失敗しました");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "検索に失敗しました");
  EXPECT_TRUE(combo(AddressSearchPage::kPrefectureCombo)->isEnabled());
  typeAndSearch("東京都千代田区");
  EXPECT_EQ(page_->statusText(), "検索に失敗しました");
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(resultTexts().isEmpty());
  // The page stays usable: another prefecture still lists its cities.
  radio(AddressSearchPage::kChooseRadio)->click();
  choose(combo(AddressSearchPage::kPrefectureCombo), "大阪府");
  EXPECT_EQ(entries(*combo(AddressSearchPage::kCityCombo)), QStringList({"北区"}));
}

TEST_F(AddressPageTest, ADamagedPostalFileGivesTheErrorText) {
  install_.write("zip.lz", std::string("\x01\x02 not a postal list\r\n", 23));
  page_->SetSearchMap({0xFFFF, "Kestrova", 4, 1});
  EXPECT_EQ(page_->statusText(), "検索に失敗しました");
  EXPECT_FALSE(combo(AddressSearchPage::kPrefectureCombo)->isEnabled());
  EXPECT_FALSE(button()->isEnabled());
  page_->SearchEnteredText("1000014", 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "地点検索をサポートしている検索地図がありません。");
}

TEST_F(AddressPageTest, TheStateKeepsTheModeAndThePrefecture) {
  openDisc();
  radio(AddressSearchPage::kTypeRadio)->click();
  page_->SaveState();
  EXPECT_EQ(state_.addrRadio, 1u);
  EXPECT_EQ(state_.addrTodo, platform::utf8ToCp932("東京都"));
  radio(AddressSearchPage::kChooseRadio)->click();
  choose(combo(AddressSearchPage::kPrefectureCombo), "大阪府");
  page_->SaveState();
  EXPECT_EQ(state_.addrRadio, 0u);
  EXPECT_EQ(state_.addrTodo, platform::utf8ToCp932("大阪府"));
}

}  // namespace
}  // namespace addresstest

namespace addresstest {
namespace {

TEST_F(AddressPageTest, TheSearchWindowCarriesThePageAndTheEngineSearchesThroughIt) {
  openDisc();
  TerravaSrch& engine = TerravaSrch::GetSoleInstance();
  QWidget palette;
  ASSERT_TRUE(engine.CreateSearchWindow(&palette));
  auto* window = dynamic_cast<search::SearchWindow*>(engine.GetSearchWindow());
  ASSERT_NE(window, nullptr);
  auto* page = dynamic_cast<AddressSearchPage*>(window->addressPage());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->discMode());

  engine.SearchAddressText(platform::utf8ToCp932("東京都千代田区永田町"), 0);
  ASSERT_TRUE(testsupport::waitFor([page] { return !page->searchRunning(); }, 10s));
  EXPECT_EQ(window->statusText(), kFound3);
  std::string chosen;
  EXPECT_TRUE(engine.GetSelectedResultAddress(chosen));
  EXPECT_EQ(chosen, platform::utf8ToCp932("東京都千代田区永田町1-1"));

  // Destroying the window while a search runs cancels and joins it.
  SearchGate gate;
  page->SearchKey(platform::utf8ToCp932("東京都千代田区"));
  gate.waitEntered();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.release();
  });
  engine.DestroySearchWindow();
  releaser.join();
  EXPECT_EQ(engine.GetSearchWindow(), nullptr);
  QTest::qWait(50);

  // Closing the map while a search runs on it cancels and joins the search before the indexes go.
  ASSERT_TRUE(engine.CreateSearchWindow(&palette));
  window = dynamic_cast<search::SearchWindow*>(engine.GetSearchWindow());
  page = dynamic_cast<AddressSearchPage*>(window->addressPage());
  SearchGate closing;
  page->SearchKey(platform::utf8ToCp932("東京都千代田区"));
  closing.waitEntered();
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closing.release();
  });
  engine.CloseVolume(handles_[0], handles_[0]);
  closer.join();
  EXPECT_FALSE(page->searchRunning());
  EXPECT_FALSE(page->discMode());
  QTest::qWait(50);
  auto* list = qobject_cast<QTreeWidget*>(platform::ui::findControl(page, AddressSearchPage::kResultList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  engine.DestroySearchWindow();
}

}  // namespace
}  // namespace addresstest
