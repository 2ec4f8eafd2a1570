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

}  // namespace pictora::records
