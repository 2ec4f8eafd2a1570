#pragma once
// The two caches of a disc context: sheet data blocks, keyed by their data address and
// registered with the heap so that unused blocks are given back oldest first; and units, keyed
// by their group's address and their place in the group, which live as long as the block that
// fetched them (or a handle the conversion still holds).

#include <cstdint>

#include "disc/disc_object_cache.h"
#include "disc/disc_unit.h"

namespace tilewright {

class SheetBlock;
struct DiscSheet;

using UnitHandle = DiscObjectHandle<DiscUnit>;
using SheetBlockHandle = DiscObjectHandle<SheetBlock>;

class UnitCache : public DiscObjectCache<DiscUnit> {
 public:
  UnitCache() : DiscObjectCache<DiscUnit>(false) {}

  static std::uint64_t keyOf(const DiscAddress& group, std::uint16_t position) {
    return (std::uint64_t{group.value24()} << 32) | position;
  }
  UnitHandle get(const DiscAddress& group, UnitEntryView entry, std::uint16_t position);
};

class SheetBlockCache : public DiscObjectCache<SheetBlock> {
 public:
  SheetBlockCache() : DiscObjectCache<SheetBlock>(true) {}

  // The units that the blocks' groups fetch go to this cache.
  void setUnitCache(UnitCache* units) { units_ = units; }
  SheetBlockHandle get(const DiscSheet& sheet);

 private:
  UnitCache* units_ = nullptr;
};

}  // namespace tilewright
