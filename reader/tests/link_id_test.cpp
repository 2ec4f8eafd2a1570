#include "terrava/link_id.h"

#include <gtest/gtest.h>

#include <vector>

#include "terrava/terrava_exception.h"
#include "units/dlink_list.h"

namespace {

constexpr std::uint32_t rankBits(std::uint32_t r) { return r << 29; }

TEST(RankedLinkID, SignificantMaskDropsTrailingZeroDigits) {
  struct Case {
    std::uint32_t id;
    std::int32_t mask;
  } cases[] = {
      {rankBits(0) | 0x120, -16},
      {rankBits(0) | 0x121, -1},
      // Rank 1 looks at both of its digits.
      {rankBits(1) | 0x101, -1},
      {rankBits(1) | 0x110, -16},
      {rankBits(1) | 0x100, -256},
      {rankBits(2) | 0x1001, -1},
      {rankBits(2) | 0x1010, -16},
      {rankBits(2) | 0x1100, -256},
      {rankBits(2) | 0x1000, -4096},
      {rankBits(3) | 0x18001, -1},
      {rankBits(3) | 0x18010, -16},
      {rankBits(3) | 0x14000, -256},
      {rankBits(3) | 0x18000, -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RankedLinkID(c.id, static_cast<std::uint8_t>(c.id >> 29)).significantMask(), c.mask)
        << std::hex << c.id;
  }
  EXPECT_EQ(RankedLinkID(0, 4).significantMask(), -1);
}

BackgroundRoadLink element(std::uint32_t first, std::uint32_t last, std::int8_t count,
                           const std::vector<std::uint8_t> (&lists)[4], std::uint16_t firstPoint = 100) {
  BackgroundRoadLink e;
  e.firstLinkID = first;
  e.lastLinkID = last;
  e.pointCount = count;
  e.firstPointIndex = firstPoint;
  for (int i = 0; i < 4; ++i) e.boundaries[i] = lists[i];
  return e;
}

struct Link {
  std::uint32_t id;
  int from, to;
};

std::vector<Link> walk(LinkIDScanner& s) {
  std::vector<Link> links{{s.current, s.fromIndex, s.toIndex}};
  while (std::uint32_t id = s.next()) links.push_back({id, s.fromIndex, s.toIndex});
  return links;
}

TEST(LinkIDScanner, LevelOneBoundariesCountUp) {
  const std::vector<std::uint8_t> lists[4] = {{2, 4}, {}, {}, {}};
  const auto e = element(0x0111, 0x0113, 6, lists);  // rank 0, 7 points
  LinkIDScanner s(e);
  const auto links = walk(s);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].id, 0x0111u);
  EXPECT_EQ(links[1].id, 0x0112u);
  EXPECT_EQ(links[1].from, 2);
  EXPECT_EQ(links[1].to, 4);
  EXPECT_EQ(links[2].id, 0x0113u);  // the last link takes the last id's digit
  EXPECT_EQ(links[2].to, 6);
  EXPECT_EQ(s.next(), 0u);
  EXPECT_EQ(s.toIndex, 6);
}

TEST(LinkIDScanner, LevelFourBoundaryStepsTheLinkNumber) {
  const std::vector<std::uint8_t> lists[4] = {{}, {}, {}, {3}};
  const auto e = element(rankBits(0) | 0x120, rankBits(0) | 0x130, 5, lists);
  LinkIDScanner s(e);
  const auto links = walk(s);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].to, 3);
  EXPECT_EQ(links[1].id, rankBits(0) | 0x130);  // ends at no boundary: the last id
}

TEST(LinkIDScanner, MarkersAndLookAhead) {
  // Rank 1: a level-1 boundary at 2 (with a skipped entry 1 before it), a level-2 boundary at 4.
  const std::vector<std::uint8_t> lists[4] = {{1, 131, 2}, {4}, {}, {}};
  const auto e = element(rankBits(1) | 0x0511, rankBits(1) | 0x0522, 6, lists);
  LinkIDScanner s(e);
  EXPECT_EQ(s.toIndex, 2);
  EXPECT_EQ(s.endLevel, 1);
  // A link from a level-1 to a level-2 boundary closes its first digit.
  EXPECT_EQ(s.next(), rankBits(1) | 0x051Fu);
  EXPECT_EQ(s.toIndex, 4);
  EXPECT_EQ(s.level2At, 2);
  // The last link takes both digits of the last id.
  EXPECT_EQ(s.next(), rankBits(1) | 0x0522u);
  EXPECT_EQ(s.toIndex, 6);
}

std::vector<std::uint32_t> ids(LinkIDScanner& s) {
  std::vector<std::uint32_t> out;
  for (const Link& l : walk(s)) out.push_back(l.id & 0xFFFF);
  return out;
}

TEST(LinkIDScanner, RankTwoDigitsFollowTheBoundaryLevels) {
  {
    // Boundaries of rising level: each link closes the digits below the next boundary's level.
    const std::vector<std::uint8_t> lists[4] = {{2}, {4}, {6}, {8}};
    const auto e = element(rankBits(2) | 0x5111, rankBits(2) | 0x6000, 9, lists);
    LinkIDScanner s(e);
    EXPECT_EQ(ids(s), (std::vector<std::uint32_t>{0x5111, 0x511F, 0x51F0, 0x5F00, 0x6000}));
  }
  {
    // After a level-4 boundary the link number steps, and the look-ahead to the level-2 and
    // level-3 boundaries sets the lower digits to 1.
    const std::vector<std::uint8_t> lists[4] = {{4}, {6}, {8}, {2}};
    const auto e = element(rankBits(2) | 0x5F00, rankBits(2) | 0x6F00, 9, lists);
    LinkIDScanner s(e);
    EXPECT_EQ(ids(s), (std::vector<std::uint32_t>{0x5F00, 0x6111, 0x611F, 0x61F0, 0x6F00}));
  }
}

TEST(LinkIDScanner, MarkedFirstEntryKeepsItsPoint) {
  {
    const std::vector<std::uint8_t> lists[4] = {{3, 129}, {3}, {}, {}};
    const auto e = element(0x11, 0x12, 6, lists);
    LinkIDScanner s(e);
    EXPECT_EQ(s.toIndex, 3);
    EXPECT_EQ(s.endLevel, 1);  // the level-2 entry at the same point does not displace it
  }
  {
    const std::vector<std::uint8_t> lists[4] = {{3}, {3}, {}, {}};
    const auto e = element(0x11, 0x12, 6, lists);
    LinkIDScanner s(e);
    EXPECT_EQ(s.endLevel, 2);  // unmarked: the later list's equal entry wins
  }
}

TEST(LinkIDScanner, ShapeIndexesFollowTheDirection) {
  const std::vector<std::uint8_t> lists[4] = {{2}, {}, {}, {}};
  const auto forward = element(0x11, 0x12, 4, lists, 10);
  LinkIDScanner f(forward);
  EXPECT_EQ(f.fromShapeIndex(), 10);
  EXPECT_EQ(f.toShapeIndex(), 12);
  const auto backward = element(0x11, 0x12, -4, lists, 10);
  LinkIDScanner b(backward);
  EXPECT_EQ(b.pointCount, 5);
  EXPECT_EQ(b.toShapeIndex(), 8);
  b.next();
  EXPECT_EQ(b.fromShapeIndex(), 8);
  EXPECT_EQ(b.toShapeIndex(), 6);
}

TEST(LinkIDScanner, LowRankLinkFromLevelThreeToLevelFourIsInconsistent) {
  const std::vector<std::uint8_t> lists[4] = {{}, {}, {2}, {4}};
  const auto e = element(rankBits(1) | 0x100, rankBits(1) | 0x300, 6, lists);
  LinkIDScanner s(e);
  EXPECT_EQ(s.endLevel, 3);
  try {
    s.next();
    FAIL();
  } catch (const TerravaException& x) {
    EXPECT_EQ(x.code, 1049u);
    EXPECT_EQ(x.detail, "can't terminate illegal rank level 2 sublink");
  }
}

struct Node {
  int key;
  Node* next = nullptr;
  Node* prev = nullptr;
};

TEST(DLinkList, PushFrontAndPopBack) {
  DLinkList<Node> list;
  EXPECT_EQ(list.popBack(), nullptr);
  Node a{1}, b{2}, c{3};
  list.pushFront(&a);
  EXPECT_EQ(list.head, &a);
  EXPECT_EQ(list.tail, &a);
  list.pushFront(&b);
  list.pushFront(&c);
  EXPECT_EQ(a.prev, &b);
  EXPECT_EQ(c.next, &b);
  EXPECT_EQ(list.popBack(), &a);
  EXPECT_EQ(list.tail, &b);
  EXPECT_EQ(b.next, nullptr);
  list.unlink(&c);
  EXPECT_EQ(list.head, &b);
  EXPECT_EQ(list.popBack(), &b);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.tail, nullptr);
}

}  // namespace
