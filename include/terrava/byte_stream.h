#pragma once
// The big-endian, sector-buffered read stream over a Terrava disc or map file. A stream keeps
// one buffer of whole 2048-byte sectors counted from its base sector; the device streams supply
// the sector reads. Other libraries read `buffer`, `cursor` and `bufferOffset` directly: a
// position relative to the base sector is bufferOffset + (cursor - buffer).
//
// Disc data is untrusted: every read checks that the bytes lie in the loaded sectors and throws
// 1049 "Inconsistent Terrava data found" otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "terrava/geometry.h"
#include "terrava/sector_address.h"
#include "terrava/terrava_export.h"

class TerravaObject;

class TERRAVA_EXPORT TerravaObjectByteStream {
 public:
  static constexpr std::uint32_t kSectorBytes = 2048;
  static constexpr std::uint32_t kLabelSector = 16;

  TerravaObjectByteStream() = default;
  TerravaObjectByteStream(const TerravaObjectByteStream&) = delete;
  TerravaObjectByteStream& operator=(const TerravaObjectByteStream&) = delete;
  virtual ~TerravaObjectByteStream();

  // Reads whole sectors, retrying recoverable errors (1092) up to the device's retry limit, then
  // 1040 "retry out".
  virtual void readBlocks(std::uint32_t sector, std::uint16_t count, void* destination);
  virtual void ignoreBlocks(std::uint32_t sector, std::uint16_t count, const void* source);
  // A new stream of the same device on the same medium. With duplicateHandle it has its own
  // handle and a copy of the buffer; without, it shares the handle and starts empty. Reads are
  // positioned, so neither shares a file offset.
  virtual std::unique_ptr<TerravaObjectByteStream> clone(bool duplicateHandle) const = 0;
  virtual TerravaObjectByteStream& seekgDiscLabel();
  virtual std::uint32_t sectorCount() = 0;
  virtual int isOpen() = 0;
  virtual void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) = 0;
  virtual void selectDrive(std::uint8_t drive);
  virtual std::uint16_t retryLimit() const = 0;

  // Label recognition: 0 not a map, 1 standard label, 2 supplier label (which also sets the
  // disc's address form).
  int isTerrava();

  TerravaObjectByteStream& operator>>(std::uint32_t& v);
  TerravaObjectByteStream& operator>>(std::int32_t& v);
  TerravaObjectByteStream& operator>>(std::uint16_t& v);
  TerravaObjectByteStream& operator>>(std::int16_t& v);
  TerravaObjectByteStream& operator>>(std::uint8_t& v);
  TerravaObjectByteStream& operator>>(char& v);
  TerravaObjectByteStream& operator>>(TerravaObject& object);
  TerravaObjectByteStream& operator>>(char* text);  // refused: 1031
  TerravaObjectByteStream& get3BytesLong(std::uint32_t& v);
  TerravaObjectByteStream& get3BytesLong(std::int32_t& v);
  TerravaObjectByteStream& getBytes(std::uint32_t n, void* destination);
  TerravaObjectByteStream& read(void* destination, std::uint32_t n);
  // n bytes and a terminating zero: the destination holds n + 1 bytes.
  TerravaObjectByteStream& getString(std::uint32_t n, char* destination);
  // A 4-byte length and that many bytes in a new block from the C heap (free() it).
  TerravaObjectByteStream& getSizedBytes(std::uint32_t& n, std::uint8_t*& p);
  TerravaObjectByteStream& getSizedBytes(int& n, char*& p);
  TerravaObjectByteStream& putBytes(std::uint32_t n, const void* source);
  TerravaObjectByteStream& putString(std::uint32_t n, const char* source);
  TerravaObjectByteStream& getAngle(std::int32_t& v);
  TerravaObjectByteStream& getNormalXAsAngle(std::int32_t& v);
  TerravaObjectByteStream& getNormalYAsAngle(std::int32_t& v);
  TerravaObjectByteStream& getNormalOffsetXAsAngle(std::int32_t& v);
  TerravaObjectByteStream& getNormalOffsetYAsAngle(std::int32_t& v);

  // Writes are not supported by a read stream.
  TerravaObjectByteStream& operator<<(char v);
  TerravaObjectByteStream& operator<<(unsigned char v);
  TerravaObjectByteStream& operator<<(std::uint16_t v);
  TerravaObjectByteStream& operator<<(std::uint32_t v);
  TerravaObjectByteStream& operator<<(TerravaObject& object);
  TerravaObjectByteStream& operator<<(const char* text);
  TerravaObjectByteStream& putSizedBytes(std::uint32_t n, const void* source);

  TerravaObjectByteStream& seekg(SectorAddress base, std::uint32_t bytes);
  TerravaObjectByteStream& seekg(std::uint32_t offset, std::uint32_t bytes);
  TerravaObjectByteStream& seekg(SectorAddress base, std::uint32_t offset, std::uint32_t bytes);
  // Rebase onto a sector already in the buffer, without reading.
  TerravaObjectByteStream& seekg(SectorAddress base);
  TerravaObjectByteStream& seekg(std::uint32_t offset);
  TerravaObjectByteStream& operator+(std::uint32_t offset);
  TerravaObjectByteStream& operator+=(std::int32_t n);
  std::ptrdiff_t tellg() const;
  std::int64_t tellgDS() const;
  SectorAddress tellgSA() const { return base; }
  void setMarkAt(std::uint32_t offset);
  bool hasNotPassedMarkYet() const;
  void setUnNormalConversion(const TerravaRect& unit);
  void rawBlockRead(std::uint32_t sector, std::uint16_t count, void* destination);

  std::uint8_t* buffer = nullptr;
  std::uint8_t* bufferEnd = nullptr;
  std::uint32_t bufferSize = 0;
  // Bytes allocated at `buffer`, at least bufferSize: kept across loads, so that loading units
  // of changing sizes one after the other does not free and allocate for each.
  std::uint32_t bufferCapacity = 0;
  std::uint8_t* cursor = nullptr;
  SectorAddress base;
  std::int64_t bufferOffset = 0;
  std::int32_t originX = 0;
  std::int32_t originY = 0;
  double scaleX = 0.0;
  double scaleY = 0.0;
  std::uint32_t recordBase = 0;
  std::uint8_t formatMinorVersion = 0;
  std::uint8_t* mark = nullptr;
  std::uint8_t binarySectorAddresses = 0;

 protected:
  // Copies the position and buffer of `source` (a clone with its own handle).
  void copyBufferFrom(const TerravaObjectByteStream& source);
  void copyMediumStateFrom(const TerravaObjectByteStream& source);

 private:
  void load(SectorAddress target, std::uint32_t offset, std::uint32_t bytes);
  void resetBuffer() noexcept;
  // The bytes [cursor, cursor + n) must lie in the buffer; returns cursor and advances it.
  const std::uint8_t* take(std::size_t n);
  std::uint8_t* pointerAt(std::int64_t offsetFromBase) const;
};

// Allocates from the C heap or throws 1009.
TERRAVA_EXPORT void* allocOrThrow(std::size_t size);

// MapCoord units per disc angle unit (0.1 arc-second): 2^32 / 12,960,000.
inline constexpr double kTerravaAngleFactor = 16777216.0 / 50625.0;
