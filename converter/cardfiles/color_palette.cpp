/*
 * Hands out palette indexes in blocks and writes the colours held in them to a card file. AddRange
 * reserves a block and returns its number, which AddColour takes to fill the block from its first
 * index upwards. FindColour and NearestColour look at the colours added so far, going through the
 * ranges in the order they were added, and Serialise writes them in that same order.
 */
#include "cardfiles/color_palette.h"

#include <limits>

namespace tilewright {

int ColorPalette::AddRange(int first, int count) {
  if (first < 0 || count <= 0 || first + count > 65536) return -1;
  for (const Range& range : ranges_) {
    // Ranges are half-open, so neighbours may touch: with 0..9 reserved, first 10 passes because
    // 10 < 10 is false, while first 9 is refused.
    if (first < range.first + range.count && range.first < first + count) return -1;
  }
  ranges_.push_back(Range{first, count, {}});
  return static_cast<int>(ranges_.size()) - 1;
}

int ColorPalette::AddColour(int range, std::uint32_t colour) {
  if (range < 0 || range >= static_cast<int>(ranges_.size())) return -1;
  Range& target = ranges_[static_cast<std::size_t>(range)];
  if (static_cast<int>(target.colours.size()) >= target.count) return -1;
  target.colours.push_back(colour);
  return target.first + static_cast<int>(target.colours.size()) - 1;
}

// The range number stays valid, but its indexes start over: the next AddColour returns the range's
// first index again.
bool ColorPalette::ClearRange(int range) {
  if (range < 0 || range >= static_cast<int>(ranges_.size())) return false;
  ranges_[static_cast<std::size_t>(range)].colours.clear();
  return true;
}

int ColorPalette::FindColour(std::uint32_t colour) const {
  for (const Range& range : ranges_) {
    for (std::size_t i = 0; i < range.colours.size(); ++i) {
      if (range.colours[i] == colour) return range.first + static_cast<int>(i);
    }
  }
  return -1;
}

int ColorPalette::NearestColour(std::uint32_t colour) const {
  int best = -1;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (const Range& range : ranges_) {
    for (std::size_t i = 0; i < range.colours.size(); ++i) {
      std::int64_t distance = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const std::int64_t d = static_cast<std::int64_t>((range.colours[i] >> shift) & 0xFF) -
                               static_cast<std::int64_t>((colour >> shift) & 0xFF);
        distance += d * d;
      }
      // Strictly less keeps the earlier colour on a tie; with no colours at all, best stays -1.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = range.first + static_cast<int>(i);
      }
    }
  }
  return best;
}

void ColorPalette::Serialise(CardOutput& out) const {
  unsigned used = 0;
  // Must count exactly the ranges the loop below writes, which skips the empty ones.
  for (const Range& range : ranges_) used += range.colours.empty() ? 0 : 1;
  out.PutBytes("CPQ2", 4);
  out.Put16(static_cast<unsigned>(version));
  out.Put16(14);
  out.Put16(0);
  out.Put16(date);
  out.Put16(used);
  for (const Range& range : ranges_) {
    if (range.colours.empty()) continue;
    out.Put16(static_cast<unsigned>(range.first));
    out.Put16(static_cast<unsigned>(range.colours.size()));
    for (const std::uint32_t colour : range.colours) {
      out.Put8(255);
      out.Put8(colour >> 16);  // blue
      out.Put8(colour >> 8);   // green
      out.Put8(colour);        // red
    }
  }
}

}  // namespace tilewright
