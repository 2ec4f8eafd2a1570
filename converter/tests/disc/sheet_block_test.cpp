// Sheet data blocks and units of builder discs through a disc context: the converter's prepared
// form holds what the builder wrote; blocks and units are cached, shared, purged oldest first
// under the heap's budget and released with their blocks; damaged blocks and units are refused.

#include "disc/sheet_block.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disc/byte_order.h"
#include "disc_fixture.h"
#include "testing/discbuilder/sample_units.h"

namespace tilewright::testing {
namespace {

using discbuilder::BackgroundSpec;
using discbuilder::LabelIdentifier;
using discbuilder::LayerSpec;
using discbuilder::ServiceSpec;
using discbuilder::SymbolSpec;

// Tests that count cache entries need a budget large enough that no purge takes place; the purging
// test passes its own small one.
constexpr std::uint32_t kBudget = 4 * 1024 * 1024;
constexpr std::uint16_t kSheetA = 5;  // level-0 sheets of the grid
constexpr std::uint16_t kSheetB = 6;

// Reads the converter's machine-order records back, to compare them with what was written.
std::vector<SymbolSpec> symbolsOf(std::span<const std::uint8_t> layer) {
  std::vector<SymbolSpec> out;
  std::size_t at = 0;
  // Stops at the FF FF mark or when fewer than two bytes are left. Record lengths are taken as
  // they stand, so the layer must already be well formed.
  while (at + 2 <= layer.size() && !(layer[at] == 0xFF && layer[at + 1] == 0xFF)) {
    const std::uint8_t* r = &layer[at];
    SymbolSpec s;
    s.sort = r[0];
    // Sort 0 is a fixed record of 10 bytes with three values and two bytes; any other sort has a
    // position, signed offsets and a text whose length is in byte 9.
    if (s.sort == 0) {
      s.values = {loadU16(r + 1), loadU16(r + 3), loadU16(r + 5)};
      s.bytes = {r[8], r[7]};  // the two bytes are turned as one 16-bit field
    } else {
      s.x = loadU16(r + 1);
      s.y = loadU16(r + 3);
      s.dx = static_cast<std::int16_t>(loadU16(r + 5));
      s.dy = static_cast<std::int16_t>(loadU16(r + 7));
      s.text.assign(reinterpret_cast<const char*>(r + 10), r[9]);
    }
    out.push_back(s);
    // Texts of odd length are followed by one pad byte that the length byte does not count: a text
    // of 3 gives 10 + 3 + 1 = 14, a text of 4 also gives 14.
    at += s.sort == 0 ? 10 : 10 + r[9] + (r[9] & 1);
  }
  return out;
}

std::vector<BackgroundSpec> backgroundsOf(std::span<const std::uint8_t> layer) {
  std::vector<BackgroundSpec> out;
  std::size_t at = 0;
  while (at + 2 <= layer.size() && !(layer[at] == 0xFF && layer[at + 1] == 0xFF)) {
    const std::uint8_t* r = &layer[at];
    BackgroundSpec b;
    b.a = r[1];  // the attribute word a, b is turned as one field
    b.b = r[0];
    b.c = r[2];
    // The count includes the start point at bytes 6 to 9, so only n - 1 steps follow it.
    const std::uint16_t n = loadU16(r + 3);
    b.shift = r[5];
    b.x0 = loadU16(r + 6);
    b.y0 = loadU16(r + 8);
    // Starting at 1 makes the first step fall on bytes 10 and 11. With n = 3 the steps fill bytes
    // 10 to 13, and the record ends at (3 + 4) * 2 = 14. The casts keep negative steps negative.
    for (std::size_t p = 1; p < n; ++p) {
      b.steps.emplace_back(static_cast<std::int8_t>(r[8 + 2 * p]), static_cast<std::int8_t>(r[9 + 2 * p]));
    }
    out.push_back(b);
    at += (n + 4) * 2;
  }
  return out;
}

std::vector<ServiceSpec> servicesOf(std::span<const std::uint8_t> layer) {
  std::vector<ServiceSpec> out;
  const std::uint8_t* l = layer.data();
  // This kind of layer has no end mark: the record count is in the upper 12 bits of the second
  // header word, so 0x0020 means 2 records. The low 4 bits must be shifted away.
  for (std::size_t k = 0; k < static_cast<std::size_t>(loadU16(l + 2) >> 4); ++k) {
    // The first header word is the offset of the record table, whose records are 16 bytes each.
    const std::uint8_t* r = l + loadU16(l) + 16 * k;
    ServiceSpec s;
    s.sort = r[0];
    s.x = loadU16(r + 3);
    s.y = loadU16(r + 5);
    s.a = r[12], s.b = r[13], s.c = r[14];
    // A record's info is found by two offsets added together: the start of the info area from the
    // header and the record's own offset within that area.
    const std::uint8_t* info = l + loadU16(l + 4) + loadU16(r + 1);
    // Sort 0 points to a name with its length in front; the other sorts point to two 16-bit
    // values.
    if (s.sort == 0) {
      s.name.assign(reinterpret_cast<const char*>(info + 1), info[0]);
    } else {
      s.p = loadU16(info);
      s.q = loadU16(info + 2);
    }
    out.push_back(s);
  }
  return out;
}

void expectSymbols(const std::vector<SymbolSpec>& got, const std::vector<SymbolSpec>& written) {
  // A failed ASSERT returns from this helper only; the calling test carries on. It is needed here
  // because the loop indexes both vectors by the same i.
  ASSERT_EQ(got.size(), written.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].sort, written[i].sort) << i;
    // The written sort decides which fields are compared, as symbolsOf fills only those that
    // belong to a record's sort.
    if (written[i].sort == 0) {
      EXPECT_EQ(got[i].values, written[i].values) << i;
      EXPECT_EQ(got[i].bytes, written[i].bytes) << i;
    } else {
      EXPECT_EQ(std::tie(got[i].x, got[i].y, got[i].dx, got[i].dy, got[i].text),
                std::tie(written[i].x, written[i].y, written[i].dx, written[i].dy, written[i].text))
          << i;
    }
  }
}

void expectBackgrounds(const std::vector<BackgroundSpec>& got, const std::vector<BackgroundSpec>& written) {
  ASSERT_EQ(got.size(), written.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::tie(got[i].a, got[i].b, got[i].c, got[i].shift, got[i].x0, got[i].y0, got[i].steps),
              std::tie(written[i].a, written[i].b, written[i].c, written[i].shift, written[i].x0,
                       written[i].y0, written[i].steps))
        << i;
  }
}

void expectServices(const std::vector<ServiceSpec>& got, const std::vector<ServiceSpec>& written) {
  ASSERT_EQ(got.size(), written.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(
        std::tie(got[i].sort, got[i].x, got[i].y, got[i].a, got[i].b, got[i].c),
        std::tie(written[i].sort, written[i].x, written[i].y, written[i].a, written[i].b, written[i].c));
    // Only the part that servicesOf filled for this sort is compared: the name, or p and q.
    if (written[i].sort == 0) {
      EXPECT_EQ(got[i].name, written[i].name);
    } else {
      EXPECT_EQ(std::tie(got[i].p, got[i].q), std::tie(written[i].p, written[i].q));
    }
  }
}

// Every layer of a directory against the layers written for it, kind by kind.
void expectLayers(const DiscUnit& unit, UnitDirectory directory, const std::vector<LayerSpec>& written) {
  // More entries than written layers are allowed, because the main directory also lists the detail
  // directory and the extension behind the ordinary layers.
  ASSERT_GE(directory.count(), written.size());
  for (std::uint16_t i = 0; i < written.size(); ++i) {
    const UnitDirectoryEntry e = directory.entry(i);
    const LayerSpec& w = written[i];
    SCOPED_TRACE(::testing::Message() << "layer " << int(w.number) << " kind " << int(w.kind));
    EXPECT_EQ(e.layer, w.number);
    EXPECT_EQ(e.kind, w.kind);
    // Encoding the layer again gives its size on the disc. Turning fields round does not change
    // the length, so the size must match for each kind, although the bytes match only for kinds
    // left in disc order.
    const std::vector<std::uint8_t> encoded = discbuilder::encodeLayer(w);
    ASSERT_EQ(e.size, encoded.size());
    const auto layer = unit.layer(e);
    ASSERT_EQ(layer.size(), encoded.size());
    // The kind must agree with the content held in the spec: std::get throws when the variant
    // holds another type. Option layers have the same record format as the ordinary ones and share
    // their readers.
    switch (w.kind) {
      case DiscUnit::kSymbols:
      case DiscUnit::kOptionSymbols:
        expectSymbols(symbolsOf(layer), std::get<std::vector<SymbolSpec>>(w.content));
        break;
      case DiscUnit::kBackgrounds:
      case DiscUnit::kOptionBackgrounds:
        expectBackgrounds(backgroundsOf(layer), std::get<std::vector<BackgroundSpec>>(w.content));
        break;
      case DiscUnit::kService:
        expectServices(servicesOf(layer), std::get<std::vector<ServiceSpec>>(w.content));
        break;
      default:  // kinds the conversion does not read stay as the disc has them
        EXPECT_TRUE(std::equal(layer.begin(), layer.end(), encoded.begin()));
    }
  }
}

class SheetBlockTest : public DiscFixture {
 protected:
  // The two sheets get different sample contents, so a mix-up between them shows. The cell at 3, 0
  // is left without data for the test that asks for a block there.
  discbuilder::MapDisc build(LabelIdentifier id = LabelIdentifier::Standard) {
    discbuilder::MapDiscSpec s = spec22(id);
    s.sheetBlocks[kSheetA] = discbuilder::sampleSheetBlock(1);
    s.sheetBlocks[kSheetB] = discbuilder::sampleSheetBlock(50);
    s.grid.emptyCells = {{3, 0}};
    return discbuilder::buildMapDisc(s);
  }
  void open(const discbuilder::MapDisc& map, std::uint32_t budget = kBudget) {
    auto reader = readerOf(map.disc);
    // The assertion ends only this helper; a test goes on after a failed open.
    ASSERT_TRUE(context.open(reader, budget));
  }
  DiscContext context;
};

TEST_F(SheetBlockTest, BlocksAndUnitsHoldWhatTheBuilderWroteInBothAddressForms) {
  for (auto id : {LabelIdentifier::Standard, LabelIdentifier::SupplierDvd}) {
    SCOPED_TRACE(static_cast<int>(id));
    const discbuilder::MapDisc map = build(id);
    open(map);
    for (std::uint16_t index : {kSheetA, kSheetB}) {
      // Calling the sample function with the same argument as build() did yields the recipe again,
      // to serve as the expected content.
      const discbuilder::SheetBlockSpec recipe = discbuilder::sampleSheetBlock(index == kSheetA ? 1 : 50);
      const discbuilder::SheetBlockLayout& layout = map.sheetBlocks.at(index);
      SheetBlockHandle block = context.sheetBlock(index);
      ASSERT_TRUE(block);
      EXPECT_EQ(block->sheetIndex(), index);
      EXPECT_EQ(block->key(), DiscLevelKey(0, 10));
      EXPECT_EQ(block->size(), layout.block.byteCount);
      // The header fields and the 10-byte records that the conversion does not use are turned
      // round as well.
      const auto native = [&](std::size_t at, auto value) {
        // Copying the bytes avoids unaligned reads, since 32-bit fields lie at offset 2 of 10-byte
        // records. The value passed in only sets the type and is overwritten.
        std::memcpy(&value, block->bytes() + at, sizeof value);
        return value;
      };
      for (std::size_t at : discbuilder::kSheetHeaderWordOffsets)
        EXPECT_EQ(native(at, std::uint32_t{}), discbuilder::sheetHeaderWord(at)) << at;
      for (std::size_t at : discbuilder::kSheetHeaderHalfOffsets)
        EXPECT_EQ(native(at, std::uint16_t{}), discbuilder::sheetHeaderHalf(at)) << at;
      // The header holds the record count at 38 and the offset of the first record at 40, both 16
      // bits wide.
      ASSERT_EQ(native(38, std::uint16_t{}), recipe.records.size());
      const std::size_t recordsAt = native(40, std::uint16_t{});
      for (std::size_t r = 0; r < recipe.records.size(); ++r) {
        const discbuilder::SheetBlockRecord& want = recipe.records[r];
        // Records are packed without padding as 2 + 4 + 2 + 2 bytes, so the b field of record 1
        // starts at recordsAt + 12.
        const std::size_t at = recordsAt + 10 * r;
        EXPECT_EQ(native(at, std::uint16_t{}), want.a) << r;
        EXPECT_EQ(native(at + 2, std::uint32_t{}), want.b) << r;
        EXPECT_EQ(native(at + 6, std::uint16_t{}), want.c) << r;
        EXPECT_EQ(native(at + 8, std::uint16_t{}), want.d) << r;
      }
      for (int g = 0; g < 3; ++g) {
        UnitGroup& group = block->group(g);
        SCOPED_TRACE(g);
        EXPECT_EQ(group.viewSetCode(), 10 + g);
        // Comparing addresses shows that groupFor(1), (2) and (3) return the block's own groups 0,
        // 1 and 2, not copies.
        EXPECT_EQ(block->groupFor(1 + g), &group);
        EXPECT_EQ(group.address().bytes,
                  discbuilder::encodeSectorAddress(map.disc.addressForm(), layout.groups[g].firstSector));
        ASSERT_EQ(group.count(), recipe.groups[g].size());
        for (std::uint16_t k = 0; k < group.count(); ++k) {
          const UnitSlot& slot = group.slot(k);
          EXPECT_EQ(slot.entry.code(), recipe.groups[g][k].code);
          EXPECT_EQ(slot.entry.offset(), layout.units[g][k].offset);
          EXPECT_EQ(slot.entry.size(), layout.units[g][k].size);
          EXPECT_EQ(slot.rect, NormalisedRect::ofCode(recipe.groups[g][k].code));

          const UnitHandle unit = group.unit(k);
          ASSERT_TRUE(unit);
          const discbuilder::UnitSpec& written = recipe.groups[g][k].unit;
          // Ordinary layers, the detail directory's entry, the extension and what lies behind it.
          EXPECT_EQ(unit->mainDirectory().count(),
                    written.layers.size() + 2 + written.extensionLayers.size());
          expectLayers(*unit, unit->mainDirectory(), written.layers);
          // The detail directory's entry comes directly behind the ordinary layers, so its index
          // equals their number.
          EXPECT_EQ(unit->mainDirectory().entry(written.layers.size()).kind, DiscUnit::kDetailDirectory);
          ASSERT_EQ(unit->detailDirectory().count(), written.detailLayers.size());
          expectLayers(*unit, unit->detailDirectory(), written.detailLayers);
          EXPECT_EQ(unit->directoryFor(2).count(), written.detailLayers.size());
          EXPECT_EQ(unit->directoryFor(11).count(), unit->mainDirectory().count());
        }
        // One past the last position gives an empty handle instead of an exception.
        EXPECT_FALSE(group.unit(group.count()));
      }
    }
    // The block and unit handles have gone out of scope by now, so closing must bring the heap
    // down to zero. The same context is then opened again on the next disc.
    context.close();
    EXPECT_EQ(context.heap().bytesInUse(), 0u);
  }
}

// Each hexadecimal digit, from the highest, picks a quarter of the square left by the digits
// before it; the values are the low corner, then the high corner.
TEST_F(SheetBlockTest, UnitRectanglesFollowTheCodesDigits) {
  EXPECT_EQ(NormalisedRect::ofCode(0x0000), (NormalisedRect{0, 0, 32768, 32768}));
  EXPECT_EQ(NormalisedRect::ofCode(0x1000), (NormalisedRect{0, 16384, 16384, 32768}));
  EXPECT_EQ(NormalisedRect::ofCode(0x2000), (NormalisedRect{16384, 16384, 32768, 32768}));
  EXPECT_EQ(NormalisedRect::ofCode(0x3000), (NormalisedRect{16384, 0, 32768, 16384}));
  EXPECT_EQ(NormalisedRect::ofCode(0x4000), (NormalisedRect{0, 0, 16384, 16384}));
  // Digit 2 leaves 16384 to 32768 on both axes. Digit 3 takes the upper half of the first axis and
  // the lower half of the second: 24576 to 32768 and 16384 to 24576. Digit 4 takes both lower
  // halves: 24576 to 28672 and 16384 to 20480.
  EXPECT_EQ(NormalisedRect::ofCode(0x2340), (NormalisedRect{24576, 16384, 28672, 20480}));
  EXPECT_EQ(NormalisedRect::ofCode(0x2034), NormalisedRect::ofCode(0x2000));  // a zero digit ends the code
}

TEST_F(SheetBlockTest, BlocksAndUnitsAreReadOnceAndSharedWhileHeld) {
  const discbuilder::MapDisc map = build();
  open(map);
  SheetBlockHandle first = context.sheetBlock(kSheetA);
  SheetBlockHandle again = context.sheetBlock(kSheetA);
  EXPECT_EQ(first, again);
  EXPECT_EQ(context.sheetBlockCache().size(), 1u);
  EXPECT_FALSE(context.sheetBlock(0xFFFF));
  // A sheet without data has no block.
  const std::uint16_t empty = discbuilder::gridSheetIndex(map.sheets, spec22().grid, 3, 0);
  // Makes sure the sheet exists but has no data, so that the empty handle below comes from the
  // missing data and not from a bad index.
  ASSERT_EQ(context.sheet(empty)->dataSize, 0u);
  EXPECT_FALSE(context.sheetBlock(empty));
  // The first index behind the table is refused just like 0xFFFF.
  EXPECT_FALSE(context.sheetBlock(static_cast<std::uint16_t>(map.sheets.size())));

  const UnitHandle unit = first->group(0).unit(2);
  EXPECT_EQ(first->group(0).unit(2), unit);
  // The same position in the second and the third group: two groups, two addresses, two units.
  const UnitHandle second = first->group(1).unit(0);
  const UnitHandle third = first->group(2).unit(0);
  EXPECT_NE(second, third);
  // Unit 2 of the first group and unit 0 of the other two; the repeated fetch added no entry.
  EXPECT_EQ(context.unitCache().size(), 3u);
  EXPECT_EQ(second.useCount(), 3u);  // the cache, the group's slot and this handle
}

TEST_F(SheetBlockTest, UnderASmallBudgetOldBlocksGoWithTheirUnitsAndHeldOnesStay) {
  discbuilder::MapDiscSpec s = spec22();
  // Sixteen blocks, 5 to 20, are more than the small budget holds together with their units.
  for (std::uint16_t index = 5; index <= 20; ++index)
    s.sheetBlocks[index] = discbuilder::sampleSheetBlock(index);
  const discbuilder::MapDisc map = discbuilder::buildMapDisc(s);
  // Room for a few blocks and their units besides the tables.
  open(map, 48 * 1024);
  ConverterHeap& heap = context.heap();

  // Block 5 is the oldest entry, so it would be the first to go if its handle did not keep it.
  SheetBlockHandle held = context.sheetBlock(5);
  UnitHandle heldUnit = held->group(0).unit(0);
  UnitHandle survivor;
  for (std::uint16_t index = 6; index <= 20; ++index) {
    SheetBlockHandle block = context.sheetBlock(index);
    for (int g = 0; g < 3; ++g) {
      // The returned handles are dropped at once, which leaves each unit to the cache and the
      // group's slot.
      for (std::uint16_t k = 0; k < block->group(g).count(); ++k) block->group(g).unit(k);
    }
    // The unit stays held while the handle of its block ends with this round, so the block can be
    // purged under it.
    if (index == 6) survivor = block->group(0).unit(1);
    EXPECT_LE(heap.bytesInUse(), heap.budget()) << index;
  }
  const SheetBlockCache& blocks = context.sheetBlockCache();
  EXPECT_LT(blocks.size(), 16u);
  // The block cache is keyed by the sheet's data address. Asking contains() leaves the cache as it
  // is, where fetching the block would load a purged one again.
  EXPECT_TRUE(blocks.contains(context.sheet(5)->dataAddress.value24()));
  EXPECT_FALSE(blocks.contains(context.sheet(6)->dataAddress.value24()));
  EXPECT_TRUE(blocks.contains(context.sheet(20)->dataAddress.value24()));
  // The purged block's units left the unit cache; a unit still held lives on.
  const DiscAddress group6{
      discbuilder::encodeSectorAddress(map.disc.addressForm(), map.sheetBlocks.at(6).groups[0].firstSector)};
  EXPECT_FALSE(context.unitCache().contains(UnitCache::keyOf(group6, 1)));
  // The cache and the purged block's slot have both given up their references, leaving only this
  // handle.
  EXPECT_EQ(survivor.useCount(), 1u);
  EXPECT_EQ(survivor->mainDirectory().count(), 15u);
  // Block 5 was never purged, so the cache, its group's slot and this handle still share the unit.
  EXPECT_EQ(heldUnit.useCount(), 3u);
  // Must go before the heap checks below, which expect that only block 5 and its unit are still
  // held.
  survivor.reset();
  // Closing releases the caches; the block and the unit the conversion still holds outlive
  // them, and the block gives its units back to no cache when it goes.
  context.close();
  EXPECT_EQ(held->group(1).count(), 1u);
  EXPECT_EQ(heldUnit->mainDirectory().count(), 15u);
  // Frees the block and its slot's reference, but the unit's memory stays counted in the heap
  // until heldUnit goes as well.
  held.reset();
  EXPECT_GT(heap.bytesInUse(), 0u);
  heldUnit.reset();
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

}  // namespace
}  // namespace tilewright::testing
