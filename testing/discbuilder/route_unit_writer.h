#pragma once
// Route units of a sheet as an outside route library names them: each unit in sectors of its
// own, and a table of 8-byte entries {u16 unit code, three-byte sector address, one unread
// byte, u16 size in 2-byte words} that the library points at with an address and byte offset.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"
#include "testing/discbuilder/sheet_block_writer.h"

namespace discbuilder {

constexpr std::size_t kRouteUnitEntryBytes = 8;

struct RouteUnitTable {
  SectionInfo table;  // the entries start `offset` bytes into it
  std::uint32_t offset = 0;
  std::vector<SectionInfo> units;
};

// Units are padded with zeros to an even size; extension layers are not supported here.
RouteUnitTable writeRouteUnits(DiscBuilder& disc, const std::string& name,
                               const std::vector<UnitEntrySpec>& units, std::uint32_t offset = 0);

}  // namespace discbuilder
