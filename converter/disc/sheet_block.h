#pragma once
// The data block of one map sheet as the converter keeps it: the block's bytes loaded whole from
// the context's heap, its known header fields, descriptors and unit entries turned into machine
// order in place, and three unit groups (view-set codes 10, 11, 12) whose units are fetched
// through the unit cache when asked for.

#include <array>
#include <cstdint>
#include <span>

#include "disc/disc_address.h"
#include "disc/disc_caches.h"
#include "disc/disc_level_key.h"

namespace tilewright {

class ConverterHeap;
class DiscReader;

// A unit's place in its sheet, normalised to 0..32768 on both axes.
struct NormalisedRect {
  int x0 = 0, y0 = 0, x1 = 32768, y1 = 32768;
  bool operator==(const NormalisedRect&) const = default;
  static NormalisedRect ofCode(std::uint16_t unitCode);
};

struct UnitSlot {
  UnitEntryView entry;  // the 10-byte entry in the block
  NormalisedRect rect;
  UnitHandle unit;
};

class UnitGroup {
 public:
  UnitGroup() = default;
  UnitGroup(const UnitGroup&) = delete;
  UnitGroup& operator=(const UnitGroup&) = delete;

  int viewSetCode() const { return viewSetCode_; }
  const DiscAddress& address() const { return address_; }
  std::uint16_t count() const { return count_; }
  const UnitSlot& slot(std::uint16_t i) const { return slots_[i]; }
  // The unit in slot i, loaded through the unit cache on first use; none for i >= count().
  UnitHandle unit(std::uint16_t i);
  // Takes the unit of slot i out of the slot and the unit cache, so it lives only as long as a
  // handle still held on it; the next unit(i) reads it again. A conversion gives each unit back
  // as soon as its entries are done, so a block of many units never holds more than one.
  void releaseUnit(std::uint16_t i) noexcept;

 private:
  friend class SheetBlock;
  void release(ConverterHeap& heap) noexcept;

  UnitCache* cache_ = nullptr;
  UnitSlot* slots_ = nullptr;
  std::uint16_t count_ = 0;
  DiscAddress address_;
  int viewSetCode_ = 0;
};

class SheetBlock {
 public:
  static constexpr std::size_t kHeaderBytes = 106;
  static constexpr std::size_t kDescriptorBytes = 72;
  static constexpr std::size_t kUnitEntryBytes = 10;

  explicit SheetBlock(ConverterHeap& heap) : heap_(heap) {}
  SheetBlock(const SheetBlock&) = delete;
  SheetBlock& operator=(const SheetBlock&) = delete;
  // Takes every unit its groups fetched out of the unit cache.
  ~SheetBlock();

  // Reads and prepares the block. A block too short for its header, or whose descriptors or
  // unit entries lie outside it, is refused with TVException 5.
  void load(DiscReader& reader, const DiscExtent& extent, UnitCache& units, std::uint16_t sheetIndex);

  const std::uint8_t* bytes() const { return bytes_; }
  std::uint32_t size() const { return size_; }
  std::uint16_t sheetIndex() const { return sheetIndex_; }
  const DiscAddress& address() const { return address_; }
  const DiscLevelKey& key() const { return key_; }
  // Group k = 0, 1, 2 (view-set codes 10, 11, 12).
  UnitGroup& group(int k) { return groups_[k]; }
  const UnitGroup& group(int k) const { return groups_[k]; }
  // The group of a view-set code: 1 and 10 the first, 2 and 11 the second, 3 and 12 the third.
  UnitGroup* groupFor(int viewSetCode);

 private:
  void prepareHeader();
  void prepareGroup(int k, std::size_t descriptorAt, UnitCache& units);

  ConverterHeap& heap_;
  std::uint8_t* bytes_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint16_t sheetIndex_ = 0;
  DiscAddress address_;
  DiscLevelKey key_;
  std::array<UnitGroup, 3> groups_;
};

}  // namespace tilewright
