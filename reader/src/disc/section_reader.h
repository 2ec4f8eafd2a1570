#pragma once
// The reader's cursor over one loaded disc section or unit layer. Offsets, counts and sizes inside
// them come from the disc and are untrusted: every read and every move is checked against the
// loaded bytes and fails with 1049 "Inconsistent Terrava data found", naming what was read.

#include <cstdint>

#include "platform/byte_cursor.h"
#include "terrava/sector_address.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

// The failure policy: `what` names the table or record being read. A cursor made without a name
// still fails with the reader's error, only without the detail.
struct InconsistentData {
  const char* what = nullptr;
  [[noreturn]] void operator()() const {
    if (!what) throw TerravaException(TerravaError::InconsistentData);
    throw TerravaException(TerravaError::InconsistentData, what);
  }
};

using SectionReader = platform::ByteCursor<InconsistentData>;

// The three bytes of a sector address in the disc's form (BCD minute-second-frame, or binary
// frames); FF FF FF is the empty address.
SectorAddress sectorAddressFromBytes(const std::uint8_t* p, bool binaryAddresses);
// The same, read at the cursor.
SectorAddress readSectorAddress(SectionReader& reader, bool binaryAddresses);

}  // namespace terrava::detail
