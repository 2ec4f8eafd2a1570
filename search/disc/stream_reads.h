#pragma once
// Small reads shared by the index readers. The stream checks every read against its loaded
// sectors, so these only compose fields.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/byte_cursor.h"
#include "terrava/byte_stream.h"
#include "terrava/terrava_exception.h"

namespace discsearch {

using StreamPtr = std::unique_ptr<TerravaObjectByteStream>;

// A fixed record of an index is read through the checked cursor over the sectors the stream has
// loaded; a record that runs past them is 1049, as a read of the stream itself would be.
struct InconsistentIndex {
  const char* what;
  [[noreturn]] void operator()() const { throw TerravaException(TerravaError::InconsistentData, what); }
};
using IndexBytes = platform::ByteCursor<InconsistentIndex>;

// The loaded sectors, positioned at the stream's cursor.
inline IndexBytes loadedBytes(const TerravaObjectByteStream& s, const char* what) {
  if (!s.buffer) InconsistentIndex{what}();  // nothing loaded
  IndexBytes bytes({s.buffer, s.bufferEnd}, {what});
  // Computed on addresses: the stream's cursor may have been moved outside its buffer.
  bytes.seek(reinterpret_cast<std::uintptr_t>(s.cursor) - reinterpret_cast<std::uintptr_t>(s.buffer));
  return bytes;
}

// Moves the stream past what was read from `bytes` since it was taken at the stream's cursor.
inline void advancePast(TerravaObjectByteStream& s, const IndexBytes& bytes) {
  s.cursor = s.buffer + bytes.position();
}

// A 4-byte angle field: 24-bit signed value in disc units, fourth byte not read.
inline std::int32_t readDiscAngle(IndexBytes& bytes) {
  const std::int32_t v = bytes.i24();
  bytes.skip(1);
  return v;
}

// The head of a data record: attribute, kind and the place (10 bytes).
struct DataRecordHead {
  std::uint8_t attribute = 0;
  std::uint8_t kind = 0;
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
};

inline DataRecordHead readDataRecordHead(TerravaObjectByteStream& s) {
  IndexBytes record = loadedBytes(s, "index data record");
  DataRecordHead head;
  head.attribute = record.u8();
  head.kind = record.u8();
  head.longitude = readDiscAngle(record);
  head.latitude = readDiscAngle(record);
  advancePast(s, record);
  return head;
}

inline SectorAddress readSectorAddress(TerravaObjectByteStream& s) {
  SectorAddress a;
  a.streamInFrom(s);
  return a;
}

// n bytes as a text that ends at its first NUL.
inline std::string readPadded(TerravaObjectByteStream& s, std::uint32_t n) {
  std::string raw(n, '\0');
  if (n) s.getBytes(n, raw.data());
  const auto end = raw.find('\0');
  if (end != std::string::npos) raw.resize(end);
  return raw;
}

// Offset of the cursor from the stream's base sector.
inline std::int64_t offsetOf(const TerravaObjectByteStream& s) {
  return s.bufferOffset + (s.cursor - s.buffer);
}

}  // namespace discsearch
