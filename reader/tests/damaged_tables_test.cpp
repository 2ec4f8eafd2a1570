// Damaged display tables and sheet tables: every byte of a valid table changed in turn, and
// random changes, must either decode or be refused with 1049; decoded sheet trees must still
// be walkable to the end. Run under the address sanitizer, this shows that no decoder reads
// outside what it loaded.

#include <gtest/gtest.h>

#include <random>

#include "display/dpat_decoder.h"
#include "maps/level_table.h"
#include "sheets/sheet_table.h"
#include "terrava/terrava_exception.h"
#include "testing/discbuilder/map_disc.h"

using namespace discbuilder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Decodes, accepting success or 1049 only.
template <class F>
void decodesOrRefuses(F&& decode, const char* what, std::size_t at) {
  try {
    decode();
  } catch (const TerravaException& e) {
    ASSERT_EQ(e.code, 1049u) << what << " changed at " << at << ": " << e.strerr();
  }
}

// Each byte set to 0x00, 0xFF and its complement; then random changes of several bytes.
template <class Check>
void damageEveryWay(const Bytes& good, const char* what, Check&& check) {
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(~good[at])}) {
      Bytes bad = good;
      bad[at] = v;
      decodesOrRefuses([&] { check(bad); }, what, at);
    }
  }
  std::mt19937 random(1234);
  for (int round = 0; round < 2000; ++round) {
    Bytes bad = good;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int c = 0; c < changes; ++c) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
    decodesOrRefuses([&] { check(bad); }, what, 0);
  }
}

TEST(DamagedTables, DpatDecodesOrRefuses) {
  damageEveryWay(encodeDpat(sampleDpat(2)), "DPAT", [](const Bytes& b) { terrava::detail::decodeDpat(b); });
}

TEST(DamagedTables, Dpat2AndItsGlyphListsDecodeOrRefuse) {
  const Dpat2Spec recipe = sampleDpat2(2);
  const Bytes listA = encodeGlyphList(recipe.glyphSets[0]);
  const Bytes listB = encodeCompositeList(recipe.glyphSets[0]);
  std::vector<Dpat2GlyphPlacement> places(recipe.glyphSets.size());
  places[0] = {100, 6,  static_cast<std::uint16_t>(listA.size()),
               200, 10, static_cast<std::uint16_t>(listB.size())};
  const Bytes section = encodeDpat2(recipe, places, AddressForm::Bcd);

  // The loader serves the two lists wherever a record asks for them, as far as they reach.
  auto loaderOf = [](const Bytes& a, const Bytes& b) {
    return [a, b](SectorAddress sector, std::uint16_t, std::uint16_t size) {
      Bytes out = sector.sectorNumber() == 100 ? a : b;
      out.resize(size, 0);
      return out;
    };
  };
  damageEveryWay(section, "DPAT2",
                 [&](const Bytes& s) { terrava::detail::decodeDpat2(s, false, loaderOf(listA, listB)); });
  damageEveryWay(listB, "composite list",
                 [&](const Bytes& b) { terrava::detail::decodeDpat2(section, false, loaderOf(listA, b)); });
}

TEST(DamagedTables, SheetTablesDecodeOrRefuseAndTheirWalksEnd) {
  SheetGridSpec grid;
  grid.detailSplit = 2;
  const std::vector<SheetSpec> sheets = makeSheetGrid(grid);
  const std::vector<terrava::detail::LevelEntry> entries = {{0x2A, 5}, {0x0A, 9}, {0xF1, 3}};
  for (std::uint8_t minor : {0, 2}) {
    // Detail sheets belong to format 2.2.
    const auto recipe = minor == 0 ? makeSheetGrid({}) : sheets;
    const Bytes good = SheetTableWriter(recipe).encode(minor, AddressForm::Binary);
    const TerravaRect everywhere{0x7FFFFFFF, 0x7FFFFFFF, 0, 0};
    damageEveryWay(good, "sheet table", [&](const Bytes& b) {
      const auto decoded = terrava::detail::decodeSheetTable(b, minor, true);
      int listed = 0;
      for (std::int8_t level : {std::int8_t{0}, std::int8_t{-1}}) {
        try {
          terrava::detail::walkSheets(decoded, everywhere, level,
                                      [&](std::uint16_t) { return ++listed < 1000; });
        } catch (const TerravaException& e) {
          ASSERT_EQ(e.code, 1056u);  // a damaged tree may overflow the walk stack, never loop
        }
      }
      terrava::detail::buildLevelRows(entries, decoded);
    });
  }
}

}  // namespace
