/*
 * Decodes big-endian map data from a buffer of whole sectors. The seekg forms that take a byte
 * count go through load, which fills the buffer by way of readBlocks; the others only move the
 * cursor. Positions are offsets from a base sector, and pointerAt turns them into addresses that
 * may lie outside the buffer. Extraction goes through take, which checks the range before it
 * advances the cursor. The normalised coordinate readers also need setUnNormalConversion to have
 * set origin and scale for the unit.
 */
#include "terrava/byte_stream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/byte_cursor.h"
#include "terrava/terrava_exception.h"
#include "terrava/terrava_object.h"

namespace {

// load rounds with kSector - 1 as a bit mask, which is right only for a power of two.
constexpr std::uint32_t kSector = TerravaObjectByteStream::kSectorBytes;
// readBlocks counts sectors in 16 bits; a longer load cannot be read and comes only from a
// damaged size field.
constexpr std::uint64_t kMaxLoadSectors = 0xFFFF;

[[noreturn]] void outOfLoadedData() {
  throw TerravaException(TerravaError::InconsistentData, "read beyond the loaded sectors");
}

// The value must fit into 64 bits signed, because converting a larger double is undefined.
std::int32_t truncToMapCoord(double v) {
  // Truncation toward zero, then modulo 2^32 into a signed value.
  const auto wide = static_cast<std::int64_t>(v);
  // For example, 3000000000.0 becomes -1294967296.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

}  // namespace

// The memory comes from malloc, so owners release it with std::free. Asking for at least one byte
// makes null mean failure alone, even for size 0.
void* allocOrThrow(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw TerravaException(TerravaError::NoMoreMemory);
  return p;
}

TerravaObjectByteStream::~TerravaObjectByteStream() { std::free(buffer); }

// Repeats the whole read after a recoverable error. With a retry limit of 3, the fourth failure
// ends it as ReadIOError; any other error passes through at once.
void TerravaObjectByteStream::readBlocks(std::uint32_t sector, std::uint16_t count, void* destination) {
  unsigned failures = 0;
  for (;;) {
    try {
      readBlock(sector, count, destination);
      return;
    } catch (const TerravaException& e) {
      if (e.code != TerravaError::RecoverableReadError) throw;
      if (failures >= retryLimit()) throw TerravaException(TerravaError::ReadIOError, "retry out");
      ++failures;
    }
  }
}

void TerravaObjectByteStream::ignoreBlocks(std::uint32_t, std::uint16_t, const void*) {}

TerravaObjectByteStream& TerravaObjectByteStream::seekgDiscLabel() {
  return seekg(SectorAddress(kLabelSector), kSector);
}

void TerravaObjectByteStream::selectDrive(std::uint8_t) {
  throw TerravaException(TerravaError::SubclassResponsibility, "selectDrive");
}

// Returns 2 for the newer label, 1 for the older one and 0 for anything else, including a label
// that cannot be read. It moves the base to the label sector, and only result 2 sets
// binarySectorAddresses.
int TerravaObjectByteStream::isTerrava() {
  if (!isOpen()) return 0;
  try {
    seekgDiscLabel();
    // Taking the full sector proves that the fixed offsets below lie inside the buffer; the cursor
    // is then put back to the label's start.
    const std::uint8_t* label = take(kSector);
    cursor -= kSector;
    auto is = [&](std::size_t offset, const char* text) {
      return std::memcmp(label + offset, text, std::strlen(text)) == 0;
    };
    // The second text fills bytes 16 to 27, so the medium type follows directly at 28.
    if (is(9, "VORN") && is(16, "MORVEX/VORN.")) {
      if (is(28, "DVD")) {
        binarySectorAddresses = 1;
        return 2;
      }
      if (is(28, "ITC")) {
        binarySectorAddresses = 0;
        return 2;
      }
      return 0;
    }
    return is(9, "QEBO") && is(16, "NAVIGATION SYSTEM") ? 1 : 0;
  } catch (...) {
    // Whatever keeps the label from being read means this is no map.
    return 0;
  }
}

// Every extraction passes here. A refused request leaves the cursor where it was, and without a
// buffer even n = 0 is refused.
const std::uint8_t* TerravaObjectByteStream::take(std::size_t n) {
  const auto at = reinterpret_cast<std::uintptr_t>(cursor);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
  const auto end = reinterpret_cast<std::uintptr_t>(bufferEnd);
  // Addresses are compared as integers because the cursor may point anywhere. The check at > end
  // must come before end - at, which would otherwise wrap; comparing n with the remainder avoids
  // overflow in at + n.
  if (!buffer || at < begin || at > end || n > end - at) outOfLoadedData();
  const std::uint8_t* p = cursor;
  cursor += n;
  return p;
}

// bufferOffset is the distance from base to the first buffered byte. If it is 4096, offset 5000
// gives buffer + 904.
std::uint8_t* TerravaObjectByteStream::pointerAt(std::int64_t offsetFromBase) const {
  // May point outside the buffer; reads check before they touch it.
  return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(buffer) +
                                         static_cast<std::uintptr_t>(offsetFromBase - bufferOffset));
}

TerravaObjectByteStream& TerravaObjectByteStream::operator>>(std::uint32_t& v) {
  v = platform::loadBigEndian<4>(take(4));
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::operator>>(std::int32_t& v) {
  std::uint32_t u;
  *this >> u;
  v = static_cast<std::int32_t>(u);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::operator>>(std::uint16_t& v) {
  v = static_cast<std::uint16_t>(platform::loadBigEndian<2>(take(2)));
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::operator>>(std::int16_t& v) {
  std::uint16_t u;
  *this >> u;
  v = static_cast<std::int16_t>(u);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::operator>>(std::uint8_t& v) {
  v = *take(1);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::operator>>(char& v) {
  v = static_cast<char>(*take(1));
  return *this;
}

// The object decodes itself by reading its fields from this stream.
TerravaObjectByteStream& TerravaObjectByteStream::operator>>(TerravaObject& object) {
  object.streamInFrom(*this);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::operator>>(char*) {
  throw TerravaException(TerravaError::ProgrammingError, "Dont use BOB string in/out");
}

TerravaObjectByteStream& TerravaObjectByteStream::get3BytesLong(std::uint32_t& v) {
  v = platform::loadBigEndian<3>(take(3));
  return *this;
}

// Extends the sign from the third byte: FF FF FE gives -2.
TerravaObjectByteStream& TerravaObjectByteStream::get3BytesLong(std::int32_t& v) {
  v = platform::loadBigEndianSigned<3>(take(3));
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::getBytes(std::uint32_t n, void* destination) {
  std::memcpy(destination, take(n), n);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::read(void* destination, std::uint32_t n) {
  return getBytes(n, destination);
}

// The destination needs n + 1 bytes, since a terminator is written after the data.
TerravaObjectByteStream& TerravaObjectByteStream::getString(std::uint32_t n, char* destination) {
  getBytes(n, destination);
  destination[n] = 0;
  return *this;
}

// Reads a 32-bit size and then that many bytes into a new block, which the caller frees with
// std::free. On failure n and p keep their values, though the cursor may already be past the size.
TerravaObjectByteStream& TerravaObjectByteStream::getSizedBytes(std::uint32_t& n, std::uint8_t*& p) {
  std::uint32_t size;
  *this >> size;
  const std::uint8_t* source = take(size);  // checked before anything is allocated
  auto* block = static_cast<std::uint8_t*>(allocOrThrow(size));
  std::memcpy(block, source, size);
  n = size;
  p = block;
  return *this;
}

// Unlike the overload above, this reads no size from the stream: n is the caller's count and p the
// caller's own memory. A negative n would turn into a huge unsigned count.
TerravaObjectByteStream& TerravaObjectByteStream::getSizedBytes(int& n, char*& p) {
  if (n < 0) outOfLoadedData();
  return getBytes(static_cast<std::uint32_t>(n), p);
}

// Overwrites loaded bytes at the cursor and advances it. Only the buffer changes, not the medium,
// so the next real read into the buffer discards the change.
TerravaObjectByteStream& TerravaObjectByteStream::putBytes(std::uint32_t n, const void* source) {
  std::memcpy(const_cast<std::uint8_t*>(take(n)), source, n);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::putString(std::uint32_t n, const char* source) {
  return putBytes(n, source);
}

TerravaObjectByteStream& TerravaObjectByteStream::getAngle(std::int32_t& v) {
  std::int32_t raw;
  get3BytesLong(raw);
  v = truncToMapCoord(raw * kTerravaAngleFactor);
  return *this;
}

// The 16-bit value is a fraction of the unit's width, 32768 being the full width. With scaleX = 2,
// 16384 lies 32768 east of originX. The sum is unsigned so that it wraps instead of overflowing.
TerravaObjectByteStream& TerravaObjectByteStream::getNormalXAsAngle(std::int32_t& v) {
  std::uint16_t u;
  *this >> u;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(originX) +
                                static_cast<std::uint32_t>(truncToMapCoord(u * scaleX)));
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::getNormalYAsAngle(std::int32_t& v) {
  std::uint16_t u;
  *this >> u;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(originY) +
                                static_cast<std::uint32_t>(truncToMapCoord(u * scaleY)));
  return *this;
}

// A signed distance, so no origin is added: -16384 with scaleX = 2 gives -32768.
TerravaObjectByteStream& TerravaObjectByteStream::getNormalOffsetXAsAngle(std::int32_t& v) {
  std::int16_t d;
  *this >> d;
  v = truncToMapCoord(d * scaleX);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::getNormalOffsetYAsAngle(std::int32_t& v) {
  std::int16_t d;
  *this >> d;
  v = truncToMapCoord(d * scaleY);
  return *this;
}

namespace {
// Being noreturn, it lets the operators below end without returning a reference.
[[noreturn]] void refuseWrite() { throw TerravaException(TerravaError::Unimplemented, "BOBS"); }
}  // namespace

TerravaObjectByteStream& TerravaObjectByteStream::operator<<(char) { refuseWrite(); }
TerravaObjectByteStream& TerravaObjectByteStream::operator<<(unsigned char) { refuseWrite(); }
TerravaObjectByteStream& TerravaObjectByteStream::operator<<(std::uint16_t) { refuseWrite(); }
TerravaObjectByteStream& TerravaObjectByteStream::operator<<(std::uint32_t) { refuseWrite(); }
TerravaObjectByteStream& TerravaObjectByteStream::operator<<(TerravaObject&) { refuseWrite(); }
TerravaObjectByteStream& TerravaObjectByteStream::putSizedBytes(std::uint32_t, const void*) { refuseWrite(); }
TerravaObjectByteStream& TerravaObjectByteStream::operator<<(const char*) {
  throw TerravaException(TerravaError::ProgrammingError, "Dont use BOB string in/out");
}

// Leaves a state in which take refuses every read until the next load succeeds.
void TerravaObjectByteStream::resetBuffer() noexcept {
  base = SectorAddress(0);
  bufferOffset = 0;
  std::free(buffer);
  buffer = bufferEnd = cursor = nullptr;
  bufferSize = 0;
  bufferCapacity = 0;
}

// Makes the sectors covering the requested bytes available and puts the cursor on the first one
// asked for. Any failure drops the buffer and resets the base to 0.
void TerravaObjectByteStream::load(SectorAddress target, std::uint32_t offset, std::uint32_t bytes) {
  const std::uint32_t within = offset & (kSector - 1);
  const std::uint32_t aligned = offset & ~(kSector - 1);
  // If kSector is 2048, offset 5000 with 100 bytes gives within 904, aligned 4096 and size 2048.
  // The sum is formed in 64 bits so that rounding up cannot overflow.
  const std::uint64_t size = (std::uint64_t{within} + bytes + kSector - 1) & ~std::uint64_t{kSector - 1};

  // The same range again only moves the cursor. The size must match exactly; a shorter request at
  // the same place is read anew.
  if (target == base && aligned == bufferOffset && size == bufferSize && buffer) {
    cursor = buffer + within;
    return;
  }
  try {
    const std::uint64_t first = std::uint64_t{target.sectorNumber()} + aligned / kSector;
    const std::uint64_t count = size / kSector;
    // Checked before the casts below narrow the sector number to 32 bits and the count to 16.
    if (count > kMaxLoadSectors || first + count > 0xFFFFFFFFull) {
      throw TerravaException(TerravaError::InconsistentData, "seekg beyond the medium");
    }
    if (size > bufferCapacity || !buffer) {
      std::free(buffer);
      // Cleared before allocating, because if that throws, resetBuffer frees buffer again.
      buffer = nullptr;
      bufferSize = bufferCapacity = 0;
      if (size != 0) buffer = static_cast<std::uint8_t*>(allocOrThrow(size));
      bufferCapacity = static_cast<std::uint32_t>(size);
    }
    bufferSize = static_cast<std::uint32_t>(size);
    // The position fields change only after the read succeeds. A failed read may have overwritten
    // part of the old data, hence the reset below.
    if (count != 0) readBlocks(static_cast<std::uint32_t>(first), static_cast<std::uint16_t>(count), buffer);
    bufferOffset = aligned;
    bufferEnd = buffer + size;
    cursor = buffer + within;
    base = target;
  } catch (...) {
    resetBuffer();
    throw;
  }
}

TerravaObjectByteStream& TerravaObjectByteStream::seekg(SectorAddress s, std::uint32_t bytes) {
  load(s, 0, bytes);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::seekg(std::uint32_t offset, std::uint32_t bytes) {
  load(base, offset, bytes);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::seekg(SectorAddress s, std::uint32_t offset,
                                                        std::uint32_t bytes) {
  load(s, offset, bytes);
  return *this;
}

// Changes the base without reading, while the buffered bytes keep their place on the medium.
// Moving from base 100 to 101 lowers bufferOffset by one sector, so data already loaded for sector
// 101 can be read at once; outside the buffer, take throws.
TerravaObjectByteStream& TerravaObjectByteStream::seekg(SectorAddress s) {
  bufferOffset += (std::int64_t{base.sectorNumber()} - std::int64_t{s.sectorNumber()}) * kSector;
  base = s;
  cursor = pointerAt(0);
  return *this;
}

TerravaObjectByteStream& TerravaObjectByteStream::seekg(std::uint32_t offset) {
  cursor = pointerAt(offset);
  return *this;
}

// Moves this stream itself and yields no new one. The offset counts from the base, whereas +=
// counts from the cursor.
TerravaObjectByteStream& TerravaObjectByteStream::operator+(std::uint32_t offset) { return seekg(offset); }

TerravaObjectByteStream& TerravaObjectByteStream::operator+=(std::int32_t n) {
  cursor = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(cursor) +
                                           static_cast<std::uintptr_t>(std::intptr_t{n}));
  return *this;
}

std::ptrdiff_t TerravaObjectByteStream::tellg() const {
  return static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(cursor) -
                                     reinterpret_cast<std::uintptr_t>(buffer));
}

// The inverse of pointerAt: the cursor's distance from the base, where tellg counts from the
// buffer's start.
std::int64_t TerravaObjectByteStream::tellgDS() const { return bufferOffset + tellg(); }

// The mark is a plain address, so set it after the load it belongs to; a later load may replace
// the buffer.
void TerravaObjectByteStream::setMarkAt(std::uint32_t offset) { mark = pointerAt(offset); }

bool TerravaObjectByteStream::hasNotPassedMarkYet() const {
  return reinterpret_cast<std::uintptr_t>(cursor) < reinterpret_cast<std::uintptr_t>(mark);
}

// Must precede the getNormal readers. The unsigned difference keeps the width right across the
// wrap of 32-bit coordinates: west 0x7FFFFF00 and east 0x80000100 give 512, a scale of 0.015625.
void TerravaObjectByteStream::setUnNormalConversion(const TerravaRect& unit) {
  originX = unit.west;
  originY = unit.south;
  scaleX = static_cast<std::int32_t>(static_cast<std::uint32_t>(unit.east) -
                                     static_cast<std::uint32_t>(unit.west)) /
           32768.0;
  scaleY = static_cast<std::int32_t>(static_cast<std::uint32_t>(unit.north) -
                                     static_cast<std::uint32_t>(unit.south)) /
           32768.0;
}

// Reads with the same retries but straight into the caller's memory, leaving buffer and cursor
// alone.
void TerravaObjectByteStream::rawBlockRead(std::uint32_t sector, std::uint16_t count, void* destination) {
  readBlocks(sector, count, destination);
}

void TerravaObjectByteStream::copyMediumStateFrom(const TerravaObjectByteStream& source) {
  binarySectorAddresses = source.binarySectorAddresses;
  formatMinorVersion = source.formatMinorVersion;
}

// Makes a separate copy of the loaded data. This stream must hold no buffer yet, since the pointer
// is replaced without freeing.
void TerravaObjectByteStream::copyBufferFrom(const TerravaObjectByteStream& source) {
  base = source.base;
  bufferOffset = source.bufferOffset;
  if (source.buffer && source.bufferSize) {
    buffer = static_cast<std::uint8_t*>(allocOrThrow(source.bufferSize));
    std::memcpy(buffer, source.buffer, source.bufferSize);
    bufferSize = bufferCapacity = source.bufferSize;
    bufferEnd = buffer + bufferSize;
    // Uses the base and bufferOffset set above, so the cursor keeps its distance from the base in
    // the new buffer.
    cursor = pointerAt(source.tellgDS());
  }
}
