// Damaged node areas: every search ends with a result or the library's exception, never a read
// outside what was loaded (the sanitizer builds check the latter).

#include <random>

#include "disc_index_fixture.h"
#include "terrava/terrava_exception.h"

using namespace disctest;

namespace {

// Passes when f returns or throws one of the library's two exception types; another type escapes
// and fails the test.
template <class F>
void survives(F f) {
  try {
    f();
  } catch (const TerravaSrchException&) {
  } catch (const TerravaException&) {
  }
}

TEST_F(DiscIndexTest, SearchesOverDamagedNodeAreasEndWithResultsOrTheirException) {
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(20261214);
  for (int round = 0; round < 60; ++round) {
    DiscBuilder disc = sampleDisc();
    layout = writeSearchIndexes(disc, sampleIndexes());
    // Index 3 is the BANK tree, since the three category trees come before it.
    for (const WrittenTree* tree : {&layout.address, &*layout.telephone, &layout.facilityTrees[3]}) {
      // Damage starts behind the header, so headers and tree list stay whole and ReadIndexes below
      // needs no survives around it.
      const std::uint32_t used = tree->treeBytes - tree->headerSize;
      for (int k = 0; k < 3; ++k) {
        const std::uint64_t at = tree->section.byteAddress() + tree->headerSize + random() % used;
        const std::uint8_t b = static_cast<std::uint8_t>(random());
        disc.writeBytesAt(at, std::span<const std::uint8_t>(&b, 1));
      }
    }
    const std::int16_t h = open(disc);
    DiscIndexSet damaged;
    damaged.ReadIndexes(h, h);
    TerravaIndexItems r;
    int flag = 0;
    for (const char* key : {"東京都", "東京都千代田区", "東京都千代田区永田町1-2", "東京都中央区本町3丁目"}) {
      survives([&] { SearchAddress(damaged, nullptr, nullptr, nullptr, sj(key), r, flag, 0); });
    }
    // The listings build on the walk state kept in the set: cities, then towns, then blocks. If
    // one throws, the next still runs on what was left there.
    survives([&] { ListAddressCities(damaged, nullptr, nullptr, sj("東京都"), r, flag, 0); });
    survives([&] { ListAddressTowns(damaged, nullptr, nullptr, sj("千代田区"), r, flag, 0); });
    survives([&] { ListAddressBlocks(damaged, nullptr, nullptr, sj("永田町"), r, flag, 0); });
    for (const char* digits : {"", "03", "033581"}) {
      survives([&] { SearchTelephoneIndex(damaged, nullptr, nullptr, nullptr, digits, r); });
    }
    survives([&] { damaged.SearchFacility("BANK", "BANK", "", r); });
    terrava_close(h);
    // The handle is closed already and must leave the list, or TearDown would close it again. With
    // the list empty, the next round writes map0.map anew.
    handles_.pop_back();
  }
}

}  // namespace

namespace {

TEST_F(DiscIndexTest, DamagedTreeListsAndHeadersAreReadOrRefused) {
  std::mt19937 random(1214);
  for (int round = 0; round < 60; ++round) {
    DiscBuilder disc = sampleDisc();
    layout = writeSearchIndexes(disc, sampleIndexes());
    const std::uint32_t listBytes = layout.treeList.byteCount;
    for (int k = 0; k < 2; ++k) {
      const std::uint8_t b = static_cast<std::uint8_t>(random());
      disc.writeBytesAt(layout.treeList.byteAddress() + random() % listBytes,
                        std::span<const std::uint8_t>(&b, 1));
      const WrittenTree& tree = layout.facilityTrees[random() % layout.facilityTrees.size()];
      // Twelve bytes are the whole header of a tree without a prefecture table; in PARK's tree the
      // table follows them.
      disc.writeBytesAt(tree.section.byteAddress() + random() % 12, std::span<const std::uint8_t>(&b, 1));
    }
    const std::int16_t h = open(disc);
    DiscIndexSet damaged;
    // Here the read itself may be refused, and the loop below searches whatever entries it left in
    // the set.
    survives([&] { damaged.ReadIndexes(h, h); });
    TerravaIndexItems r;
    for (const auto& entry : damaged.facilities) {
      survives([&] { SearchFacilityTree(entry->tree, sj("東京都"), r); });
    }
    terrava_close(h);
    handles_.pop_back();
  }
}

}  // namespace
