// The facility search over one facility tree and the telephone search.

#include "disc_index_fixture.h"

using namespace disctest;

namespace {

using Strings = std::vector<std::string>;

// Keeps the message and its first parameter in posting order, so a test can check both how many
// notices came and what each one carried. The last parameter is dropped.
class RecordingTarget : public SearchDoneTarget {
 public:
  void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
    posted.emplace_back(message, wParam);
  }
  std::vector<std::pair<unsigned, std::uintptr_t>> posted;
};

class FacilitySearch : public DiscIndexTest {
 protected:
  void SetUp() override { openIndexes(); }
};

TEST_F(FacilitySearch, RecordsOfTheTreeInCellOrderWithTheirFields) {
  TerravaIndexItems r;
  set.SearchFacility("BANK", "BANK", "", r);
  // Fatal on a wrong count, because the lines below index both records.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]->number, 1u);
  // Names, addresses and comments are converted before they meet the UTF-8 literals; the telephone
  // number is plain ASCII and is compared as it is.
  EXPECT_EQ(u8(r[0]->name), "銀行");
  EXPECT_EQ(u8(r[0]->address), "東京都千代田区");
  EXPECT_EQ(u8(r[0]->comment), "角");
  EXPECT_EQ(r[0]->telephone, "03-1234-5678");
  EXPECT_EQ(r[0]->kind, 5);
  EXPECT_EQ(r[0]->attribute, 0x10);
  EXPECT_EQ(std::make_pair(r[0]->longitude, r[0]->latitude), std::make_pair(100, 200));
  // An empty field between tabs is skipped: the comment moves up to the address.
  EXPECT_EQ(r[1]->number, 2u);
  EXPECT_EQ(u8(r[1]->name), "支店");
  EXPECT_EQ(u8(r[1]->address), "二階");
  EXPECT_EQ(r[1]->comment, "");
  EXPECT_EQ(r[1]->telephone, "");
  // The negative pair shows that coordinates keep their sign.
  EXPECT_EQ(std::make_pair(r[1]->longitude, r[1]->latitude), std::make_pair(-300, -400));
}

TEST_F(FacilitySearch, DividedTreesSearchOnlyThePrefectureOfTheKey) {
  TerravaIndexItems r;
  set.SearchFacility("PARK", "PARK", sj("東京都"), r);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]->name, "Ueno");
  // Ueno must go first, so that the closing check sees only what the next four searches leave.
  r.clear();
  set.SearchFacility("PARK", "PARK", sj("大阪府"), r);  // no data for it
  set.SearchFacility("PARK", "PARK", "", r);            // no prefecture at all
  set.SearchFacility("NONE", "NONE", sj("東京都"), r);  // no such tree
  set.SearchFacility(sj("ガソリン"), sj("甲"), "", r);  // a tree without records
  EXPECT_TRUE(r.empty());
}

TEST_F(FacilitySearch, DamagedTreesGiveTheFacilityCodes) {
  // A copy of the set's tree: the damage below stays in the copy, and the set can give an intact
  // one again.
  TerravaTree tree = *set.FindFacilityTree("BANK", "BANK");
  tree.dataSize = tree.treeSize;  // node area size would be negative
  TerravaIndexItems r;
  auto e = srchErrorOf([&] { SearchFacilityTree(tree, "", r); });
  EXPECT_EQ(e.code, 1016u);
  EXPECT_STREQ(e.where, "ReadNode");

  // Taken afresh, since the size damage from above would otherwise still be in the tree.
  tree = *set.FindFacilityTree("BANK", "BANK");
  tree.dataSector = SectorAddress(0x00FFFFFF);  // a data area beyond the disc
  e = srchErrorOf([&] { SearchFacilityTree(tree, "", r); });
  EXPECT_EQ(e.code, 1016u);
  EXPECT_STREQ(e.where, "ReadObject");

  // The bad data sector is still in place, so the expected name shows that the handle fails before
  // the data area is read.
  tree.handle = 77;
  e = srchErrorOf([&] { SearchFacilityTree(tree, "", r); });
  EXPECT_STREQ(e.where, "terrava_newBOBS");
  // All three failing searches were given this list, and none left a record in it.
  EXPECT_TRUE(r.empty());
}

class TelephoneSearch : public DiscIndexTest {
 protected:
  void SetUp() override { openIndexes(); }
  // Runs without a window to notify, a cancel event or a done event, which are the three null
  // arguments in that order.
  TerravaIndexItems search(const std::string& digits) {
    TerravaIndexItems r;
    SearchTelephoneIndex(set, nullptr, nullptr, nullptr, digits, r);
    return r;
  }
};

TEST_F(TelephoneSearch, ShortKeysMatchEveryAreaCodeBeginningWithThem) {
  // "0" begins both 03 and 045, so the entries of both come back, each exchange ahead of its own
  // subscribers.
  EXPECT_EQ(telephones(search("0")),
            (Strings{"03-3581（局番代表）", "03-3581-1111", "03-3581-2222", "03-5555（局番代表）",
                     "03-5555-0001", "045-211（局番代表）", "045-211-7777"}));
  EXPECT_TRUE(search("9").empty());
  // No digits at all match everything: the seven entries above plus the two that "12" finds in the
  // next test.
  EXPECT_EQ(search("").size(), 9u);
}

TEST_F(TelephoneSearch, AreaCodeAndExchangeGiveTheExchangeFirstThenItsSubscribers) {
  // The digits divide into area code 03 and exchange 3581, with none left over to choose a
  // subscriber.
  auto r = search("033581");
  EXPECT_EQ(telephones(r), (Strings{"03-3581（局番代表）", "03-3581-1111", "03-3581-2222"}));
  // Places stand in the same order as the numbers, so {11, 21} belongs to the exchange itself.
  EXPECT_EQ(places(r), (std::vector<std::pair<int, int>>{{11, 21}, {111, 112}, {222, 223}}));
  // Short numbers carry the representative mark too.
  EXPECT_EQ(telephones(search("12")), (Strings{"1-2（局番代表）", "1-2-3（局番代表）"}));
}

TEST_F(TelephoneSearch, SubscriberDigitsNarrowTheResultOrFallBackToTheExchange) {
  // After 03 and 3581 the digits "11" remain: they begin 1111 but not 2222, and the exchange's own
  // entry is left out once a subscriber matches.
  EXPECT_EQ(telephones(search("03358111")), (Strings{"03-3581-1111"}));
  // The remaining "9" begins neither subscriber, so the exchange alone is the answer.
  EXPECT_EQ(telephones(search("0335819")), (Strings{"03-3581（局番代表）"}));
  EXPECT_EQ(places(search("0335819")), (std::vector<std::pair<int, int>>{{11, 21}}));
}

TEST_F(TelephoneSearch, DoneEventAndNoticeAlsoAfterACancel) {
  RecordingTarget window;
  platform::Event done(platform::Event::Reset::Manual);
  TerravaIndexItems r;
  SearchTelephoneIndex(set, &window, nullptr, &done, "03", r);
  EXPECT_TRUE(done.isSet());
  ASSERT_EQ(window.posted.size(), 1u);
  // The parameter tells the outcome: 1 for a search that ran to its end, 0 for the cancelled one
  // below.
  EXPECT_EQ(window.posted[0], std::make_pair(UM_SEARCH_DONE, std::uintptr_t{1}));

  // Already set before the search starts, so the search finds itself cancelled from the outset.
  platform::Event cancel(platform::Event::Reset::Manual, true);
  r.clear();
  SearchTelephoneIndex(set, &window, &cancel, nullptr, "03", r);
  EXPECT_TRUE(r.empty());
  // The window still holds the first notice, so the second is at index 1.
  EXPECT_EQ(window.posted[1], std::make_pair(UM_SEARCH_DONE, std::uintptr_t{0}));
}

TEST_F(TelephoneSearch, DamagedTreeGivesNodeRead) {
  // The damage goes into the fixture's set itself, because the telephone search takes the whole
  // set and not a single tree.
  set.telephoneTree.sector = SectorAddress(0x00FFFFFF);
  platform::Event done(platform::Event::Reset::Manual);
  TerravaIndexItems r;
  const auto e = srchErrorOf([&] { SearchTelephoneIndex(set, nullptr, nullptr, &done, "03", r); });
  EXPECT_EQ(e.code, 1014u);
  EXPECT_STREQ(e.where, "NodeRead");
  // The event is set even though the search threw; a thread waiting on it would otherwise never
  // wake.
  EXPECT_TRUE(done.isSet());
}

}  // namespace
