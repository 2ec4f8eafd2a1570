/*
 * Takes three bytes at the cursor and decodes them as an address.
 */
#include "disc/section_reader.h"

namespace terrava::detail {

SectorAddress readSectorAddress(SectionReader& reader, bool binaryAddresses) {
  return sectorAddressFromBytes(reader.bytes(3).data(), binaryAddresses);
}

}  // namespace terrava::detail
