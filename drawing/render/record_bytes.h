#pragma once
// Fields of the packed layer records in a chunk (machine byte order, no alignment), read only
// within the chunk: a record that runs past its end is inconsistent data.

#include <cstdint>
#include <cstring>

#include "terrava/geometry.h"
#include "terrava/terrava_exception.h"

namespace pictora::records {

[[noreturn]] inline void inconsistent() { throw TerravaException(TerravaError::InconsistentData); }

template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline MapCoord point(const std::uint8_t* p) {
  return MapCoord{load<std::int32_t>(p), load<std::int32_t>(p + 4)};
}

// The size of the record at `offset`, checked against `used`; 0 never (a bad record throws).
inline std::uint32_t need(std::uint32_t offset, std::uint32_t size, std::uint32_t used) {
  if (offset > used || size == 0 || size > used - offset) inconsistent();
  return size;
}

// Steps `offset` over layer markers (0x80, 2 bytes; `onMarker` gets the layer number) and plain
// symbols (0, 10 bytes) to the next character symbol (0x40) of a symbol chunk, checking its fixed
// part and returning its length byte's record size; false at the chunk's end.
template <class OnMarker>
bool nextCharacterSymbol(const std::uint8_t* base, std::uint32_t& offset, std::uint32_t used,
                         OnMarker onMarker) {
  while (offset < used) {
    const std::uint8_t* r = base + offset;
    switch (r[0]) {
      case 0x80:
        offset += need(offset, 2, used);
        onMarker(r[1]);
        continue;
      case 0:
        offset += need(offset, 10, used);
        continue;
      case 0x40:
        need(offset, 21, used);
        need(offset, 21u + r[20], used);
        return true;
      default:
        inconsistent();
    }
  }
  return false;
}

}  // namespace pictora::records
