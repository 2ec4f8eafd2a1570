// Tile builder: the grid, the transformation of sheet positions, where lines, polygons, symbols
// and texts land, and the MAP file's bytes as a card file set writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardfiles/kdf2_exception.h"
#include "platform/byte_cursor.h"
#include "primitives/outline_primitives.h"
#include "primitives/point_primitives.h"
#include "tests/cardfiles/card_fixture.h"
#include "tiles/kdf2_tile_builder.h"

namespace tilewright::testing {
namespace {

using P = tul::point2<int>;

// Reads the four bytes at `at` as a big-endian number.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The bounds check of at() is made on the last of the four bytes, so an offset too close to the
  // end throws instead of reading past the vector. Subtracting 3 then leads back to the first
  // byte.
  return platform::loadBigEndian<4>(&b.at(at + 3) - 3);
}

class TileBuilderTest : public CardTest {
 protected:
  // The base fixture is set up before set_ is selected. Level 0 is also the level written() passes
  // to TilePath.
  void SetUp() override {
    CardTest::SetUp();
    Select(set_);
    set_.SetCurrentLevel(0);
  }
  // An 8 x 8 grid whose source units are tile units (2040 = 8 x 255).
  static void unitScale(KDF2TileBuilder& b, int cols = 8, int rows = 8) {
    // The grid has to come first, because SetSourceRect derives the scale from the current columns
    // and rows. With 8 columns that is 2040 / 2040 = 1.
    b.SetGrid(cols, rows);
    b.SetSourceRect(0, 0, cols * 255, rows * 255);
  }
  // Sends the tile through the card file set and reads the resulting file back from the host. The
  // tile's own position selects the path, whose first three characters are cut off before ReadHost
  // gets it.
  std::vector<std::uint8_t> written(KDF2TileBuilder& b) {
    set_.WriteTile(b);
    const auto [x, y] = b.GetTilePosition();
    return ReadHost(set_.TilePath(0, x, y).substr(3));
  }
  // The bytes of cell `index` as the file holds them.
  static std::vector<std::uint8_t> cellRecord(const std::vector<std::uint8_t>& file, const KDF2TileBuilder& b,
                                              std::size_t index) {
    // The entries are the tail of the index, 8 bytes a cell. For 64 cells they start at 52 + 524 -
    // 512 = 64.
    const std::size_t entries = 52 + b.IndexSize() - 8 * b.CellCount();
    // An entry holds the record's offset, counted from the start of the file, and then its size.
    const std::uint32_t at = be32(file, entries + 8 * index), size = be32(file, entries + 8 * index + 4);
    return {file.begin() + at, file.begin() + at + size};
  }
  CardFileSet set_;
};

TEST_F(TileBuilderTest, HeaderIndexAndEmptyCellsOfAnEightByEightTile) {
  KDF2TileBuilder b;
  unitScale(b);
  b.SetTilePosition(0x123, 0x456);
  b.SetDiscValues(0x01020304, -2);
  b.AddSymbol(7, 0xE1, {255 + 10, 255 + 20}, 0x0102);  // cell 9 (column 1, row 1)
  set_.SetDate(0x3456);
  const std::vector<std::uint8_t> f = written(b);

  Bytes head;
  head.s("KDF2")
      .u16(256)
      .u8(52)
      .u8(1)
      .u32(0x123)
      .u32(0x456)
      .z(18)
      .u16(0x3456)
      .u32(0x01020304)
      .u32(0xFFFFFFFE);
  ASSERT_GE(f.size(), 576u);
  // These 44 bytes end before the total size at 44 and the constant at 48, which get their own
  // checks. The negative disc value -2 appears as 0xFFFFFFFE.
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 44), head.v);
  EXPECT_EQ(be32(f, 44), f.size());
  EXPECT_EQ(be32(f, 48), 0x00010000u);

  // 12 bytes for the grid sides, the bitmap and its padding, plus 64 entries of 8. With the 52
  // header bytes the first record starts at 576.
  EXPECT_EQ(b.IndexSize(), 524u);
  EXPECT_EQ(f[52], 8);
  EXPECT_EQ(f[53], 8);
  // Cell 9 is bit 1 of the second bitmap byte, counted from the top bit: 0x80 >> 1 = 0x40 in index
  // byte 3. Index bytes 10 and 11 are padding.
  for (std::size_t i = 2; i < 12; ++i) EXPECT_EQ(f[52 + i], i == 3 ? 0x40 : 0) << i;
  std::uint32_t expected = 576;
  for (std::size_t c = 0; c < 64; ++c) {
    EXPECT_EQ(be32(f, 64 + 8 * c), expected) << c;
    const std::uint32_t size = be32(f, 68 + 8 * c);
    const std::vector<std::uint8_t> cell = cellRecord(f, b, c);
    EXPECT_EQ(cell[0], c % 8);
    EXPECT_EQ(cell[1], c / 8);
    if (c == 9) {
      // one symbol group: layer, 0, mask, type 97, record bytes, then x, y, icon
      Bytes rec;
      rec.u8(1).u8(1).u16(1).u8(7).u8(0).u8(0xE1).u8(97).u32(4).u8(10).u8(20).u16(0x0102);
      EXPECT_EQ(cell, rec.v);
    } else {
      EXPECT_EQ(size, 4u);
      EXPECT_EQ(cell, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c % 8),
                                                 static_cast<std::uint8_t>(c / 8), 0, 0}));
    }
    // Records follow each other without gaps, so the running offset predicts the next entry and
    // ends at the file length: 576 + 63 * 4 + 16 = 844.
    expected += size;
  }
  EXPECT_EQ(expected, f.size());
}

// The repeat at (20,20) ends the first run after two points. The next run would start at (30,30),
// and a single point gives no segment.
TEST_F(TileBuilderTest, RepeatedPointLiftsThePenSoOnlyTheFirstSegmentIsDrawn) {
  KDF2TileBuilder b;
  unitScale(b);
  const P line[] = {{10, 10}, {20, 20}, {20, 20}, {30, 30}};
  b.AddLine(3, 0xE2, 4, line);
  const std::vector<std::uint8_t> f = written(b);
  Bytes rec;
  // The point count and two coordinate pairs take 5 bytes. Three zeros pad them to the 8 bytes
  // stated in the group head.
  rec.u8(0).u8(0).u16(1).u8(3).u8(0).u8(0xE2).u8(1).u32(8).u8(2).u8(10).u8(10).u8(20).u8(20).z(3);
  EXPECT_EQ(cellRecord(f, b, 0), rec.v);
  for (std::size_t c = 1; c < 64; ++c) EXPECT_TRUE(b.Cell(c).primitives.groups().empty());
}

TEST_F(TileBuilderTest, PenUpRunsOfLines) {
  struct Case {
    std::vector<P> in;
    std::vector<std::vector<CellPoint>> runs;
  };
  // In the second case the point repeated twice moves the start of the next run to the last point,
  // which is then alone. In the third the repeat is at the very beginning, so the run starts at
  // index 2 and (10,10) is never drawn.
  const std::vector<Case> cases = {
      {{{10, 10}, {20, 20}, {20, 20}, {30, 30}, {40, 30}}, {{{10, 10}, {20, 20}}, {{30, 30}, {40, 30}}}},
      {{{10, 10}, {20, 20}, {20, 20}, {20, 20}, {30, 30}}, {{{10, 10}, {20, 20}}}},
      {{{10, 10}, {10, 10}, {20, 20}, {30, 40}}, {{{20, 20}, {30, 40}}}},
      {{{10, 10}}, {}},
      {{{10, 10}, {10, 10}}, {}},
  };
  for (const Case& c : cases) {
    KDF2TileBuilder b;
    unitScale(b);
    b.AddLine(3, 0xE1, c.in.size(), c.in.data());
    std::vector<std::vector<CellPoint>> runs;
    for (const KDF2PrimitiveGroup* g : b.Cell(0).primitives.groups()) {
      for (const KDF2Primitive* p : g->primitives()) {
        // The cast is to a reference, so a primitive of another type throws std::bad_cast and
        // fails the test.
        const auto& points = dynamic_cast<const KDF2Polyline&>(*p).points;
        runs.emplace_back(points.begin(), points.end());
      }
    }
    EXPECT_EQ(runs, c.runs) << c.in.size();
  }
}

TEST_F(TileBuilderTest, LineMiddlePointsOnTheSegmentAndDuplicatesAfterScalingGo) {
  KDF2TileBuilder b;
  b.SetGrid(8, 8);
  b.SetSourceRect(0, 0, 4080, 4080);  // two source units a tile unit
  const P line[] = {{0, 0}, {1, 1}, {20, 20}, {40, 40}, {40, 100}, {40, 60}};
  // The scale is 0.5, giving (0,0), (0,0), (10,10), (20,20), (20,50), (20,30). The first two
  // coincide only after scaling. They differ in source units, so the pen is not lifted and the
  // line stays in one piece.
  b.AddLine(3, 0xE1, 6, line);
  ASSERT_EQ(b.Cell(0).primitives.groups().size(), 1u);
  const auto* poly = dynamic_cast<const KDF2Polyline*>(b.Cell(0).primitives.groups()[0]->primitives()[0]);
  ASSERT_NE(poly, nullptr);
  // (1,1) scales onto (0,0); (10,10) lies between (0,0) and (20,20); (20,30) turns back.
  EXPECT_EQ(std::vector<CellPoint>(poly->points.begin(), poly->points.end()),
            (std::vector<CellPoint>{{0, 0}, {20, 20}, {20, 50}, {20, 30}}));
}

// The square spans x from 200 to 300 and the border lies at 255, so both cells must get a polygon
// on the same layer.
TEST_F(TileBuilderTest, PolygonAcrossACellBorderIsCutIntoBothCells) {
  KDF2TileBuilder b;
  unitScale(b);
  const P square[] = {{200, 10}, {300, 10}, {300, 100}, {200, 100}};
  b.AddPolygon(9, 0xE1, 4, square);
  ASSERT_EQ(b.Cell(0).primitives.groups().size(), 1u);
  ASSERT_EQ(b.Cell(1).primitives.groups().size(), 1u);
  for (std::size_t c = 2; c < 64; ++c) EXPECT_TRUE(b.Cell(c).primitives.groups().empty()) << c;
  for (std::size_t c = 0; c < 2; ++c) {
    const KDF2PrimitiveGroup& g = *b.Cell(c).primitives.groups()[0];
    EXPECT_TRUE(isPolygonType(g.typeCode()));
    EXPECT_EQ(g.layer(), 9);
  }
  const std::vector<std::uint8_t> f = written(b);
  // Bits 0x80 and 0x40 stand for cells 0 and 1.
  EXPECT_EQ(f[54], 0xC0);  // cells 0 and 1 present
  const std::vector<std::uint8_t> right = cellRecord(f, b, 1);
  EXPECT_EQ(right[0], 1);
  // Byte 3 is the low byte of the record's 16-bit group count.
  EXPECT_EQ(right[3], 1);
}

// Repeating (100,10) hides the edge that leaves it, the one to (100,100), while the outline itself
// stays closed.
TEST_F(TileBuilderTest, PolygonWithARepeatedSecondPointHasAHiddenSecondEdge) {
  KDF2TileBuilder b;
  unitScale(b);
  const P shape[] = {{10, 10}, {100, 10}, {100, 10}, {100, 100}, {10, 100}};
  b.AddPolygon(9, 0xE1, 5, shape);
  ASSERT_EQ(b.Cell(0).primitives.groups().size(), 1u);
  const KDF2Primitive* p = b.Cell(0).primitives.groups()[0]->primitives()[0];
  ASSERT_NE(p->typeCode(), kTypePolygon);  // not every edge is visible
  const auto* edge = dynamic_cast<const KDF2EdgePolygon*>(p);
  const auto* split = dynamic_cast<const KDF2SplitPolygon*>(p);
  // Either representation of the hidden edge is accepted. The first keeps a list of hidden edges;
  // the second turns the outline so that the hidden edge from (100,10) to (100,100) becomes the
  // closing one.
  if (edge) {
    EXPECT_EQ(edge->hiddenEdges, std::vector<std::uint8_t>{2});
  } else {
    // The outline starts after the hidden edge: every edge but the closing one is visible.
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->points.size(), 4u);
    EXPECT_EQ(split->visibleCount, 4);
    EXPECT_EQ(split->points[0], (CellPoint{100, 100}));
    EXPECT_EQ(split->points[3], (CellPoint{100, 10}));
  }
}

TEST_F(TileBuilderTest, SymbolsAndTextsGoToTheFirstCellHoldingThemBordersIncluded) {
  KDF2TileBuilder b;
  b.SetGrid(8, 8);
  // The scale is 2040 / 32768, so 4096 lands exactly on 255, and 40000 lands on 2490, beyond the
  // right border at 2040.
  b.SetSourceRect(0, 0, 32768, 32768);
  b.AddSymbol(1, 0xE1, {32768, 0}, 5);    // x' = 2040: the right border of cell 7
  b.AddSymbol(1, 0xE1, {4096, 4096}, 6);  // x' = 255: on the border of cells 0 and 1, taken by 0
  b.AddSymbol(1, 0xE1, {40000, 0}, 7);    // outside every cell
  b.AddText(2, 0xE1, false, false, {0, 0}, "ab", 2);
  b.AddText(2, 0xE1, false, true, {0, 0}, "a\rb", 3);
  b.AddText(2, 0xE1, true, false, {0, 0}, "cd", 2);
  b.AddNamedSymbol(100, 0xE1, {0, 0}, 9, 4, "NAME", 4);

  ASSERT_EQ(b.Cell(7).primitives.primitiveCount(), 1u);
  const auto* right = dynamic_cast<const KDF2Symbol*>(b.Cell(7).primitives.groups()[0]->primitives()[0]);
  ASSERT_NE(right, nullptr);
  // An offset of 255 is valid: the right border belongs to the cell and still fits in one byte.
  EXPECT_EQ(right->x, 255);
  EXPECT_EQ(right->icon, 5);
  std::size_t placed = 0;
  for (std::size_t c = 0; c < 64; ++c) placed += b.Cell(c).primitives.primitiveCount();
  // Five primitives land in cell 0 and one in cell 7. The symbol at 40000 is dropped without an
  // error.
  EXPECT_EQ(placed, 6u);

  std::vector<int> types;
  for (const KDF2PrimitiveGroup* g : b.Cell(0).primitives.groups())
    for (const KDF2Primitive* p : g->primitives()) types.push_back(p->typeCode());
  // Sorting makes the check independent of the order in which the cell keeps its groups. The
  // expected codes must therefore be listed in ascending order.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<int>{kTypeText, kTypeMultiLineText, kTypeAngledText, kTypeSymbol,
                                     kTypeNamedSymbol}));
  for (const KDF2PrimitiveGroup* g : b.Cell(0).primitives.groups()) {
    for (const KDF2Primitive* p : g->primitives()) {
      // The pointer cast serves as a filter, as it gives null for the other primitive types.
      if (auto* angled = dynamic_cast<const KDF2AngledText*>(p)) {
        EXPECT_TRUE(angled->vertical);
        EXPECT_EQ(angled->angle, 0);
      }
      if (auto* multi = dynamic_cast<const KDF2MultiLineText*>(p)) {
        EXPECT_TRUE(multi->attached);
      }
    }
  }
}

TEST_F(TileBuilderTest, TextBytesInTheTile) {
  KDF2TileBuilder b;
  unitScale(b);
  // x = 300 falls in cell 1, whose left border is 255, so the stored x is 300 - 255 = 45.
  b.AddText(4, 0xE3, false, false, {300, 20}, "xyz", 3);
  const std::vector<std::uint8_t> cell = cellRecord(written(b), b, 1);
  KDF2Text reference(4, 0xE3, 45, 20, "xyz", 3, false);
  ASSERT_GE(cell.size(), 12u);
  EXPECT_EQ(cell[3], 1);          // one group
  EXPECT_EQ(cell[4], 4);          // layer
  EXPECT_EQ(cell[6], 0xE3);       // display mask
  EXPECT_EQ(cell[7], kTypeText);  // record type
  EXPECT_EQ(cell[12], 45);        // cell-relative x
  EXPECT_EQ(cell[13], 20);
  // 4 bytes of cell head and 8 of group head precede the text, whose size is rounded up to a
  // multiple of 4.
  EXPECT_EQ(cell.size(), 12u + ((reference.serialisedSize() + 3) & ~3));
}

TEST_F(TileBuilderTest, QuantumTruncatesTowardZeroAndZeroMeansOne) {
  KDF2TileBuilder b;
  unitScale(b);
  b.SetQuantum(0);
  EXPECT_EQ(b.Quantum(), 1);
  EXPECT_EQ(b.Transform({37, 18}), (P{37, 18}));
  b.SetQuantum(8);
  EXPECT_EQ(b.Transform({37, 18}), (P{32, 16}));
  // Rounding down would give -40 here; integer division gives -37 / 8 = -4 and so -32.
  EXPECT_EQ(b.Transform({-37, 18}), (P{-32, 16}));
}

TEST_F(TileBuilderTest, GridSidesThatCannotBeWrittenAreRefused) {
  KDF2TileBuilder b;
  // Both sides are written as single bytes, so each is tried at 0 and at 256, and the columns also
  // at -1.
  for (auto [cols, rows] : {std::pair{0, 8}, {8, 0}, {-1, 8}, {256, 1}, {1, 256}}) {
    EXPECT_THROW(b.SetGrid(cols, rows), KDF2Exception) << cols << "x" << rows;
  }
  b.SetGrid(255, 1);
  EXPECT_EQ(b.CellCount(), 255u);
  b.SetGrid(2, 3);
  EXPECT_EQ(b.CellCount(), 6u);
  // Cells are numbered row by row: index 5 in a grid two columns wide is column 1, row 2.
  EXPECT_EQ(b.Cell(5).rect, (tul::rect<int>{255, 510, 510, 765}));
}

TEST_F(TileBuilderTest, EmptySourceRectangleLeavesPointsAtTheOrigin) {
  KDF2TileBuilder b;
  b.SetGrid(4, 4);
  b.SetSourceRect(100, 100, 100, 100);
  // Both scales are 0, so the distance from the rectangle's corner no longer matters, even when it
  // is negative.
  EXPECT_EQ(b.Transform({5000, -7}), (P{0, 0}));
}

TEST_F(TileBuilderTest, CellOverTheSizeLimitFailsTheWriteWithCode5) {
  KDF2TileBuilder b;
  unitScale(b, 2, 2);
  // The names alone come to 330 * 200 = 66000 bytes. The alternating layers 100 and 101 show that
  // the limit applies to the sum of a cell's groups and not to one group.
  const std::string name(200, 'N');
  // Each named symbol record is a little over 200 bytes; 330 of them pass 65000.
  for (int i = 0; i < 330; ++i) b.AddNamedSymbol(100 + i % 2, 0xE1, {10, 10}, 1, 0, name.data(), name.size());
  // The inner catch checks the exception's value and rethrows it, so that EXPECT_THROW still sees
  // its type.
  EXPECT_THROW(
      {
        try {
          (void)b.FileSize();
        } catch (const KDF2Exception& e) {
          EXPECT_EQ(e, (KDF2Exception{5, 0}));
          throw;
        }
      },
      KDF2Exception);
  EXPECT_THROW(set_.WriteTile(b), KDF2Exception);
}

TEST_F(TileBuilderTest, CellJustUnderTheLimitIsWritten) {
  KDF2TileBuilder b;
  unitScale(b, 1, 1);
  // One group of symbols: 8 + 4n bytes; n = 16248 gives 65000.
  for (int i = 0; i < 16248; ++i) b.AddSymbol(1, 0xE1, {i % 200, 0}, 1);
  ASSERT_EQ(b.Cell(0).primitives.groups().size(), 1u);
  // The limit covers the groups only; the cell's own 4 bytes come on top of the 65000.
  EXPECT_EQ(b.Cell(0).recordSize(), 65004u);
  const std::vector<std::uint8_t> f = written(b);
  EXPECT_EQ(f.size(), b.FileSize());
  // One more symbol adds 4 bytes, and 65004 bytes of groups are over the limit.
  b.AddSymbol(1, 0xE1, {0, 0}, 1);
  EXPECT_THROW((void)b.FileSize(), KDF2Exception);
}

TEST_F(TileBuilderTest, GridsWhoseBitmapMeetsTheEntriesStillGiveAConsistentFile) {
  for (auto [cols, rows] : {std::pair{4, 5}, {1, 1}, {31, 1}, {16, 16}}) {
    KDF2TileBuilder b;
    unitScale(b, cols, rows);
    // The bottom right corner of the tile lies in no other cell, so the symbol cannot be taken by
    // one with a lower index.
    b.AddSymbol(1, 0xE1, {cols * 255, rows * 255}, 1);  // the last cell
    b.SetTilePosition(cols, rows);
    const std::vector<std::uint8_t> f = written(b);
    ASSERT_EQ(f.size(), b.FileSize());
    const std::size_t n = b.CellCount();
    // For 4 x 5 cells this is 4 * (53 / 32) + 160 = 164, with the division in whole numbers; for
    // 16 x 16 it is 36 + 2048 = 2084.
    EXPECT_EQ(b.IndexSize(), 4 * ((n + 33) / 32) + 8 * n);
    const std::vector<std::uint8_t> last = cellRecord(f, b, n - 1);
    EXPECT_EQ(last[0], cols - 1);
    EXPECT_EQ(last[1], rows - 1);
    EXPECT_EQ(last[3], 1);
  }
}

}  // namespace
}  // namespace tilewright::testing
