/*
 * Loads a sheet's data block, turns its fields into machine order in place and builds up to three
 * groups of unit slots over it. Units are not read at that point: UnitGroup::unit fetches one
 * through the UnitCache on first use and keeps the handle in its slot. Both caches run the loading
 * inside fetch, so a failed load leaves no cache entry. The slots' entry views point into the
 * block's bytes and live no longer than the block.
 */
#include "disc/sheet_block.h"

#include <new>

#include "disc/byte_order.h"
#include "disc/converter_heap.h"
#include "disc/disc_reader.h"
#include "disc/sheet_table.h"
#include "disc/tv_exception.h"
#include "terrava/unit_code.h"

namespace tilewright {

namespace {

constexpr std::uint16_t kNoOffset = 0xFFFF;

void need(bool ok) {
  if (!ok) throwInconsistentDisc();
}

}  // namespace

NormalisedRect NormalisedRect::ofCode(std::uint16_t unitCode) {
  const UnitCodeRect r = unitCodeRect(unitCode, /*zeroEndsCode=*/true);
  return {r.west, r.south, r.east, r.north};
}

UnitHandle UnitGroup::unit(std::uint16_t i) {
  if (i >= count_ || !cache_) return {};
  UnitSlot& s = slots_[i];
  // The slot's handle is a second reference beside the cache's, so a purge passes the unit by
  // until releaseUnit or release. If get throws, the slot stays empty and the next call tries
  // again.
  if (!s.unit) s.unit = cache_->get(address_, s.entry, i);
  return s.unit;
}

void UnitGroup::releaseUnit(std::uint16_t i) noexcept {
  if (i >= count_) return;
  UnitSlot& s = slots_[i];
  if (!s.unit) return;
  // First the cache's reference goes, then the slot's; the unit's memory returns to the heap here
  // unless another handle holds it. Passing the entry leaves a different one under the same key
  // alone.
  if (cache_) cache_->forget(UnitCache::keyOf(address_, i), s.unit.entry());
  s.unit.reset();
}

void UnitGroup::release(ConverterHeap& heap) noexcept {
  for (std::uint16_t i = 0; i < count_; ++i) {
    UnitSlot& s = slots_[i];
    if (s.unit && cache_) cache_->forget(UnitCache::keyOf(address_, i), s.unit.entry());
    // The slots were built by placement new in raw heap memory, so each is destroyed by hand
    // before the array is freed.
    s.~UnitSlot();
  }
  heap.free(slots_);
  slots_ = nullptr;
  count_ = 0;
}

SheetBlock::~SheetBlock() {
  for (UnitGroup& g : groups_) g.release(heap_);
  heap_.free(bytes_);
}

// Codes 1 and 10 share a group, as do 2 and 11, and 3 and 12; DiscUnit::directoryFor tells the two
// of a pair apart by the directory it picks.
UnitGroup* SheetBlock::groupFor(int viewSetCode) {
  switch (viewSetCode) {
    case 1:
    case 10:
      return &groups_[0];
    case 2:
    case 11:
      return &groups_[1];
    case 3:
    case 12:
      return &groups_[2];
    default:
      return nullptr;
  }
}

void SheetBlock::load(DiscReader& reader, const DiscExtent& extent, UnitCache& units,
                      std::uint16_t sheetIndex) {
  sheetIndex_ = sheetIndex;
  address_ = extent.address;
  // The member owns the buffer before the read, so the destructor frees it if reading or preparing
  // throws.
  bytes_ = static_cast<std::uint8_t*>(heap_.allocate(extent.size));
  size_ = extent.size;
  reader.readInto(bytes_, extent);
  // Must come before the loadU16 calls below, which expect the header's fields in machine order.
  prepareHeader();
  key_ = DiscLevelKey::fromByte(bytes_[37]);

  // The list of 10-byte records is not converted; one that does not fit the block is left.
  const std::size_t records = loadU16(bytes_ + 38);
  const std::size_t recordsAt = loadU16(bytes_ + 40);
  if (fitsIn(recordsAt, records * 10, size_)) {
    for (std::size_t i = 0; i < records; ++i) {
      std::uint8_t* r = bytes_ + recordsAt + i * 10;
      toNative16(r);
      toNative32(r + 2);
      toNative16(r + 6);
      toNative16(r + 8);
    }
  }

  // The first group always exists; a group count of 1 or 2 leaves out the groups after it,
  // any other count (0 included) reads all three.
  const std::uint16_t groupCount = loadU16(bytes_ + 102);
  const std::size_t descriptors = loadU16(bytes_ + 104);
  const int groups = groupCount == 1 ? 1 : groupCount == 2 ? 2 : 3;
  for (int k = 0; k < 3; ++k) groups_[k].viewSetCode_ = 10 + k;  // also the groups left out
  for (int k = 0; k < groups; ++k) prepareGroup(k, descriptors + k * kDescriptorBytes, units);
}

void SheetBlock::prepareHeader() {
  need(size_ >= kHeaderBytes);
  for (std::size_t at : {0, 4, 8}) toNative32(bytes_ + at);
  for (std::size_t at : {21, 28, 35, 38, 40, 47, 54, 61, 68, 75, 82, 89, 96, 102, 104})
    toNative16(bytes_ + at);
}

void SheetBlock::prepareGroup(int k, std::size_t descriptorAt, UnitCache& units) {
  UnitGroup& group = groups_[k];
  // The group keeps this pointer for later fetches and for forget, so the unit cache must outlive
  // the block.
  group.cache_ = &units;
  need(fitsIn(descriptorAt, kDescriptorBytes, size_));
  std::uint8_t* d = bytes_ + descriptorAt;
  // Each of the nine 8-byte parts has 16-bit values at 4 and 6. Only part 4 is used below: its
  // address at 32, its count at 4 * 8 + 4 = 36 and its entries' offset at 38.
  for (std::size_t part = 0; part < 9; ++part) {
    toNative16(d + part * 8 + 4);
    toNative16(d + part * 8 + 6);
  }
  group.address_ = DiscAddress::from(d + 32);
  const std::uint16_t count = loadU16(d + 36);
  const std::uint16_t entriesAt = loadU16(d + 38);
  // The group stays empty with count_ 0, so unit() answers with an empty handle.
  if (group.address_.isNone() || entriesAt == kNoOffset || count == 0) return;
  need(fitsIn(entriesAt, std::size_t{count} * kUnitEntryBytes, size_));

  auto* slots = static_cast<UnitSlot*>(heap_.allocate(static_cast<std::uint32_t>(count * sizeof(UnitSlot))));
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint8_t* e = bytes_ + entriesAt + i * kUnitEntryBytes;
    toNative16(e);
    toNative32(e + 2);
    toNative16(e + 6);
    UnitEntryView view{e};
    new (&slots[i]) UnitSlot{view, NormalisedRect::ofCode(view.code()), {}};
  }
  // Set only after the loop, because release destroys count_ slots and each must have been built.
  group.slots_ = slots;
  group.count_ = count;
}

UnitHandle UnitCache::get(const DiscAddress& group, UnitEntryView entry, std::uint16_t position) {
  // The key is the group's address and the position in it, so a hit returns the loaded unit
  // without reading the disc.
  return fetch(keyOf(group, position),
               [&](DiscUnit& unit, DiscReader& reader) { unit.load(reader, group, entry); });
}

SheetBlockHandle SheetBlockCache::get(const DiscSheet& sheet) {
  if (!units_) throw TVException(TVException::kCacheEntry);
  return fetch(sheet.dataAddress.value24(), [&](SheetBlock& block, DiscReader& reader) {
    block.load(reader, sheet.extent(), *units_, sheet.index);
  });
}

}  // namespace tilewright
