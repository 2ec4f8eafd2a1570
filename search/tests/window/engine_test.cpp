// The disc search engine: its states and list of search maps as volumes open and close, the
// nearby searches, and the conversion of disc positions to map coordinates.

#include "search_window_fixture.h"

using namespace searchwindowtest;

namespace {

using search::TerravaSrchImpl;

// One unit is about 331.4 map units. The product is cut, not the factor: 3 gives 994, where 3 *
// 331 would be 993. The negative cases tell truncation from rounding down: -1 gives -331, not
// -332.
TEST(DiscAngle, BecomesAMapCoordinateTruncatedTowardZero) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {5036400, 1669072013}, {-5036400, -1669072013}, {0, 0}, {1, 331}, {-1, -331}, {3, 994}};
  for (auto [angle, expected] : cases) EXPECT_EQ(discAngleToMapCoord(angle), expected) << angle;
}

TEST_F(SearchWindowTest, AVolumeIsReadOnceWhenStartedAndListedOnce) {
  // Stopped first, so the disc opens while the engine takes no notice: no state change, no listed
  // map, no loaded indexes.
  engine().Shutdown();
  const short h = openDisc();
  EXPECT_EQ(engine().state(), TerravaSrchImpl::kStopped);
  EXPECT_TRUE(engine().searchMaps().empty());
  EXPECT_FALSE(DiscIndexSet::instance().loaded);

  engine().Startup();
  // The opening above went by while the engine was stopped, so the volume is announced again here.
  engine().OpenVolume(h, h);
  EXPECT_EQ(engine().state(), TerravaSrchImpl::kIndexesRead);
  EXPECT_TRUE(engine().HasDiscIndexes());
  EXPECT_TRUE(engine().CanSearchDisc());
  ASSERT_EQ(engine().searchMaps().size(), 1u);
  EXPECT_EQ(engine().searchMaps()[0].kind, 0);
  EXPECT_EQ(engine().searchMaps()[0].mapHandle, std::uint16_t(h));
  EXPECT_EQ(engine().searchMaps()[0].selectable, 1);

  engine().OpenVolume(h, h);  // no close in between: nothing more
  EXPECT_EQ(engine().searchMaps().size(), 1u);

  closeDisc(h);
  EXPECT_EQ(engine().state(), TerravaSrchImpl::kStarted);
  EXPECT_TRUE(engine().searchMaps().empty());
  EXPECT_FALSE(DiscIndexSet::instance().loaded);
}

TEST_F(SearchWindowTest, AMapWithoutItsCircumferenceIndexIsListedWithoutDiscSearch) {
  DiscBuilder bare = sampleDisc();
  bare.label().extensionTag = 0;  // the label has no pointers to the search indexes
  const short h = open(bare);
  engine().OpenVolume(h, h);
  opened_.push_back(h);
  EXPECT_EQ(engine().state(), TerravaSrchImpl::kNoCircumIndex);
  ASSERT_EQ(engine().searchMaps().size(), 1u);
  // Kind 4 where a map with its indexes has kind 0: the map is listed, yet HasDiscSearchMap()
  // stays false.
  EXPECT_EQ(engine().searchMaps()[0].kind, 4);
  EXPECT_FALSE(engine().HasDiscIndexes());
  EXPECT_FALSE(engine().HasDiscSearchMap());
  // The facility page offers nothing.
  search::FacilitySearchPage& page = facilities();
  EXPECT_FALSE(page.categoryCombo()->isEnabled());
  EXPECT_FALSE(page.subcategoryCombo()->isEnabled());
  EXPECT_FALSE(page.prefectureCombo()->isEnabled());
  EXPECT_FALSE(page.resultList()->isEnabled());
  EXPECT_EQ(page.categoryCombo()->count(), 0);
}

TEST_F(SearchWindowTest, ClosingAnUnlistedMapKeepsTheListButResetsThePagesAndTheState) {
  const short h = openDisc();
  search::FacilitySearchPage& page = facilities();
  search(page, "金融", "銀行", "東京都");
  ASSERT_EQ(page.resultList()->topLevelItemCount(), 3);
  // h + 5 matches no listed map. The entry for h survives, but the state still falls back to
  // kStarted and the results are cleared, so kStarted does not imply an empty list.
  engine().CloseVolume(short(h + 5), short(h + 5));
  ASSERT_EQ(engine().searchMaps().size(), 1u);
  EXPECT_EQ(engine().searchMaps()[0].mapHandle, std::uint16_t(h));
  EXPECT_EQ(engine().state(), TerravaSrchImpl::kStarted);
  EXPECT_EQ(page.resultList()->topLevelItemCount(), 0);
  EXPECT_EQ(window().statusText(), "");
}

TEST_F(SearchWindowTest, HidingTheWindowTellsTheMainWindowTheLocationIsGone) {
  openDisc();
  window();
  engine().HideSearchWindow();
  EXPECT_FALSE(window().isVisible());
  // The message comes through the event queue, so events are processed before looking for it.
  QCoreApplication::processEvents();
  ASSERT_EQ(program_.main.messages.size(), 1u);
  EXPECT_EQ(program_.main.messages[0].message, UM_SEARCH_LOCATION);
  EXPECT_EQ(program_.main.messages[0].wParam, platform::ui::WPARAM(-1));
}

// Opens the sample disc before a test and compares coordinates as int pairs, which gtest can
// compare and print. Expected values are written as disc angles and go through the same conversion
// that DiscAngle checks.
class NearbySearch : public SearchWindowTest {
 protected:
  void SetUp() override { openDisc(); }
  static std::vector<std::pair<int, int>> coords(const std::vector<MapCoord>& c) {
    std::vector<std::pair<int, int>> out;
    for (const MapCoord& m : c) out.emplace_back(m.x, m.y);
    return out;
  }
  static std::pair<int, int> at(int lon, int lat) {
    return {discAngleToMapCoord(lon), discAngleToMapCoord(lat)};
  }
};

TEST_F(NearbySearch, ATelephoneNumberIsSearchedWithItsDigitsAloneAndAppended) {
  std::vector<MapCoord> out{MapCoord{7, 8}};
  engine().SearchNearbyByPhone("(03) 3581-1111", out);
  // {7, 8} was in the vector beforehand and stays in front: results are appended, and clearing is
  // left to the caller.
  EXPECT_EQ(coords(out), (std::vector<std::pair<int, int>>{{7, 8}, at(111, 112)}));
  out.clear();
  engine().SearchNearbyByPhone("045-211-7777", out);
  EXPECT_EQ(coords(out), (std::vector<std::pair<int, int>>{at(777, 778)}));
}

TEST_F(NearbySearch, ATypedAddressIsRecognisedAndSearched) {
  std::vector<MapCoord> out;
  engine().SearchNearbyByText(sj("東京都千代田区永田町1-2"), out);
  EXPECT_EQ(coords(out), (std::vector<std::pair<int, int>>{at(1202, 2202)}));
}

TEST_F(NearbySearch, IsRefusedWithoutIndexesAndWhileAnAddressSearchRuns) {
  std::vector<MapCoord> out;
  // This status text alone makes the engine take an address search as running and refuse with
  // 1018. It is cleared again so that the refusals below come from the missing indexes.
  window().addressPage()->SetStatusText("検索中...");
  EXPECT_EQ(srchErrorOf([&] { engine().SearchNearbyByPhone("0335811111", out); }).code, 1018u);
  window().addressPage()->SetStatusText("");
  closeDisc(opened_.front());
  for (auto search : {&TerravaSrchImpl::SearchNearbyByPhone, &TerravaSrchImpl::SearchNearbyByText,
                      &TerravaSrchImpl::SearchNearbyByAddress}) {
    const TerravaSrchException e = srchErrorOf([&] { (engine().*search)("0335811111", out); });
    EXPECT_EQ(e.code, 1003u);
    EXPECT_EQ(e.where, nullptr);
  }
  EXPECT_TRUE(out.empty());
}

}  // namespace

namespace {

TEST_F(SearchWindowTest, RelaysPostToTheMainWindowInModeTwoAndCheckTheEngineOtherwise) {
  const short h = openDisc();
  engine().RelayAddressText(sj("東京都"), 2);
  engine().RelayAddressList({sj("a"), sj("b")}, 2);
  QCoreApplication::processEvents();
  ASSERT_EQ(program_.main.messages.size(), 2u);
  EXPECT_EQ(program_.main.messages[0].message, UM_SEARCH_ADDRESS_TEXT);
  EXPECT_EQ(program_.main.messages[0].wParam, reinterpret_cast<platform::ui::WPARAM>(&engine()));
  // The strings passed in were temporaries and are gone by now, so lParam has to point at text
  // that outlives the relay call.
  EXPECT_EQ(*reinterpret_cast<const std::string*>(program_.main.messages[0].lParam), sj("東京都"));
  EXPECT_EQ(program_.main.messages[1].message, UM_SEARCH_ADDRESS_LIST);
  EXPECT_EQ(reinterpret_cast<const std::vector<std::string>*>(program_.main.messages[1].lParam)->size(), 2u);

  // Any other mode needs a started engine with indexes and a window.
  EXPECT_EQ(srchErrorOf([&] { engine().RelayAddressText("x", 0); }).code, 1005u);
  closeDisc(h);
  window();
  EXPECT_EQ(srchErrorOf([&] { engine().RelayAddressTextRef("x"); }).code, 1003u);
  engine().Shutdown();
  EXPECT_EQ(srchErrorOf([&] { engine().RelayAddressList({"x"}, 0); }).code, 1001u);
}

TEST_F(SearchWindowTest, FunctionKeysOfThePagesReachTheMainWindowOnce) {
  openDisc();
  search::FacilitySearchPage& page = facilities();
  // keyClick sends a press and a release. Qt passes a key event that a child ignores on to its
  // parents, so a key relayed at two levels would show up twice in keys.
  QTest::keyClick(page.categoryCombo(), Qt::Key_F5);
  QTest::keyClick(&window(), Qt::Key_F1);
  QCoreApplication::processEvents();
  const std::vector<std::pair<int, int>> expected = {{int(QEvent::KeyPress), Qt::Key_F5},
                                                     {int(QEvent::KeyRelease), Qt::Key_F5},
                                                     {int(QEvent::KeyPress), Qt::Key_F1},
                                                     {int(QEvent::KeyRelease), Qt::Key_F1}};
  EXPECT_EQ(program_.main.keys, expected);
}

}  // namespace
