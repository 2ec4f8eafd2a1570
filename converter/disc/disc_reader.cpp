#include "disc/disc_reader.h"

#include "terrava/byte_stream.h"
#include "terrava/sector_address.h"

namespace tilewright {

SharedBuffer DiscReader::read(const DiscExtent& extent) {
  SharedBuffer buffer(extent.size);
  readInto(buffer.data(), extent);
  return buffer;
}

void DiscReader::readInto(void* destination, const DiscExtent& extent) {
  readAt(destination, extent.address, extent.offset, extent.size);
}

void DiscReader::readAt(void* destination, const DiscAddress& address, std::uint32_t size) {
  readAt(destination, address, 0, size);
}

void StreamDiscReader::readAt(void* destination, const DiscAddress& address, std::uint32_t offset,
                              std::uint32_t size) {
  if (size == 0) return;
  if (address.isLabel()) {
    stream_->seekgDiscLabel();
  } else {
    const SectorAddress sector(address.sectorNumber(stream_->binarySectorAddresses != 0));
    stream_->seekg(sector, offset, size);
  }
  // The stream checks that the bytes lie in what it loaded (a label read of more than one
  // sector fails there rather than running past the buffer).
  stream_->read(destination, size);
}

}  // namespace tilewright
