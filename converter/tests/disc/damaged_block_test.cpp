// Sheet blocks and units whose offsets, counts and lengths lead outside what was loaded: refused
// with the converter's exception and never read past; and the edge cases of preparing a unit.

#include <gtest/gtest.h>

#include "disc/byte_order.h"
#include "disc/sheet_block.h"
#include "disc_fixture.h"
#include "testing/discbuilder/sample_units.h"

namespace tilewright::testing {
namespace {

using discbuilder::LayerSpec;
using discbuilder::UnitSpec;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kSheet = 5;

class DamagedBlockTest : public DiscFixture {
 protected:
  // A map whose sheet kSheet has one group of these units.
  discbuilder::MapDisc build(std::vector<UnitSpec> units, int groupCount = -1) {
    discbuilder::SheetBlockSpec block;
    block.groups.resize(3);
    for (const UnitSpec& u : units) block.groups[0].push_back({0, u});
    block.groups[1].push_back({0x1000, discbuilder::sampleUnit(3)});
    block.groups[2].push_back({0x2000, discbuilder::sampleUnit(4)});
    block.groupCountOverride = groupCount;
    discbuilder::MapDiscSpec s = spec22();
    s.sheetBlocks[kSheet] = block;
    return discbuilder::buildMapDisc(s);
  }
  void patchBlock(discbuilder::MapDisc& map, std::size_t offset, Bytes bytes) {
    map.disc.writeBytesAt(map.sheetBlocks.at(kSheet).block.byteAddress() + offset, bytes);
  }
  void patchUnit(discbuilder::MapDisc& map, std::size_t unit, std::size_t offset, Bytes bytes) {
    const auto& layout = map.sheetBlocks.at(kSheet);
    map.disc.writeBytesAt(layout.groups[0].byteAddress() + layout.units[0][unit].offset + offset, bytes);
  }
  // Opens through a stream no map handle checked (the reader may refuse the damage itself).
  void open(const discbuilder::MapDisc& map) {
    std::unique_ptr<DiscReader> reader = std::make_unique<StreamDiscReader>(uncheckedStreamOf(map.disc));
    ASSERT_TRUE(context.open(reader, 4 * 1024 * 1024));
  }
  int blockCode() {
    return tvCodeOf([&] { context.sheetBlock(kSheet); });
  }
  int unitCode(std::uint16_t unit) {
    SheetBlockHandle block = context.sheetBlock(kSheet);
    return tvCodeOf([&] { block->group(0).unit(unit); });
  }
  static UnitSpec rawUnit(std::vector<LayerSpec> layers) {
    UnitSpec u;
    u.layers = std::move(layers);
    return u;
  }

  DiscContext context;
};

TEST_F(DamagedBlockTest, TheGroupCountNamesTheGroupsRead) {
  // Only a count of 1 or 2 leaves groups out: a count of 0 reads all three.
  for (const auto& [count, groups] :
       std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}, {7, 3}, {0, 3}}) {
    discbuilder::MapDisc map = build({discbuilder::sampleUnit(1)}, count);
    open(map);
    SheetBlockHandle block = context.sheetBlock(kSheet);
    for (int g = 0; g < 3; ++g) {
      EXPECT_EQ(block->group(g).count(), g < groups ? 1 : 0) << count << " " << g;
      EXPECT_EQ(block->group(g).viewSetCode(), 10 + g) << count << " " << g;
    }
    EXPECT_FALSE(block->group(2).unit(0) && groups < 3);
    context.close();
  }
}

TEST_F(DamagedBlockTest, ABlockWhoseDescriptorsOrEntriesLeaveItIsRefused) {
  const std::size_t descriptors = discbuilder::kSheetBlockHeaderBytes;
  const std::vector<std::pair<std::size_t, Bytes>> damages = {
      {104, {0xFF, 0xF0}},                    // descriptor base past the block
      {descriptors + 38, {0xFF, 0x00}},       // group 1's entries past the block
      {descriptors + 72 + 36, {0x7F, 0xFF}},  // group 2's count past the block
  };
  for (const auto& [at, bytes] : damages) {
    discbuilder::MapDisc map = build({discbuilder::sampleUnit(1)});
    patchBlock(map, at, bytes);
    open(map);
    EXPECT_EQ(blockCode(), TVException::kInconsistentData) << at;
    EXPECT_EQ(context.sheetBlockCache().size(), 0u);
    context.close();
    EXPECT_EQ(context.heap().bytesInUse(), 0u);
  }
}

TEST_F(DamagedBlockTest, ABlockShorterThanItsHeaderIsRefused) {
  discbuilder::MapDisc map = build({discbuilder::sampleUnit(1)});
  // The sheet record's data size (bytes 29..30).
  map.disc.writeBytesAt(map.disc.layout().section("sheets").byteAddress() + kSheet * 48 + 29, Bytes{0, 100});
  open(map);
  EXPECT_EQ(blockCode(), TVException::kInconsistentData);
}

TEST_F(DamagedBlockTest, AUnitWhoseDirectoryOrLayersLeaveItIsRefusedAndNotKept) {
  const std::vector<std::pair<std::size_t, Bytes>> damages = {
      {5, {0xFF}},               // a directory longer than the unit
      {6 + 2, {0xFF, 0x00}},     // the symbol layer's offset past the unit
      {6 + 6 + 4, {0x7F, 0x00}}  // the background layer's size past the unit
  };
  for (const auto& [at, bytes] : damages) {
    discbuilder::MapDisc map = build({discbuilder::sampleUnit(1), discbuilder::sampleUnit(2)});
    patchUnit(map, 0, at, bytes);
    open(map);
    EXPECT_EQ(unitCode(0), TVException::kInconsistentData) << at;
    SheetBlockHandle block = context.sheetBlock(kSheet);
    EXPECT_EQ(context.unitCache().size(), 0u);
    EXPECT_FALSE(block->group(0).slot(0).unit);
    EXPECT_TRUE(block->group(0).unit(1));  // the block's other units are unharmed
    context.close();
  }
}

TEST_F(DamagedBlockTest, RecordsThatCannotBeWalkedToTheirLayersEndAreRefused) {
  const std::vector<LayerSpec> layers = {
      // A background record without points.
      {1, DiscUnit::kBackgrounds, Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
      // A background record of 9 points in a layer of 12 bytes.
      {1, DiscUnit::kOptionBackgrounds, Bytes{1, 2, 3, 0, 9, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
      // A character symbol whose text runs past the layer.
      {1, DiscUnit::kSymbols, Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 20, 'A', 'B', 0xFF, 0xFF}},
      // A symbol header cut by the layer's end.
      {1, DiscUnit::kOptionSymbols, Bytes{0, 1, 2, 3, 4, 5}},
      // Service records beyond the layer.
      {1, DiscUnit::kService, Bytes{0, 6, 0, 0x20, 0, 6, 0, 0}},
      // A service record's information beyond the layer.
      {1, DiscUnit::kService, Bytes{0, 6, 0, 0x10, 0, 22, 4, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // A kind-12 record whose further values run into the next record.
      {1, 12, Bytes{0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    discbuilder::MapDisc map = build({rawUnit({layers[i]})});
    open(map);
    EXPECT_EQ(unitCode(0), TVException::kInconsistentData) << i;
    context.close();
  }
}

TEST_F(DamagedBlockTest, LayersSharingTheirDataAreTurnedOnce) {
  discbuilder::MapDisc map = build({rawUnit({
      {1, DiscUnit::kSymbols, Bytes{0, 0x12, 0x34, 0, 1, 0, 2, 0xAB, 0xCD, 0, 0xFF, 0xFF}},
      {2, DiscUnit::kOptionSymbols, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
      // Two services whose records name the same information.
      {3, DiscUnit::kService,
       Bytes{0, 6, 0, 0x20, 0, 38, 4, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0,    0,    0,    0,
             0, 4, 0, 0,    0, 3,  0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}},
  })});
  // The option symbol layer's entry names the symbol layer's data.
  const auto& layout = map.sheetBlocks.at(kSheet);
  const Bytes firstOffset =
      map.disc.imageBytes(layout.groups[0].byteAddress() + layout.units[0][0].offset + 8, 2);
  patchUnit(map, 0, 6 + 6 + 2, firstOffset);
  open(map);
  SheetBlockHandle block = context.sheetBlock(kSheet);
  UnitHandle unit = block->group(0).unit(0);
  ASSERT_TRUE(unit);
  const auto symbols = unit->layer(unit->mainDirectory().entry(0));
  EXPECT_EQ(unit->mainDirectory().entry(1).offset, unit->mainDirectory().entry(0).offset);
  EXPECT_EQ(loadU16(&symbols[1]), 0x1234);
  EXPECT_EQ(loadU16(&symbols[7]), 0xABCD);
  const auto services = unit->layer(unit->mainDirectory().entry(2));
  EXPECT_EQ(loadU16(&services[38]), 0x1234);
  EXPECT_EQ(loadU16(&services[40]), 0x5678);
}

TEST_F(DamagedBlockTest, Kind12RecordsAreTurnedAsTheirHeadSays) {
  // A head with one further value (bits 9..12) and a length of 3 + 1 + 6 bytes, then a head 0.
  discbuilder::MapDisc map = build({rawUnit({{4, 12,
                                              Bytes{0x02, 0x03, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xAB,
                                                    0xCD, 0x00, 0x00, 0x77, 0x88, 0xFF, 0xFF}}})});
  open(map);
  SheetBlockHandle block = context.sheetBlock(kSheet);
  UnitHandle unit = block->group(0).unit(0);
  ASSERT_TRUE(unit);
  const auto layer = unit->layer(unit->mainDirectory().entry(0));
  EXPECT_EQ(loadU16(&layer[0]), 0x0203);
  EXPECT_EQ(loadU16(&layer[2]), 0x1122);
  EXPECT_EQ(loadU16(&layer[4]), 0x3344);
  EXPECT_EQ(loadU16(&layer[6]), 0x5566);
  EXPECT_EQ(platform::loadBigEndian<2>(&layer[8]), 0xABCD);  // padding of the record, not a value
  EXPECT_EQ(loadU16(&layer[10]), 0);
  EXPECT_EQ(loadU16(&layer[12]), 0x7788);
}

TEST_F(DamagedBlockTest, AnExtensionBeforeTheDetailDirectoryLeavesTheDetailUnprepared) {
  UnitSpec u = discbuilder::sampleUnit(1);
  // An extension entry among the ordinary layers, before the detail directory's entry.
  u.layers.insert(u.layers.begin() + 2, LayerSpec{0, DiscUnit::kExtension, Bytes{}});
  discbuilder::MapDisc map = build({u});
  open(map);
  SheetBlockHandle block = context.sheetBlock(kSheet);
  UnitHandle unit = block->group(0).unit(0);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->detailDirectory().count(), 0);
  EXPECT_EQ(unit->directoryFor(1).count(), 0);
  // The detail directory's own bytes are as the disc has them.
  const UnitDirectoryEntry detail = unit->mainDirectory().entry(static_cast<std::uint16_t>(u.layers.size()));
  ASSERT_EQ(detail.kind, DiscUnit::kDetailDirectory);
  const auto bytes = unit->layer(detail);
  EXPECT_EQ(platform::loadBigEndian<2>(&bytes[2]), u.detailLayers.size());
  // Layers before the extension are prepared, those after it are not.
  const auto symbols = unit->layer(unit->mainDirectory().entry(0));
  const Bytes written = discbuilder::encodeLayer(u.layers[0]);
  EXPECT_EQ(loadU16(&symbols[1]), platform::loadBigEndian<2>(&written[1]));
  const auto services = unit->layer(unit->mainDirectory().entry(3));
  const Bytes writtenServices = discbuilder::encodeLayer(u.layers[3]);
  EXPECT_TRUE(std::equal(services.begin(), services.end(), writtenServices.begin()));
}

}  // namespace
}  // namespace tilewright::testing
