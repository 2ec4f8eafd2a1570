#pragma once
// What a caller hands a map window to draw a route and marks along road links: the sections of a
// route, and road objects with range marks (lines beside a stretch of the link) and point marks
// (arrows along the link and icons on it). Distances along a link are whole metres from the start
// of the link's shape.

#include <cstdint>

#include "terrava/geometry.h"

namespace pictora {

// One link of a route.
struct RouteSection {
  std::int8_t level = 0;  // the sheet level of the link
  std::uint8_t reserved = 0;
  std::uint16_t sheetIndex = 0;
  // The straight piece drawn in place of the link where the current level does not hold it.
  MapCoord from{};
  MapCoord to{};
  std::uint32_t linkID = 0;  // direction (bit 31), rank (bits 29-30) and number
  // Metres of the link to draw from its start; kWholeLink: all of it.
  std::uint32_t length = 0;
  static constexpr std::uint32_t kWholeLink = 0xFFFFFFFFu;
};

struct RangeMark {
  std::int32_t start = 0;   // metres
  std::int32_t length = 0;  // metres; not used with kToTheEnd
  std::uint8_t reserved = 0;
  // Bits 0-1 the kind (1 and 2 are drawn, 0 and 3 not), kToTheEnd, kWithHead.
  std::uint8_t flags = 0;
  std::uint8_t reserved2[2] = {};

  static constexpr std::uint8_t kToTheEnd = 0x20;
  static constexpr std::uint8_t kWithHead = 0x40;
  int kind() const { return flags & 3; }
};

struct PointMark {
  std::uint8_t reserved[4] = {};
  std::int32_t start = 0;   // metres
  std::int32_t length = 0;  // metres (kArrowOver only)
  // kArrowAlongLink, kArrowOver, or any other value: an icon at start. An arrow along the link
  // counts only as the first mark, an arrow over a stretch only right after it (or first).
  std::uint8_t kind = 0;
  std::uint8_t reserved2 = 0;
  std::uint8_t image = 0;  // index in the caller's image list
  // The drawing's cache: (level << 4) | view set of the scale level it holds for, the link point
  // at start, and the window offset from there to the icon's anchor ((0, 0): not computed yet).
  std::uint8_t cachedLevel = 0;
  MapCoord cachedPosition{};
  std::int32_t cachedOffset[2] = {0, 0};

  static constexpr std::uint8_t kArrowAlongLink = 255;
  static constexpr std::uint8_t kArrowOver = 254;
};

// A road object whose link is marked; the caller owns it and its marks.
class RoadObject {
 public:
  virtual ~RoadObject() = default;
  virtual std::uint32_t linkID() const = 0;
  virtual std::uint16_t sheetIndex() const = 0;
  // A count of 0 or 0xFFFFFFFF: no range marks.
  virtual std::uint32_t rangeMarkCount() const = 0;
  virtual const RangeMark* rangeMarks() const = 0;
  virtual std::uint32_t pointMarkCount() const = 0;
  // The drawing writes the marks' caches.
  virtual PointMark* pointMarks() = 0;
};

}  // namespace pictora
