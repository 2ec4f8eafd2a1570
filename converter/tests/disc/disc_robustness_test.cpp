// Disc data is untrusted: a disc whose label, display attribute section, sheet table, sheet
// blocks or units carry random damage is either converted from or refused with an exception,
// never read past what was loaded (the sanitizer build checks the latter).

#include <gtest/gtest.h>

#include <random>

#include "disc/sheet_block.h"
#include "disc_fixture.h"
#include "terrava/terrava_exception.h"
#include "testing/discbuilder/sample_units.h"

namespace tilewright::testing {
namespace {

class DiscRobustnessTest : public DiscFixture {
 protected:
  static discbuilder::MapDisc build() {
    discbuilder::MapDiscSpec s = spec22();
    for (std::uint16_t index : {5, 6, 9}) s.sheetBlocks[index] = discbuilder::sampleSheetBlock(index);
    return discbuilder::buildMapDisc(s);
  }

  // Opens the disc and touches everything the conversion reads; false when refused.
  bool convertEverything(const discbuilder::DiscBuilder& disc) {
    DiscContext context;
    std::unique_ptr<DiscReader> reader = std::make_unique<StreamDiscReader>(uncheckedStreamOf(disc));
    try {
      if (!context.open(reader, 256 * 1024)) return false;
      for (std::size_t i = 0; i < context.sheetTable().sheetCount(); ++i) {
        SheetBlockHandle block = context.sheetBlock(static_cast<std::uint16_t>(i));
        if (!block) continue;
        for (int g = 0; g < 3; ++g) {
          for (std::uint16_t k = 0; k < block->group(g).count(); ++k) {
            const UnitHandle unit = block->group(g).unit(k);
            for (const UnitDirectory& d : {unit->mainDirectory(), unit->detailDirectory()}) {
              for (std::uint16_t e = 0; e < d.count(); ++e) {
                for (std::uint8_t b : unit->layer(d.entry(e))) checksum_ += b;
              }
            }
          }
        }
      }
      return true;
    } catch (const TVException&) {
      return false;
    } catch (const TerravaException&) {
      return false;
    }
  }

  unsigned checksum_ = 0;
};

TEST_F(DiscRobustnessTest, RandomDamageIsConvertedOrRefusedButNeverReadPast) {
  const discbuilder::MapDisc clean = build();
  ASSERT_TRUE(convertEverything(clean.disc));

  std::vector<discbuilder::SectionInfo> targets;
  for (const auto& s : clean.disc.layout().sections) {
    if (s.name == "sheets" || s.name == "dpat2" || s.name == "glyphs" || s.name.starts_with("sheet-")) {
      targets.push_back(s);
    }
  }
  std::mt19937 random(20261214);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    discbuilder::MapDisc map = clean;  // built once: each round damages a copy
    const auto& section = targets[random() % targets.size()];
    for (int hits = 1 + random() % 6; hits > 0; --hits) {
      const std::uint64_t at =
          section.byteAddress() + random() % std::max<std::uint32_t>(section.byteCount, 1);
      map.disc.writeBytesAt(at, std::vector<std::uint8_t>{static_cast<std::uint8_t>(random())});
    }
    if (round % 10 == 0) {
      // Label fields the context reads: addresses and sizes.
      static constexpr std::size_t kFields[] = {864, 865, 866, 930, 931, 932, 933, 943, 944, 945, 948, 949};
      map.disc.writeBytesAt(16 * 2048 + kFields[random() % 12],
                            std::vector<std::uint8_t>{std::uint8_t(random())});
    }
    if (!convertEverything(map.disc)) ++refused;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tilewright::testing
