// The address searches over a synthetic address tree: free text, the combos' listings, the cancel
// event and the end-of-search notice.

#include <mutex>
#include <thread>

#include "disc_index_fixture.h"

using namespace disctest;

namespace {

struct Posted {
  unsigned message;
  std::uintptr_t wParam;
};

class RecordingTarget : public SearchDoneTarget {
 public:
  void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    EXPECT_EQ(lParam, 0);
    posted.push_back({message, wParam});
  }
  std::vector<Posted> posted;
};

class AddressSearch : public DiscIndexTest {
 protected:
  void SetUp() override { openIndexes(); }

  TerravaIndexItems search(const std::string& key, int* flag = nullptr) {
    TerravaIndexItems out;
    int f = -1;
    SearchAddress(set, nullptr, nullptr, nullptr, sj(key), out, f, 0);
    if (flag) *flag = f;
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(AddressSearch, PrefectureKeysListTheirCities) {
  int flag = 0;
  auto r = search("東京都", &flag);
  EXPECT_EQ(names(r), (Names{"東京都千代田区", "東京都中央区(東京)", "東京都青ヶ島村"}));
  EXPECT_EQ(places(r), (std::vector<std::pair<int, int>>{{1000, 2000}, {3000, 4000}, {5000, 6000}}));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(u8(set.walk.prefectureName), "東京都");
  EXPECT_EQ(set.walk.prefectureIndex, kTokyo);

  // Without its last character the key must be the whole name.
  EXPECT_EQ(names(search("東京", &flag)).size(), 3u);
  EXPECT_TRUE(search("東京千代田区", &flag).empty());
  EXPECT_EQ(flag, 0);
  // 北海道 is listed without data; 青森県 has no entry.
  EXPECT_TRUE(search("北海道札幌市").empty());
  EXPECT_TRUE(search("青森県").empty());
  EXPECT_EQ(names(search("大阪府")), (Names{"大阪府北区"}));
}

TEST_F(AddressSearch, CityKeysListTownsAndSpellingsOfKeFindTheCity) {
  int flag = 0;
  auto r = search("東京都千代田区", &flag);
  EXPECT_EQ(names(r), (Names{"東京都千代田区丸の内", "東京都千代田区永田町"}));
  EXPECT_EQ(places(r), (std::vector<std::pair<int, int>>{{1100, 2100}, {1200, 2200}}));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(names(search("東京都青ケ島村")), (Names{"東京都青ヶ島村無番地"}));
  // A bracketed city takes only its stem from a key without brackets, the whole name otherwise.
  EXPECT_EQ(names(search("東京都中央区日本橋")), (Names{"東京都中央区(東京)日本橋"}));
  EXPECT_EQ(names(search("東京都中央区(東京)日本橋")), (Names{"東京都中央区(東京)日本橋"}));
}

TEST_F(AddressSearch, TownsWithoutBlocksAreTheOnlyResultWithTheFlagClear) {
  int flag = 1;
  auto r = search("東京都中央区本町3丁目", &flag);  // found through its kanji spelling
  EXPECT_EQ(names(r), (Names{"東京都中央区(東京)本町三丁目"}));
  EXPECT_EQ(places(r), (std::vector<std::pair<int, int>>{{3100, 4100}}));
  EXPECT_EQ(flag, 0);
}

TEST_F(AddressSearch, BlocksOfATownMatchTheHouseNumber) {
  int flag = 0;
  auto r = search("東京都千代田区永田町", &flag);
  EXPECT_EQ(names(r),
            (Names{"東京都千代田区永田町1-1", "東京都千代田区永田町1-2", "東京都千代田区永田町2-1"}));
  EXPECT_EQ(places(r), (std::vector<std::pair<int, int>>{{1201, 2201}, {1202, 2202}, {1203, 2203}}));
  EXPECT_EQ(flag, 1);

  r = search("東京都千代田区永田町1-2", &flag);
  EXPECT_EQ(names(r), (Names{"東京都千代田区永田町1-2"}));
  EXPECT_EQ(places(r), (std::vector<std::pair<int, int>>{{1202, 2202}}));
  // No block fits: the town stays the one result.
  r = search("東京都千代田区永田町9", &flag);
  EXPECT_EQ(names(r), (Names{"東京都千代田区永田町"}));
  EXPECT_EQ(flag, 1);
}

TEST_F(AddressSearch, UnknownTownsListTownsThatShareTheirBeginning) {
  int flag = 1;
  EXPECT_TRUE(search("東京都千代田区霞が関", &flag).empty());
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(names(search("東京都千代田区永", &flag)), (Names{"東京都千代田区永田町"}));
  EXPECT_EQ(flag, 1);
}

TEST_F(AddressSearch, ComboListingsWalkPrefectureCityAndTown) {
  TerravaIndexItems r;
  int flag = 0;
  ListAddressCities(set, nullptr, nullptr, sj("東京都"), r, flag, 0);
  EXPECT_EQ(names(r), (Names{"千代田区", "中央区(東京)", "青ヶ島村"}));
  EXPECT_EQ(flag, 1);

  // Towns with blocks below: names alone and the flag set.
  EXPECT_EQ(ListAddressTowns(set, nullptr, nullptr, sj("千代田区"), r, flag, 0), 1);
  EXPECT_EQ(names(r), (Names{"丸の内", "永田町"}));
  r.clear();
  EXPECT_EQ(ListAddressBlocks(set, nullptr, nullptr, sj("永田町"), r, flag, 0), 0);
  EXPECT_EQ(names(r),
            (Names{"東京都千代田区永田町1-1", "東京都千代田区永田町1-2", "東京都千代田区永田町2-1"}));
  r.clear();
  ListAddressBlocks(set, nullptr, nullptr, sj("丸の内"), r, flag, 0);
  EXPECT_EQ(names(r), (Names{"東京都千代田区丸の内"}));
  EXPECT_EQ(places(r), (std::vector<std::pair<int, int>>{{1100, 2100}}));

  // Towns without blocks: full names and the flag clear.
  EXPECT_EQ(ListAddressTowns(set, nullptr, nullptr, sj("中央区"), r, flag, 0), 0);
  EXPECT_EQ(names(r), (Names{"東京都中央区本町三丁目", "東京都中央区日本橋"}));
  EXPECT_EQ(ListAddressTowns(set, nullptr, nullptr, sj("新宿区"), r, flag, 0), 0);
  EXPECT_TRUE(r.empty());

  // The export's listing leaves the walk state alone.
  TerravaIndexItems e;
  TerravaTreeNode exportCities;
  ListAddressCitiesForExport(set, nullptr, nullptr, sj("大阪府"), e, flag, 0, exportCities);
  EXPECT_EQ(names(e), (Names{"北区"}));
  EXPECT_EQ(u8(set.walk.prefectureName), "東京都");
  EXPECT_EQ(set.walk.cities.cells.size(), 3u);
}

TEST_F(AddressSearch, CancelAndDoneEventsAndTheEndNotice) {
  RecordingTarget window;
  platform::Event cancel(platform::Event::Reset::Manual);
  platform::Event done(platform::Event::Reset::Manual);
  TerravaIndexItems r;
  int flag = 0;
  SearchAddress(set, &window, &cancel, &done, sj("東京都千代田区"), r, flag, 0);
  EXPECT_TRUE(done.isSet());
  ASSERT_EQ(window.posted.size(), 1u);
  EXPECT_EQ(window.posted[0].message, UM_SEARCH_DONE);
  EXPECT_EQ(window.posted[0].wParam, 1u);

  // Quiet: a finished run posts nothing, a cancelled one still does.
  window.posted.clear();
  SearchAddress(set, &window, &cancel, nullptr, sj("東京都"), r, flag, 1);
  EXPECT_TRUE(window.posted.empty());
  cancel.set();
  r.clear();
  SearchAddress(set, &window, &cancel, nullptr, sj("東京都千代田区"), r, flag, 1);
  EXPECT_TRUE(r.empty());
  ASSERT_EQ(window.posted.size(), 1u);
  EXPECT_EQ(window.posted[0].wParam, 0u);

  // Without a cancel event nothing is posted.
  window.posted.clear();
  SearchAddress(set, &window, nullptr, nullptr, sj("東京都"), r, flag, 0);
  EXPECT_TRUE(window.posted.empty());
}

TEST_F(AddressSearch, DamagedTreesGiveTheAddressSearchCodes) {
  SearchIndexSpec recipe = sampleIndexes();
  recipe.address.prefectureOverrides[kTokyo] = {0xFFFFFF00u, 8};  // a root beyond any tree
  auto city = recipe.address.prefectureRoots[kOsaka].cells[0];
  city.ds = 0xFFFFFFF0;  // a child beyond any tree
  recipe.address.prefectureRoots[kOsaka].cells[0] = city;
  openIndexes(recipe);
  platform::Event done(platform::Event::Reset::Manual);
  TerravaIndexItems r;
  int flag = 0;
  auto e = srchErrorOf([&] { SearchAddress(set, nullptr, nullptr, &done, sj("東京都"), r, flag, 0); });
  EXPECT_EQ(e.code, 1015u);
  EXPECT_STREQ(e.where, "ReadTodoNode");
  EXPECT_TRUE(done.isSet());
  e = srchErrorOf([&] { SearchAddress(set, nullptr, nullptr, nullptr, sj("大阪府"), r, flag, 0); });
  EXPECT_EQ(e.code, 1015u);
  EXPECT_STREQ(e.where, "ReadOazaCell");
}

}  // namespace

namespace {

// The page runs the search on its worker and learns of the end through the posted notice.
TEST_F(AddressSearch, RunsOnAWorkerThreadAndPostsItsEnd) {
  struct LockedTarget : SearchDoneTarget {
    void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
      std::lock_guard lock(mutex);
      posted.push_back({message, wParam});
    }
    std::mutex mutex;
    std::vector<Posted> posted;
  } window;
  platform::Event cancel(platform::Event::Reset::Manual);
  platform::Event done(platform::Event::Reset::Manual);
  TerravaIndexItems r;
  int flag = 0;
  std::thread worker(
      [&] { SearchAddress(set, &window, &cancel, &done, sj("東京都千代田区永田町"), r, flag, 0); });
  done.wait();
  worker.join();
  EXPECT_EQ(r.size(), 3u);
  std::lock_guard lock(window.mutex);
  ASSERT_EQ(window.posted.size(), 1u);
  EXPECT_EQ(window.posted[0].wParam, 1u);
}

}  // namespace
