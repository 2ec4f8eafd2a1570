/*
 * Tests how primitives gather into groups by layer, mask and type, how far back a cell looks for a
 * group to join, and what happens when a pool has no memory. The factory functions take primitives
 * from the pools and return them as PrimitivePtr. Cell tests hand these pointers over, while the
 * group test passes raw pointers and keeps the owners itself.
 */
#include <gtest/gtest.h>

#include "primitive_fixture.h"
#include "primitives/cell_primitives.h"
#include "primitives/point_primitives.h"
#include "primitives/primitive_pools.h"

namespace tilewright::testing {
namespace {

CellPoint const kLine[] = {{1, 2}, {3, 4}};
CellPoint const kTriangle[] = {{0, 0}, {9, 0}, {0, 9}};
std::uint8_t const kEdge[] = {1};

// The default mask equals the one in the other factories, so in the cell tests only layer and type
// decide which group fits.
PrimitivePtr line(std::uint16_t layer, std::uint16_t mask = 0xE1) {
  return PrimitivePtr(createPooled<KDF2Polyline>(layer, mask, kLine, std::size_t{2}));
}
PrimitivePtr polygon(std::uint16_t layer) {
  return PrimitivePtr(createPooled<KDF2Polygon>(layer, std::uint16_t(0xE1), kTriangle, std::size_t{3}));
}
PrimitivePtr splitPolygon(std::uint16_t layer) {
  return PrimitivePtr(
      createPooled<KDF2SplitPolygon>(layer, std::uint16_t(0xE1), kTriangle, std::size_t{3}, std::uint8_t{2}));
}
PrimitivePtr edgePolygon(std::uint16_t layer) {
  return PrimitivePtr(createPooled<KDF2EdgePolygon>(layer, std::uint16_t(0xE1), kTriangle, std::size_t{3},
                                                    kEdge, std::size_t{1}));
}
PrimitivePtr symbol(std::uint16_t layer) {
  return PrimitivePtr(createPooled<KDF2Symbol>(layer, std::uint16_t(0xE1), std::uint8_t(1), std::uint8_t(1),
                                               std::uint16_t(7)));
}

TEST(PrimitiveGroup, TakesOnlyPrimitivesOfItsKeyAndPadsItsRecordsToFourBytes) {
  KDF2PrimitiveGroup group;
  EXPECT_EQ(group.layer(), -1);
  EXPECT_EQ(group.displayMask(), -1);
  EXPECT_EQ(group.typeCode(), -1);
  EXPECT_EQ(group.size(), 8u);
  // With no key yet, each -1 is written as its low byte 0xFF, and the length in the last four
  // bytes is zero.
  EXPECT_EQ(bytesOf(group), (ByteVector{0xFF, 0, 0xFF, 0xFF, 0, 0, 0, 0}));

  // otherMask has the same low byte as 0x01E5, so its refusal shows that the whole mask is
  // compared, not just the byte that is written.
  PrimitivePtr a = line(0x0103, 0x01E5), b = line(0x0103, 0x01E5), otherLayer = line(4, 0x01E5),
               otherMask = line(0x0103, 0xE5), otherType = symbol(0x0103);
  EXPECT_TRUE(group.add(a.get()));
  EXPECT_TRUE(group.add(b.get()));
  EXPECT_FALSE(group.add(otherLayer.get()));
  EXPECT_FALSE(group.add(otherMask.get()));
  EXPECT_FALSE(group.add(otherType.get()));
  EXPECT_FALSE(group.add(nullptr));
  EXPECT_EQ(group.primitives().size(), 2u);
  // Two records of 5 bytes, padded to 12; only the low bytes of layer and mask are written.
  EXPECT_EQ(group.size(), 20u);
  // The length is stored high byte first and includes the padding: 2 * 5 = 10 rounds up to 12, and
  // the 8-byte header makes 20. Padding follows the last record, not each one.
  EXPECT_EQ(bytesOf(group), (ByteVector{3, 0, 0xE5, 1, 0, 0, 0, 12, 2, 1, 2, 3, 4, 2, 1, 2, 3, 4, 0, 0}));
}

TEST(CellPrimitives, PolylinesLookThroughTheFourNewestLineGroups) {
  CellPrimitives cell;
  // Five different layers open groups 0 to 4, so layer 2 sits in group 1 and layer 1 in group 0.
  for (std::uint16_t layer : {1, 2, 3, 4, 5}) cell.add(line(layer));
  cell.add(line(2));  // four groups back: joins
  ASSERT_EQ(cell.groups().size(), 5u);
  EXPECT_EQ(cell.groups()[1]->primitives().size(), 2u);
  cell.add(line(1));  // five groups back: a new group
  ASSERT_EQ(cell.groups().size(), 6u);
  EXPECT_EQ(cell.groups()[5]->layer(), 1);

  cell.add(symbol(9));
  // The layer 5 group is only third from the end and so within reach by distance; the new group is
  // due to the symbol alone.
  cell.add(line(5));  // the symbol group stops the search
  EXPECT_EQ(cell.groups().size(), 8u);
  EXPECT_EQ(cell.primitiveCount(), 9u);
}

// A polygon group of another type does not end the search, but it uses up one of the three steps.
TEST(CellPrimitives, PolygonsLookThroughTheThreeNewestPolygonGroupsOfTheirOwnType) {
  CellPrimitives cell;
  cell.add(polygon(1));       // group 0
  cell.add(splitPolygon(1));  // group 1: another type
  cell.add(edgePolygon(1));   // group 2
  cell.add(polygon(1));       // joins group 0, three groups back
  ASSERT_EQ(cell.groups().size(), 3u);
  EXPECT_EQ(cell.groups()[0]->primitives().size(), 2u);
  cell.add(polygon(2));       // group 3
  cell.add(splitPolygon(1));  // group 1 is now three back: joins
  EXPECT_EQ(cell.groups().size(), 4u);
  EXPECT_EQ(cell.groups()[1]->primitives().size(), 2u);
  cell.add(edgePolygon(1));  // group 2, three back
  EXPECT_EQ(cell.groups()[2]->primitives().size(), 2u);
  cell.add(polygon(1));  // group 0 is four back: new group
  EXPECT_EQ(cell.groups().size(), 5u);

  cell.add(line(1));
  // The group of layer 2 is third from the end here, so distance alone would still let this
  // polygon join it.
  cell.add(polygon(2));  // the line group stops the search
  EXPECT_EQ(cell.groups().size(), 7u);
}

TEST(CellPrimitives, OtherPrimitivesJoinOnlyTheLastGroup) {
  CellPrimitives cell;
  cell.add(symbol(1));
  cell.add(symbol(1));
  cell.add(symbol(2));
  // An equal group exists one step further back, but the last group has layer 2, so a third group
  // is opened.
  cell.add(symbol(1));
  ASSERT_EQ(cell.groups().size(), 3u);
  EXPECT_EQ(cell.groups()[0]->primitives().size(), 2u);
  // An empty pointer is ignored and does not raise the count.
  cell.add(PrimitivePtr());
  EXPECT_EQ(cell.primitiveCount(), 4u);
}

// An allocator that has nothing to give.
class EmptyAllocator : public tul::block_allocator {
 public:
  void* alloc(unsigned, bool) override { return nullptr; }
  void free(void*) override {}
  unsigned just_roundup(unsigned size) override { return size; }
};

// Swaps the pool of T for an empty one while it lives. The destructor puts the old pool back
// before empty_ is destroyed, so the pool of T is not left pointing at a dead allocator, even when
// a test returns early.
template <class T>
class ExhaustedPool {
 public:
  ExhaustedPool() : before_(replacePool<T>(&empty_)) {}
  ~ExhaustedPool() { replacePool<T>(before_); }

 private:
  EmptyAllocator empty_;
  tul::block_allocator* before_;
};

TEST(PrimitivePools, AnExhaustedPoolLeavesThePrimitiveOut) {
  {
    ExhaustedPool<KDF2Polyline> exhausted;
    std::vector<PrimitivePtr> out;
    Points points = {{1, 1}, {5, 5}};
    EXPECT_FALSE(MakeCellPolylines(cellRect(0, 0), 1, 1, points.data(), points.size(), out));
  }
  {
    ExhaustedPool<KDF2SplitPolygon> exhausted;
    std::vector<PrimitivePtr> out;
    Points points = {{1, 1}, {50, 1}, {50, 50}};
    // The hidden edge splits the outline into a visible and a hidden run, which calls for a split
    // polygon, the type whose pool is empty here.
    bool const visible[] = {true, false, true};
    EXPECT_FALSE(MakeCellPolygons(cellRect(0, 0), 1, 1, points.data(), visible, points.size(), out));
  }
  {
    ExhaustedPool<KDF2PrimitiveGroup> exhausted;
    CellPrimitives cell;
    // The symbol comes from its own working pool; only its group cannot be made. The primitive is
    // still counted although no group holds it.
    cell.add(symbol(1));
    EXPECT_EQ(cell.primitiveCount(), 1u);
    EXPECT_TRUE(cell.groups().empty());
  }
}

TEST(PrimitivePools, DestroyedPrimitivesGoBackToTheirPool) {
  KDF2Primitive* first = createPooled<KDF2Symbol>(std::uint16_t(1), std::uint16_t(1), std::uint8_t(0),
                                                  std::uint8_t(0), std::uint16_t(0));
  ASSERT_NE(first, nullptr);
  first->destroy();
  KDF2Primitive* again = createPooled<KDF2Symbol>(std::uint16_t(1), std::uint16_t(1), std::uint8_t(0),
                                                  std::uint8_t(0), std::uint16_t(0));
  // The equal address relies on the pool handing out the block just freed, so no other symbol may
  // be created in between.
  EXPECT_EQ(again, first);
  again->destroy();
}

TEST(PrimitivePools, LongPointListsSurviveInPooledPrimitives) {
  std::vector<CellPoint> points;
  // The coordinates wrap at 256, so point 256 is 0,128. The stored list ends before that, at 255
  // points, the most a one-byte count can hold. The record is then 1 + 2 * 255 = 511 bytes.
  for (int i = 0; i < 300; ++i) points.push_back({std::uint8_t(i), std::uint8_t(i / 2)});
  PrimitivePtr polyline(
      createPooled<KDF2Polyline>(std::uint16_t(1), std::uint16_t(1), points.data(), points.size()));
  ASSERT_EQ(pointsOf(*polyline).size(), 255u);
  EXPECT_EQ(pointsOf(*polyline), std::vector<CellPoint>(points.begin(), points.begin() + 255));
  EXPECT_EQ(recordOf(*polyline).size(), 511u);
}

}  // namespace
}  // namespace tilewright::testing
