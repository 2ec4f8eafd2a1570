/*
 * Builder functions describe address, telephone and facility trees as specs, and one recipe joins
 * them. The test fixture writes a recipe onto a sample disc, saves that to a temporary directory,
 * opens it and reads the indexes into a set, so tests can compare what the reader finds with known
 * names and places. The writer's own positions are kept beside the set, for checking sectors and
 * sizes and for aiming damage at known addresses. Opened handles stay listed until the test ends;
 * a test that closes one itself must also take it off the list.
 */
#pragma once
// A synthetic map disc with search indexes, opened in the reader, for the index readers and the
// disc searches. Texts are written in UTF-8 here and stored as CP932, as on a disc.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/disc_index.h"
#include "disc/disc_searches.h"
#include "platform/text.h"
#include "search/terrava_srch_exception.h"
#include "terrava/disc_detection.h"
#include "terrava/map_info.h"
#include "testing/discbuilder/sample_disc.h"
#include "testing/discbuilder/search_index_writer.h"
#include "testing/support/temp_dir.h"

namespace disctest {

using namespace discbuilder;

inline std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }
inline std::string u8(const std::string& cp932) { return platform::cp932ToUtf8(cp932); }

// Positions in a divided tree's prefecture table, counted from 0.
constexpr int kHokkaido = 0;
constexpr int kTokyo = 12;
constexpr int kOsaka = 27;

// A key whose search goes on in a child run; compare and display strings are the same text.
inline IndexCellSpec keyTo(std::uint8_t type, const std::string& text, IndexRun run) {
  IndexCellSpec c = IndexCellSpec::key(type, sj(text), sj(text));
  c.child = std::make_shared<IndexRun>(std::move(run));
  return c;
}
// A key that ends the descent at a data record. With an empty display the compare string serves as
// the name, as for block 1-1 below.
inline IndexCellSpec keyRecord(std::uint8_t type, const std::string& compare, const std::string& display,
                               std::vector<std::uint8_t> record) {
  IndexCellSpec c = IndexCellSpec::key(type, sj(compare), sj(display));
  c.record = std::move(record);
  return c;
}
// A run led by its place, keeping sizes 16/16.
inline IndexRun runAt(std::int32_t lon, std::int32_t lat, std::vector<IndexCellSpec> cells = {},
                      std::uint8_t d = 16, std::uint8_t c = 16) {
  IndexRun run;
  // The position cell has to come first, because a child run takes the key sizes for its remaining
  // cells from its first cell. It also counts as a cell: a city with two towns has a run of three.
  run.cells.push_back(IndexCellSpec::position(lon, lat, d, c));
  for (auto& cell : cells) run.cells.push_back(std::move(cell));
  return run;
}

// The address tree: 東京都 with three cities, 大阪府 with one, 北海道 listed without data.
inline IndexTreeSpec sampleAddressTree() {
  IndexTreeSpec t;
  // Bit 0x10 marks a tree divided by prefecture, with one root for each prefecture that has data.
  t.attribute = 0x10;
  IndexRootSpec tokyo;
  // Sixteen bytes hold the longest key here: 中央区(東京) takes 6 + 1 + 4 + 1 = 12 bytes in CP932.
  tokyo.displaySize = tokyo.compareSize = 16;
  // Block 9 has type 2 where its neighbours have type 1, so the block searches pass over it and
  // 永田町9 finds just the town.
  tokyo.cells.push_back(
      keyTo(1, "千代田区",
            runAt(1000, 2000,
                  {keyTo(1, "丸の内", runAt(1100, 2100)),
                   keyTo(1, "永田町",
                         runAt(1200, 2200,
                               {keyRecord(1, "1-1", "", encodePlaceRecord(1201, 2201)),
                                keyRecord(1, "1-2", "1-2", encodePlaceRecord(1202, 2202)),
                                keyRecord(2, "9", "9", encodePlaceRecord(1209, 2209)),
                                keyRecord(1, "2-1", "2-1", encodePlaceRecord(1203, 2203))}))})));
  tokyo.cells.push_back(keyTo(
      1, "中央区(東京)",
      runAt(3000, 4000, {keyTo(1, "本町三丁目", runAt(3100, 4100)), keyTo(1, "日本橋", runAt(3200, 4200))})));
  tokyo.cells.push_back(keyTo(1, "青ヶ島村", runAt(5000, 6000, {keyTo(1, "無番地", runAt(5100, 6100))})));
  t.prefectureRoots[kTokyo] = tokyo;
  IndexRootSpec osaka;
  osaka.cells.push_back(keyTo(1, "北区", runAt(7000, 8000, {keyTo(1, "梅田", runAt(7100, 8100))})));
  t.prefectureRoots[kOsaka] = osaka;
  // Offset 0 and size 0: the entry exists but has no data. The size decides, as 東京都, the first
  // root written, has offset 0 too.
  t.prefectureOverrides[kHokkaido] = {0, 0};
  return t;
}

// The latitude is the longitude plus one, so a result's place tells which subscriber was found:
// 1111 lies at 111, 112.
inline IndexCellSpec subscriber(const std::string& digits, std::int32_t lon) {
  IndexCellSpec c = IndexCellSpec::key(1, digits, digits);
  c.record = encodeIndexObject(0x10, 7, lon, lon + 1, digits, "T");
  return c;
}

// Area codes 03 (exchanges 3581 and 5555), 045 (211) and 1 (2), each with subscribers.
inline IndexTreeSpec sampleTelephoneTree() {
  // The area codes have two, three and one digits, so a number has no fixed place to split: 033581
  // is 03 followed by 3581.
  IndexTreeSpec t;
  IndexRootSpec root;
  root.cells.push_back(
      keyTo(1, "03",
            runAt(10, 20,
                  {keyTo(1, "3581", runAt(11, 21, {subscriber("1111", 111), subscriber("2222", 222)})),
                   keyTo(1, "5555", runAt(12, 22, {subscriber("0001", 1)}))})));
  root.cells.push_back(
      keyTo(1, "045", runAt(30, 40, {keyTo(1, "211", runAt(31, 41, {subscriber("7777", 777)}))})));
  root.cells.push_back(keyTo(1, "1", runAt(50, 60, {keyTo(1, "2", runAt(51, 61, {subscriber("3", 3)}))})));
  t.root = root;
  return t;
}

// Records get the keys k0, k1 and so on in the order given. With bit 0x10 they hang under 東京都's
// root, otherwise under the single root.
inline IndexTreeSpec facilityTree(std::vector<std::vector<std::uint8_t>> records,
                                  std::uint8_t attribute = 0) {
  IndexTreeSpec t;
  t.attribute = attribute;
  IndexRootSpec root;
  int n = 0;
  for (auto& r : records) root.cells.push_back(keyRecord(1, "k" + std::to_string(n++), "", std::move(r)));
  if (attribute & 0x10) {
    t.prefectureRoots[kTokyo] = root;
  } else {
    t.root = root;
  }
  return t;
}

inline SearchIndexSpec sampleIndexes() {
  SearchIndexSpec recipe;
  recipe.address = sampleAddressTree();
  recipe.telephone = sampleTelephoneTree();
  // The order here is the order of set.facilities and layout.facilityTrees: 甲, 乙 and 丙 are 0 to 2,
  // BANK is 3 and PARK is 4. Tests rely on these indexes.
  recipe.facilities.push_back(
      {sj("ガソリン"),
       {},
       {{sj("甲"), facilityTree({})}, {sj("乙"), facilityTree({})}, {sj("丙"), facilityTree({})}}});
  recipe.facilities.push_back(
      {"BANK",
       facilityTree({encodeFacilityRecord(0x10, 5, 100, 200, "03-1234-5678", sj("銀行\t東京都千代田区\t角")),
                     encodeFacilityRecord(0x00, 6, -300, -400, "", sj("支店\t\t二階"))}),
       {}});
  recipe.facilities.push_back(
      {"PARK", facilityTree({encodeFacilityRecord(0, 9, 1, 2, "", "Ueno")}, 0x10), {}});
  return recipe;
}

class DiscIndexTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // This runs before the members are destroyed, so the files are closed before dir_ goes.
    for (auto h : handles_) terrava_close(h);
  }

  std::int16_t open(const DiscBuilder& disc) {
    // The name comes from the number of listed handles, so discs open at the same time get
    // different files.
    const auto path = dir_.path() / ("map" + std::to_string(handles_.size()) + ".map");
    disc.writeMapFile(path);
    const std::int16_t h = terrava_open(path.c_str(), TerravaOpenMode::read);
    handles_.push_back(h);
    return h;
  }

  // Writes the indexes on a sample disc, opens it and reads them into `set`.
  std::int16_t openIndexes(const SearchIndexSpec& recipe = sampleIndexes()) {
    DiscBuilder disc = sampleDisc();
    layout = writeSearchIndexes(disc, recipe);
    const std::int16_t h = open(disc);
    // One disc serves as both information disc and map.
    set.ReadIndexes(h, h);
    return h;
  }

  static std::vector<std::string> names(const TerravaIndexItems& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(u8(i->name));
    return out;
  }
  static std::vector<std::string> telephones(const TerravaIndexItems& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(u8(i->telephone));
    return out;
  }
  static std::vector<std::pair<int, int>> places(const TerravaIndexItems& items) {
    std::vector<std::pair<int, int>> out;
    for (const auto& i : items) out.emplace_back(i->longitude, i->latitude);
    return out;
  }

  testsupport::TempDir dir_;
  std::vector<std::int16_t> handles_;
  DiscIndexSet set;
  // Describes the disc written last through openIndexes, or by a test that assigns it itself.
  SearchIndexLayout layout;
};

template <class F>
TerravaSrchException srchErrorOf(F f) {
  try {
    f();
  } catch (const TerravaSrchException& e) {
    return e;
  }
  // The failure is recorded without leaving the test, and the code 0 returned below lets the
  // caller's own checks run on.
  ADD_FAILURE() << "no TerravaSrchException";
  return TerravaSrchException(0, "");
}

}  // namespace disctest
