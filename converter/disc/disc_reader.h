#pragma once
// How the converter reads its disc: byte ranges addressed the way the disc's records address
// them, loaded through the converter's own byte stream (a clone from terrava_newBOBS).
//
// Why the converter reads the disc itself rather than through the reader's units: a conversion
// runs on its own worker thread for minutes while the map windows' drawing threads go on reading
// through the reader's unit cache and the map handle's lock. With a stream clone of its own it
// takes no lock of the reader and holds what it decoded within its own heap budget (4 MB for the
// manager, 2 MB a run), dropping sheet blocks it no longer needs, so neither side starves or
// blocks the other. It reads the same records the reader reads, through the same checked cursor.

#include <cstdint>

#include "disc/disc_address.h"
#include "disc/shared_buffer.h"

class TerravaObjectByteStream;

namespace tilewright {

class DiscReader {
 public:
  virtual ~DiscReader() = default;
  // A new block of extent.size bytes filled by readInto.
  virtual SharedBuffer read(const DiscExtent& extent);
  virtual void readInto(void* destination, const DiscExtent& extent);
  // `size` bytes from `offset` bytes after the start of the address's sector; the label
  // address (FF FF FE) reads from the first byte of the label whatever the offset.
  virtual void readAt(void* destination, const DiscAddress& address, std::uint32_t offset,
                      std::uint32_t size) = 0;
  virtual void readAt(void* destination, const DiscAddress& address, std::uint32_t size);
};

// Reads through a stream that it does not own (the stream outlives the converter). Stream
// errors pass through as TerravaException; an address below the medium's first sector is
// inconsistent data (TVException 5).
class StreamDiscReader : public DiscReader {
 public:
  explicit StreamDiscReader(TerravaObjectByteStream* stream) : stream_(stream) {}
  using DiscReader::readAt;
  void readAt(void* destination, const DiscAddress& address, std::uint32_t offset,
              std::uint32_t size) override;

  TerravaObjectByteStream* stream() const { return stream_; }

 private:
  TerravaObjectByteStream* stream_;
};

}  // namespace tilewright
