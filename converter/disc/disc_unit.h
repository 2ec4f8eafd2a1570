#pragma once
// One unit of a sheet, loaded whole into memory from the context's heap and prepared in place:
// the known big-endian fields of its directories and of the layers the conversion reads are
// turned into the machine's order once, so the conversion reads them directly.

#include <cstdint>
#include <optional>
#include <span>

#include "disc/disc_address.h"

namespace tilewright {

class ConverterHeap;
class DiscReader;

// A 10-byte unit entry of a sheet data block, in machine order.
struct UnitEntryView {
  const std::uint8_t* bytes = nullptr;

  std::uint16_t code() const;
  std::uint32_t offset() const;  // from the start of the group's sector
  std::uint16_t size() const;
};

struct UnitDirectoryEntry {
  std::uint8_t layer = 0;
  std::uint8_t kind = 0;
  std::uint16_t offset = 0;  // from the unit's first byte
  std::uint16_t size = 0;
};

class UnitDirectory {
 public:
  UnitDirectory() = default;
  UnitDirectory(const std::uint8_t* entries, std::uint16_t count) : entries_(entries), count_(count) {}
  std::uint16_t count() const { return count_; }
  UnitDirectoryEntry entry(std::uint16_t i) const;

 private:
  const std::uint8_t* entries_ = nullptr;
  std::uint16_t count_ = 0;
};

class DiscUnit {
 public:
  static constexpr std::uint8_t kSymbols = 0, kBackgrounds = 1, kService = 3, kOptionSymbols = 6,
                                kOptionBackgrounds = 7, kDetailDirectory = 9, kKind12 = 12, kExtension = 254;

  explicit DiscUnit(ConverterHeap& heap) : heap_(heap) {}
  DiscUnit(const DiscUnit&) = delete;
  DiscUnit& operator=(const DiscUnit&) = delete;
  ~DiscUnit();

  // Reads the unit that `entry` names in the group at `groupAddress` and prepares it. A unit
  // whose directory or prepared layers lead outside its bytes, or whose records cannot be
  // walked to the end of their layer, is refused with TVException 5.
  void load(DiscReader& reader, const DiscAddress& groupAddress, UnitEntryView entry);

  const std::uint8_t* bytes() const { return bytes_; }
  std::uint16_t size() const { return size_; }
  UnitDirectory mainDirectory() const;
  // The directory of the first kind-9 entry before any kind-254 entry; empty without one.
  UnitDirectory detailDirectory() const;
  // The detail directory for view-set codes below 4, the main one otherwise.
  UnitDirectory directoryFor(int viewSetCode) const {
    return viewSetCode < 4 ? detailDirectory() : mainDirectory();
  }
  // A layer's bytes; empty when the entry leads outside the unit.
  std::span<const std::uint8_t> layer(const UnitDirectoryEntry& entry) const;

 private:
  void prepare();

  ConverterHeap& heap_;
  std::uint8_t* bytes_ = nullptr;
  std::uint16_t size_ = 0;
  std::optional<std::uint16_t> detailAt_;
};

}  // namespace tilewright
