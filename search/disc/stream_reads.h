#pragma once
// Small reads shared by the index readers. The stream checks every read against its loaded
// sectors, so these only compose fields.

#include <cstdint>
#include <memory>
#include <string>

#include "terrava/byte_stream.h"

namespace discsearch {

using StreamPtr = std::unique_ptr<TerravaObjectByteStream>;

// A 4-byte angle field: 24-bit signed value in disc units, fourth byte not read.
inline std::int32_t readDiscAngle(TerravaObjectByteStream& s) {
  std::int32_t v;
  s.get3BytesLong(v);
  s += 1;
  return v;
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
