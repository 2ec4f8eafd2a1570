/*
 * Works out the id of each link along a background road element, whose ids are stored only for the
 * first and last link. LinkIDScanner merges the boundary lists into a sequence of points with
 * levels 1 to 4. LinkScanner takes the stretch between two boundaries as a link and derives its id
 * from the previous one, the levels at both ends and a look ahead. init must run before next, and
 * next returns 0 once the last point is reached.
 */
#include "terrava/link_id.h"

#include <algorithm>
#include <iterator>

#include "terrava/terrava_exception.h"

namespace {

constexpr std::uint8_t kNoDigit = 255;

std::uint8_t rankOf(std::uint32_t id) { return static_cast<std::uint8_t>((id >> 29) & 3); }

// Digit layout of a link id word at a rank.
struct Digits {
  // A reference, so the setters change the scanned id in place.
  std::uint32_t& word;
  std::uint8_t rank;

  // The third digit has 4 bits at rank 2 and 7 bits at rank 3, which is why the link number starts
  // at bit 12 or bit 15.
  std::uint32_t d2Mask() const { return rank == 3 ? 0x7F : 0x0F; }

  std::uint8_t d0() const { return word & 15; }
  std::uint8_t d1() const { return rank >= 1 ? (word >> 4) & 15 : kNoDigit; }
  std::uint8_t d2() const { return rank >= 2 ? static_cast<std::uint8_t>((word >> 8) & d2Mask()) : kNoDigit; }
  void setD0(std::uint32_t v) { word = (word & ~15u) | (v & 15); }
  // Does nothing at rank 0, so passing on the kNoDigit of another id cannot spoil the link number.
  void setD1(std::uint32_t v) {
    if (rank >= 1) word = (word & ~0xF0u) | ((v & 15) << 4);
  }
  void setD2(std::uint32_t v) {
    if (rank >= 2) word = (word & ~(d2Mask() << 8)) | ((v & d2Mask()) << 8);
  }
  void terminateD2() {
    if (rank < 2)
      throw TerravaException(TerravaError::InconsistentData, "can't terminate illegal rank level 2 sublink");
    // A digit of 0 means no subdivision and stays 0; any other becomes the highest value, 15 or
    // 127, which marks the last part.
    if (d2() != 0) setD2(d2Mask());
  }
  void stepLinkNumber() {
    static constexpr std::uint32_t kStep[4] = {16, 256, 4096, 32768};
    word += kStep[rank];
  }
};

}  // namespace

// Masks off the trailing digits that are 0, so that an undivided id can be compared with its
// parts. At rank 2, low digits 0x500 give -256, which ignores the lower 8 bits, while 0x520 gives
// -16.
std::int32_t RankedLinkID::significantMask() const {
  const std::uint32_t d0 = linkID & 15;
  const std::uint32_t d1 = (linkID >> 4) & 15;
  switch (rank) {
    case 0:
      return d0 == 0 ? -16 : -1;
    case 1:
      if (d0 != 0) return -1;
      return d1 != 0 ? -16 : -256;
    case 2:
    case 3: {
      const std::uint32_t d2 = (linkID >> 8) & (rank == 3 ? 0x7F : 0x0F);
      if (d0 != 0) return -1;
      if (d1 != 0) return -16;
      if (d2 != 0) return -256;
      return rank == 3 ? -32768 : -4096;
    }
    default:
      return -1;
  }
}

LinkScanner::LinkScanner(std::uint32_t firstID, std::uint32_t lastID, std::uint8_t points)
    : current(firstID), first(firstID), last(lastID), rank(rankOf(firstID)), pointCount(points) {}

// Calls step, which the derived class supplies, so it runs from that constructor and not from the
// base one. Without any boundary toIndex lands on the last point and next returns 0 at once.
void LinkScanner::init() {
  cursor = 0;
  const int level = step();
  endLevel = static_cast<std::uint8_t>(level);
  toIndex = cursor;
  level2Pos = level3Pos = 0;
  level2At = level3At = 0;
  if (level >= 2) {
    level2At = static_cast<std::uint8_t>(level);
    level2Pos = cursor;
  }
  if (level >= 3) {
    level3At = static_cast<std::uint8_t>(level);
    level3Pos = cursor;
  }
}

// The first boundary found ends the link. The loop then reads on to the first boundary at least as
// high as the starting level, since the higher digits depend on what closes the enclosing part.
std::uint32_t LinkScanner::next() {
  if (toIndex + 1 >= pointCount) return 0;
  const int start = endLevel;
  fromIndex = toIndex;
  endLevel = 0;
  cursor = toIndex;
  bool seen = false, have2 = false, have3 = false;
  std::uint8_t firstBoundary = 0;
  level2Pos = level3Pos = 0;
  level2At = level3At = 0;
  for (int v; (v = step()) != 0;) {
    if (!seen) {
      seen = true;
      firstBoundary = cursor;
      endLevel = static_cast<std::uint8_t>(v);
      markPosition();
    }
    if (v >= 2 && !have2) {
      have2 = true;
      level2Pos = cursor;
      level2At = static_cast<std::uint8_t>(v);
    }
    if (v >= 3 && !have3) {
      have3 = true;
      level3Pos = cursor;
      level3At = static_cast<std::uint8_t>(v);
    }
    if (v >= start) break;
  }
  if (seen) {
    toIndex = firstBoundary;
    // Undoes the look ahead, so the next call resumes just after the boundary that ended this
    // link.
    restorePosition();
  } else {
    toIndex = static_cast<std::uint8_t>(pointCount - 1);
  }
  updateCurrent(start, have2, have3);
  return current;
}

// s and e are the levels at the start and end of the link; w2 and w3 tell whether the look ahead
// met a boundary of at least level 2 or 3. An end level of 0 means the end of the element, where
// digits come from the last id. At rank 1, from low digits 0x10 at a level 2 boundary, following
// boundaries 1, 1, 2, 2 give 0x21, 0x22, 0x2F and 0x30.
void LinkScanner::updateCurrent(int s, bool w2, bool w3) {
  Digits d{current, rank};
  const Digits lastDigits{last, rank};
  const int e = endLevel;
  // The second-level digit after a link that starts at a level-3 or level-4 boundary.
  auto d1FromLookAhead = [&] {
    d.setD1(0);
    if (w2 && level2At == 2)
      d.setD1(1);
    else if (!w2)
      d.setD1(lastDigits.d1());
  };
  auto d2FromLookAhead3 = [&] {  // rows (3, 1) and (3, 2)
    if (rank < 2) return;
    if (w3 && level3At == 3)
      current += 256;
    else if (w3 && level3At == 4)
      d.terminateD2();
    else if (!w3)
      d.setD2(lastDigits.d2());
  };
  auto d2FromLookAhead4 = [&] {  // rows (4, 1) and (4, 2)
    d.setD2(0);
    if (w3 && level3At == 3)
      d.setD2(1);
    else if (!w3)
      d.setD2(lastDigits.d2());
  };

  switch (s) {
    case 1:
      if (e == 0)
        d.setD0(lastDigits.d0());
      else if (e == 1)
        current += 1;
      else if (d.d0() != 0)
        d.setD0(15);
      break;
    case 2:
      if (e == 0) {
        d.setD0(lastDigits.d0());
        d.setD1(lastDigits.d1());
      } else if (e == 1) {
        d.setD0(1);
        if (rank >= 1) {
          if (w2 && level2At == 2)
            current += 16;
          else if (w2) {
            // The part is closed by a higher boundary, so it is the last of its parent and gets
            // 15, unless the parent is undivided.
            if (d.d1() != 0) d.setD1(15);
          } else {
            d.setD1(lastDigits.d1());
          }
        }
      } else if (e == 2) {
        d.setD0(0);
        current += 16;
      } else {
        d.setD0(0);
        if (rank >= 1 && d.d1() != 0) d.setD1(15);
      }
      break;
    case 3:
      if (e == 0) {
        d.setD0(lastDigits.d0());
        d.setD1(lastDigits.d1());
        d.setD2(lastDigits.d2());
      } else if (e == 1) {
        d.setD0(1);
        if (rank >= 1) d1FromLookAhead();
        d2FromLookAhead3();
      } else if (e == 2) {
        d.setD0(0);
        d.setD1(1);
        d2FromLookAhead3();
      } else if (e == 3) {
        d.setD0(0);
        d.setD1(0);
        current += 256;
      } else {
        d.setD0(0);
        d.setD1(0);
        // Below rank 2 d2() returns 255, so this test passes and terminateD2 throws for such data.
        if (d.d2() != 0) d.terminateD2();
      }
      break;
    case 4:
      if (e == 0) {
        current = last;
        break;
      }
      if (e == 1) {
        d.setD0(1);
        if (rank >= 1) d1FromLookAhead();
        if (rank >= 2) d2FromLookAhead4();
      } else if (e == 2) {
        d.setD0(0);
        d.setD1(1);
        if (rank >= 2) d2FromLookAhead4();
      } else if (e == 3) {
        d.setD0(0);
        d.setD1(0);
        d.setD2(1);
      } else {
        d.setD0(0);
        d.setD1(0);
        d.setD2(0);
      }
      // Comes after the lower digits are set. At rank 2, low bits 0x3F00 with end level 3 become
      // 0x3100 and then 0x4100.
      d.stepLinkNumber();
      break;
    default:
      break;  // a start level outside 1..4 leaves the id as it is
  }
}

namespace {

// The sign gives only the direction, so 5 and -5 both mean 6 points; 0 means one point and thus no
// link.
std::uint8_t nodeCountOf(std::int8_t c) { return static_cast<std::uint8_t>(c >= 1 ? c + 1 : 1 - c); }

// A point count is at most 129 and an index at most 128, which leaves these values free as marks
// after an entry.
constexpr std::uint8_t kMarkFirst = 129;
constexpr std::uint8_t kDoubleEntry = 130;
constexpr std::uint8_t kSkipEntry = 131;

}  // namespace

LinkIDScanner::LinkIDScanner(const BackgroundRoadLink& element)
    : LinkScanner(element.firstLinkID, element.lastLinkID, nodeCountOf(element.pointCount)),
      element_(element) {
  init();
}

// Picks the lowest entry at or after cursor from the four lists and returns its list number plus
// one as the level.
int LinkIDScanner::step() {
  int winner = -1;
  std::uint16_t best = 0, bestPosition = 0, bestStep = 0;
  bool markedFirst = false;
  auto consider = [&](int list, std::uint8_t entry, std::uint16_t position, std::uint16_t stepSize,
                      bool marked) {
    // On equal entries the later list, and so the higher level, wins unless an earlier candidate
    // carried kMarkFirst.
    if (winner < 0 || entry < best || (entry == best && !markedFirst)) {
      winner = list;
      best = entry;
      bestPosition = position;
      bestStep = stepSize;
      if (marked) markedFirst = true;
    }
  };

  for (int list = 0; list < 3; ++list) {
    const auto bytes = element_.boundaries[list];
    std::size_t p = positions_[list];
    while (p < bytes.size()) {
      if (bytes[p] < cursor) {
        ++p;
        continue;
      }
      // The final byte has no successor, so it must be handled before the mark is read.
      if (p + 1 == bytes.size()) {
        consider(list, bytes[p], static_cast<std::uint16_t>(p), 1, false);
        break;
      }
      const std::uint8_t m = bytes[p + 1];
      if (m == kSkipEntry) {
        p += 2;
        continue;
      }
      const bool two = m == kMarkFirst || m == kDoubleEntry;
      consider(list, bytes[p], static_cast<std::uint16_t>(p), two ? 2 : 1, m == kMarkFirst);
      break;
    }
  }
  {
    const auto bytes = element_.boundaries[3];
    for (std::size_t p = positions_[3]; p < bytes.size(); ++p) {
      if (bytes[p] >= cursor) {
        consider(3, bytes[p], static_cast<std::uint16_t>(p), 1, false);
        break;
      }
    }
  }
  if (winner < 0) {
    cursor = static_cast<std::uint8_t>(pointCount - 1);
    return 0;
  }
  // Only the winning list advances, by 2 when a mark byte follows the entry. An equal entry in
  // another list is still offered on the next step.
  positions_[winner] = static_cast<std::uint16_t>(bestPosition + bestStep);
  cursor = static_cast<std::uint8_t>(best);
  return winner + 1;
}

// cursor needs no saving, as next sets it again from toIndex.
void LinkIDScanner::markPosition() {
  std::copy(std::begin(positions_), std::end(positions_), std::begin(marked_));
}

void LinkIDScanner::restorePosition() {
  std::copy(std::begin(marked_), std::end(marked_), std::begin(positions_));
}

// A negative pointCount runs backwards through the shape points: with a base of 100 and fromIndex
// 3 the result is 97 instead of 103. The cast wraps the result to 16 bits.
std::int32_t LinkIDScanner::fromShapeIndex() const {
  const int base = element_.firstPointIndex;
  return static_cast<std::uint16_t>(element_.pointCount < 0 ? base - fromIndex : base + fromIndex);
}

std::int32_t LinkIDScanner::toShapeIndex() const {
  const int base = element_.firstPointIndex;
  return static_cast<std::uint16_t>(element_.pointCount < 0 ? base - toIndex : base + toIndex);
}
