/*
 * Decodes a disc's sheet records into one array and answers lookups by index, level and position.
 * Each record goes to the place it names, then the raw link numbers become pointers into the
 * array, and last the records of one level are grouped into runs. All this happens in local
 * containers that are moved in at the end, so a refused table leaves this one empty. Links and
 * level spans point into that array, so a later load or clear makes them invalid.
 */
#include "disc/sheet_table.h"

#include <optional>

#include "disc/byte_order.h"
#include "disc/disc_reader.h"
#include "disc/tv_exception.h"

namespace tilewright {

namespace {

constexpr std::uint16_t kNoSheet = 0xFFFF;
constexpr double kDegreesPerDiscAngle = 1.0 / 36000.0;

struct RawLinks {
  std::uint16_t next;
  std::array<std::uint16_t, 8> neighbours;
  std::uint16_t firstChild;
  std::int32_t childCount;
};

// The low five bits are a factor and the top three a power of ten: 0x45 gives 5 * 10 * 10 = 500.
// The largest byte, 0xFF, gives 310,000,000, which still fits.
std::uint32_t scaleOf(std::uint8_t b) {
  std::uint32_t scale = b & 0x1F;
  for (int i = 0; i < (b >> 5); ++i) scale *= 10;
  return scale;
}

// Decodes the fields that need no other record; the links are resolved once every record has
// its place.
RawLinks decodeRecord(const DiscBytes& r, DiscSheet& s) {
  s.level = r.i8(0);
  s.index = r.u16(2);
  s.dataAddress = DiscAddress::from(r.at(24, 3));
  s.dataSize = r.u16(29);
  double x0 = r.i24(31) * kDegreesPerDiscAngle, x1 = r.i24(34) * kDegreesPerDiscAngle;
  double y0 = r.i24(37) * kDegreesPerDiscAngle, y1 = r.i24(40) * kDegreesPerDiscAngle;
  // The record may give its two corners in either order; sorting them keeps west <= east and south
  // <= north, which contains() relies on.
  s.west = std::min(x0, x1);
  s.east = std::max(x0, x1);
  s.north = std::max(y0, y1);
  s.south = std::min(y0, y1);
  s.scale = scaleOf(r.u8(43));
  const std::uint8_t divisions = r.u8(47);
  // Both counts are stored one less than they are: 0x1A holds 3 and 2 and gives 4 and 3.
  s.divisions = {static_cast<std::uint16_t>((divisions >> 3) + 1),
                 static_cast<std::uint16_t>((divisions & 7) + 1)};

  RawLinks links{};
  links.next = r.u16(4);
  for (int d = 0; d < 8; ++d) links.neighbours[d] = r.u16(6 + 2 * d);
  links.firstChild = r.u16(44);
  // Also stored one less, so 0 means one child; only the first-child index tells that there are
  // none.
  links.childCount = links.firstChild == kNoSheet ? 0 : r.u8(46) + 1;
  return links;
}

}  // namespace

DiscLevel::DiscLevel(int level, std::span<const DiscSheet> sheets, std::size_t first, std::size_t end)
    : key_(level, 0), sheets_(sheets.subspan(first, end - first)), first_(first), end_(end) {
  if (sheets_.empty()) return;  // averages stay 0: an empty level has no sheet size
  scale_ = sheets_.front().scale;
  double width = 0, height = 0;
  for (const DiscSheet& s : sheets_) {
    width += s.east - s.west;
    height += s.north - s.south;
  }
  averageWidth_ = width / static_cast<double>(sheets_.size());
  averageHeight_ = height / static_cast<double>(sheets_.size());
}

const DiscSheet* DiscLevel::sheetAt(double longitude, double latitude) const {
  for (const DiscSheet& s : sheets_) {
    if (s.contains(longitude, latitude)) return &s;
  }
  return nullptr;
}

void SheetTable::clear() {
  sheets_.clear();
  levels_.fill(DiscLevel());
}

void SheetTable::load(DiscReader& reader, const DiscExtent& extent) {
  clear();
  if (extent.address.isNone()) return;
  const std::size_t count = extent.size / kRecordBytes;
  // Every sheet must be reachable by a 16-bit index other than 0xFFFF.
  if (count > kNoSheet) throwInconsistentDisc();
  if (count == 0) return;
  const SharedBuffer table =
      reader.read({extent.address, extent.offset, static_cast<std::uint32_t>(count * kRecordBytes)});

  const DiscBytes records({table.data(), table.size()});
  std::vector<DiscSheet> sheets(count);
  std::vector<RawLinks> links(count);
  std::vector<bool> placed(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    DiscSheet record;
    const RawLinks raw = decodeRecord(records.sub(i * kRecordBytes, kRecordBytes), record);
    // The record names its own place in the array; a place outside the table or taken twice
    // would leave sheets undecoded.
    if (record.index >= count || placed[record.index]) throwInconsistentDisc();
    placed[record.index] = true;
    links[record.index] = raw;
    sheets[record.index] = record;
  }

  // 0xFFFF needs no test of its own: count is at most 0xFFFF, so the range check drops it.
  auto link = [&](std::uint16_t index) -> const DiscSheet* {
    return index < count ? &sheets[index] : nullptr;
  };
  for (std::size_t i = 0; i < count; ++i) {
    DiscSheet& s = sheets[i];
    const RawLinks& l = links[i];
    s.next = link(l.next);
    // The record leaves out the centre: entries 0 to 3 keep their position, 4 to 7 move to 5 to 8.
    for (int d = 0; d < 8; ++d) s.neighbours[d < DiscSheet::kSelf ? d : d + 1] = link(l.neighbours[d]);
    s.neighbours[DiscSheet::kSelf] = &s;
    if (l.firstChild < count && l.childCount > 0) {
      s.firstChild = l.firstChild;
      // A child run reaching past the table is cut: 10 sheets, first child 8 and 5 children leave
      // 2.
      s.childCount = std::min<std::int32_t>(l.childCount, static_cast<std::int32_t>(count - l.firstChild));
    }
  }

  // Runs of one level, in array order; a level outside -1..9 ends the run before it and starts
  // none.
  std::array<std::optional<std::pair<std::size_t, std::size_t>>, kHighestLevel - kLowestLevel + 1> runs;
  auto slot = [](int level) -> int {
    return level >= kLowestLevel && level <= kHighestLevel ? level - kLowestLevel : -1;
  };
  std::size_t runStart = 0;
  // Goes one step past the last sheet to close the last run: levels 0, 0, 1 give runs 0 to 2 and 2
  // to 3, ends excluded.
  for (std::size_t i = 1; i <= count; ++i) {
    if (i < count && sheets[i].level == sheets[runStart].level) continue;
    const int at = slot(sheets[runStart].level);
    if (at >= 0) {
      if (runs[at]) throwInconsistentDisc();  // the level's records do not follow each other
      runs[at] = std::make_pair(runStart, i);
    }
    runStart = i;
  }

  // Moving hands over the same buffer, so the links set above stay valid; a copy would leave them
  // pointing into the local vector. The levels come afterwards because their spans view sheets_.
  sheets_ = std::move(sheets);
  for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
    const auto& run = runs[level - kLowestLevel];
    levels_[level - kLowestLevel] =
        run ? DiscLevel(level, sheets_, run->first, run->second) : DiscLevel(level, sheets_, 0, 0);
  }
}

const DiscSheet* SheetTable::sheet(std::uint16_t index) const {
  return index < sheets_.size() ? &sheets_[index] : nullptr;
}

const DiscLevel* SheetTable::level(int level) const {
  if (level < kLowestLevel || level > kHighestLevel) return nullptr;
  return &levels_[level - kLowestLevel];
}

}  // namespace tilewright
