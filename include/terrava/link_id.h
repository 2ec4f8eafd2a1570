#pragma once
// Link ids of the road network. A link id word: bit 31 the direction, bits 29-30 the rank r,
// the link number from bit 4/8/12/15 (r = 0/1/2/3) up to bit 28, digit D0 in bits 0-3, D1 in
// bits 4-7 (ranks 1-3), D2 in bits 8-11 (rank 2) or 8-14 (rank 3).

#include <cstdint>
#include <span>

#include "terrava/terrava_export.h"

struct TERRAVA_EXPORT RankedLinkID {
  std::uint32_t linkID = 0;
  std::uint8_t rank = 0;

  RankedLinkID() = default;
  RankedLinkID(std::uint32_t id, std::uint8_t r) : linkID(id), rank(r) {}
  // The mask of the significant part of linkID at its rank: trailing zero digits dropped.
  std::int32_t significantMask() const;
};

// Sixteen bytes: byte 0 the sheet level (0xFF any), byte 1 reserved, bytes 2-3 the sheet index,
// then a position (x, y) and the link id word.
struct TerravaUniqueLinkID3 {
  std::int8_t level = 0;
  std::uint8_t reserved = 0;
  std::uint16_t sheetIndex = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t linkID = 0;
};
static_assert(sizeof(TerravaUniqueLinkID3) == 16);

// A road-link record of the background layer as the link scanner reads it.
struct BackgroundRoadLink {
  std::uint32_t firstLinkID = 0;
  std::uint32_t lastLinkID = 0;
  std::uint16_t firstPointIndex = 0;
  std::int8_t pointCount = 0;  // c: n = c + 1 points when c >= 1, else 1 - c (points run backwards)
  // Boundary point indexes in ascending order, for levels 1, 2, 3 and 4 (levels 1-3 may carry
  // marker bytes 129, 130, 131 behind an entry).
  std::span<const std::uint8_t> boundaries[4];
};

// Walks a line's links node by node, deriving each link's id from the first and last ids and
// the link-boundary levels at the nodes.
class TERRAVA_EXPORT LinkScanner {
 public:
  virtual ~LinkScanner() = default;

  // Advances to the next link; returns its id, or 0 without moving at the line's last link.
  std::uint32_t next();

  std::uint32_t current = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t mask = 0xFFFFFFFF;
  RankedLinkID target{0xFFFFFFFF, 0};
  std::uint8_t rank = 0;
  std::uint8_t pointCount = 0;
  std::uint8_t endLevel = 0;
  std::uint8_t level2At = 0;
  std::uint8_t level3At = 0;
  std::uint8_t fromIndex = 0;
  std::uint8_t toIndex = 0;
  std::uint8_t level2Pos = 0;
  std::uint8_t level3Pos = 0;
  std::uint8_t cursor = 0;

 protected:
  LinkScanner(std::uint32_t firstID, std::uint32_t lastID, std::uint8_t points);
  void init();
  // Moves `cursor` to the next boundary and returns its level 1..4, or 0 when there is none.
  virtual int step() = 0;
  virtual void markPosition() = 0;
  virtual void restorePosition() = 0;

 private:
  void updateCurrent(int startLevel, bool lookAhead2, bool lookAhead3);
};

class TERRAVA_EXPORT LinkIDScanner : public LinkScanner {
 public:
  explicit LinkIDScanner(const BackgroundRoadLink& element);

  // Index among the element's background points of the current link's start (end) node.
  std::int32_t fromShapeIndex() const;
  std::int32_t toShapeIndex() const;

 protected:
  int step() override;
  void markPosition() override;
  void restorePosition() override;

 private:
  const BackgroundRoadLink& element_;
  std::uint16_t positions_[4] = {};
  std::uint16_t marked_[4] = {};
};
