/*
 * Loads one unit's bytes from the disc, turns the fields the conversion needs into machine order
 * in place, and hands out bounds-checked views of its directories and layers. load sets the order:
 * it replaces the buffer, reads the bytes, then runs prepare, which walks the main directory and
 * the detail directories named before an extension entry. The accessors share bytes_, size_ and
 * detailAt_ with it, so their views hold only until the next load or the unit's end.
 */
#include "disc/disc_unit.h"

#include <algorithm>

#include "disc/byte_order.h"
#include "disc/converter_heap.h"
#include "disc/disc_reader.h"
#include "disc/tv_exception.h"
#include "disc/unit_preparation.h"

namespace tilewright {

namespace {

constexpr std::size_t kDirectoryStart = 6;  // five bytes, then the entry count
constexpr std::size_t kEntryBytes = 6;

void need(bool ok) {
  if (!ok) throwInconsistentDisc();
}

// Turns the offsets and sizes of `count` directory entries from `at` into machine order.
void prepareDirectory(std::uint8_t* at, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    toNative16(at + i * kEntryBytes + 2);
    toNative16(at + i * kEntryBytes + 4);
  }
}

}  // namespace

// These read machine order, so SheetBlock::prepareGroup must have turned the entry's fields first.
std::uint16_t UnitEntryView::code() const { return loadU16(bytes); }
std::uint32_t UnitEntryView::offset() const { return loadU32(bytes + 2); }
std::uint16_t UnitEntryView::size() const { return loadU16(bytes + 6); }

UnitDirectoryEntry UnitDirectory::entry(std::uint16_t i) const {
  const std::uint8_t* e = entries_ + std::size_t{i} * kEntryBytes;
  return {e[0], e[1], loadU16(e + 2), loadU16(e + 4)};
}

DiscUnit::~DiscUnit() { heap_.free(bytes_); }

void DiscUnit::load(DiscReader& reader, const DiscAddress& groupAddress, UnitEntryView entry) {
  const std::uint16_t size = entry.size();
  // Allocation comes first because it can throw; the old bytes then stay in place and owned.
  auto* bytes = static_cast<std::uint8_t*>(heap_.allocate(size));
  heap_.free(bytes_);
  bytes_ = bytes;
  size_ = size;
  detailAt_.reset();
  reader.readAt(bytes_, groupAddress, entry.offset(), size);
  prepare();
}

void DiscUnit::prepare() {
  need(size_ >= kDirectoryStart);
  toNative16(bytes_);
  toNative16(bytes_ + 2);
  // The count is a single byte and needs no turning; 10 entries take up bytes 6 to 65.
  const std::size_t count = bytes_[5];
  need(fitsIn(kDirectoryStart, count * kEntryBytes, size_));
  prepareDirectory(bytes_ + kDirectoryStart, count);

  LayerPreparer layers({bytes_, size_});
  for (std::uint16_t i = 0; i < count; ++i) {
    const UnitDirectoryEntry e = mainDirectory().entry(i);
    if (e.kind == kExtension) break;  // what lies behind an extension is never converted
    if (e.kind != kDetailDirectory) {
      layers.prepare(e.kind, e.offset, e.size);
      continue;
    }
    // The count stands at offset 2 and the entries start at 4; these bytes must lie inside the
    // unit before the count is turned.
    need(fitsIn(e.offset, 4, size_));
    // A detail directory is prepared once, however many entries name it.
    if (!layers.claim(e.offset)) continue;
    std::uint8_t* detail = bytes_ + e.offset;
    toNative16(detail + 2);
    const std::size_t detailCount = loadU16(detail + 2);
    need(fitsIn(std::size_t{e.offset} + 4, detailCount * kEntryBytes, size_));
    prepareDirectory(detail + 4, detailCount);
    // Only the first detail directory is remembered for detailDirectory, though later ones are
    // prepared too.
    if (!detailAt_) detailAt_ = e.offset;
    const UnitDirectory details(detail + 4, static_cast<std::uint16_t>(detailCount));
    for (std::uint16_t k = 0; k < details.count(); ++k) {
      const UnitDirectoryEntry d = details.entry(k);
      // Ends this detail directory alone; the walk of the main directory goes on.
      if (d.kind == kExtension) break;
      layers.prepare(d.kind, d.offset, d.size);
    }
  }
}

// Layers that overlap a directory on a damaged disc may have turned its count; the views never
// reach past the unit whatever the count says.
namespace {
std::uint16_t entriesThatFit(std::size_t from, std::size_t count, std::size_t size) {
  // From 6 in a unit of 30 bytes there is room for (30 - 6) / 6 = 4 entries, so a count of 200
  // becomes 4.
  return static_cast<std::uint16_t>(std::min(count, from <= size ? (size - from) / kEntryBytes : 0));
}
}  // namespace

UnitDirectory DiscUnit::mainDirectory() const {
  if (size_ < kDirectoryStart) return {};
  return {bytes_ + kDirectoryStart, entriesThatFit(kDirectoryStart, bytes_[5], size_)};
}

UnitDirectory DiscUnit::detailDirectory() const {
  if (!detailAt_) return {};
  const std::size_t from = std::size_t{*detailAt_} + 4;
  return {bytes_ + from, entriesThatFit(from, loadU16(bytes_ + *detailAt_ + 2), size_)};
}

std::span<const std::uint8_t> DiscUnit::layer(const UnitDirectoryEntry& entry) const {
  // prepare never checks entries behind an extension, so the range is tested here before a view is
  // formed.
  if (!fitsIn(entry.offset, entry.size, size_)) return {};
  return {bytes_ + entry.offset, entry.size};
}

}  // namespace tilewright
