#pragma once
// The map-sheet table as a map handle holds it, its decoder, and the tree walks that the sheet
// listing, the point search and the level table share.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "terrava/map_sheets.h"

namespace terrava::detail {

struct MapHandleEntry;

// The point and neighbour search of one map handle.
struct MeshSearchState {
  static constexpr std::uint16_t kCapacity = 1024;
  struct AgendaEntry {
    std::uint16_t zuyou;
    std::uint8_t direction;
  };
  std::array<AgendaEntry, kCapacity> agenda;
  std::uint16_t depth = 0;
  std::array<std::uint16_t, kCapacity> visited;  // meshSearchList
  std::uint16_t visitedCount = 0;
};

// Records of the 2.0/2.1 form (minorVersion below 2) or the 2.2 form. Every child, next and
// neighbour index is checked against the count and every child must lie below its parent's
// level (1049 otherwise), so the walks always end.
std::vector<ZuyouRecord> decodeSheetTable(std::span<const std::uint8_t> table, std::uint8_t minorVersion,
                                          bool binaryAddresses);

// Reads the table that the entry's map information points at into entry.sheets.
void readSheetTable(MapHandleEntry& entry);

// Depth-first walk from the root over the sheets with data that intersect `window`, pruning
// upper sheets by their rectangles: calls visit(index) for every sheet of `listedLevel` in tree
// order until it returns false. Levels below the listed one met above it end their run.
template <class Visit>
void walkSheets(const std::vector<ZuyouRecord>& sheets, const TerravaRect& window, std::int8_t listedLevel,
                Visit&& visit);

// Guards a walk along next chains against a damaged table whose chain loops.
class ChainSteps {
 public:
  explicit ChainSteps(std::size_t sheetCount) : left_(sheetCount + 1) {}
  void step();

 private:
  std::size_t left_;
};

// --- template definition ---

template <class Visit>
void walkSheets(const std::vector<ZuyouRecord>& sheets, const TerravaRect& window, std::int8_t listedLevel,
                Visit&& visit) {
  if (sheets.empty()) return;
  ZuyouLevelSearchAgenda stack;
  std::uint32_t i = 0, n = 1;
  for (;;) {
    if (i != kNoZuyou && n != 0) {
      const std::int8_t level = sheets[i].level;
      if (level == listedLevel) {
        for (std::uint32_t k = i; k < i + n; ++k) {
          const ZuyouRecord& s = sheets[k];
          if (s.dataSize != 0 && s.rect.intersect(window) && !visit(static_cast<std::uint16_t>(k))) return;
        }
      } else if (level > listedLevel) {
        std::uint32_t k = i;
        while (k < i + n && (sheets[k].dataSize == 0 || !sheets[k].rect.intersect(window))) ++k;
        if (k < i + n) {
          const std::uint32_t rest = i + n - k - 1;
          if (rest >= 1) stack.push(static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(rest));
          i = sheets[k].firstChild;
          n = sheets[k].childCount;
          continue;
        }
      }
    }
    if (stack.empty()) return;
    const auto top = stack.pop();
    i = top.zuyou;
    n = top.remaining;
  }
}

}  // namespace terrava::detail
