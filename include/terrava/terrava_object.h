#pragma once
// Base of every disc record. Records read themselves from a byte stream; the base versions
// refuse with 1043 naming the operation.

#include <cstdint>

#include "terrava/terrava_export.h"

class TerravaObjectByteStream;

class TERRAVA_EXPORT TerravaObject {
 public:
  virtual ~TerravaObject() = default;
  virtual void streamOutOn(TerravaObjectByteStream& stream);
  virtual void streamInFrom(TerravaObjectByteStream& stream);
  virtual std::uint32_t byteSize();
};
