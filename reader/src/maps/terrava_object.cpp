/*
 * Supplies base versions of the streaming and size methods that throw SubclassResponsibility with
 * the method name, so a subclass must override those it uses.
 */
#include "terrava/terrava_object.h"

#include "terrava/terrava_exception.h"

void TerravaObject::streamOutOn(TerravaObjectByteStream&) {
  throw TerravaException(TerravaError::SubclassResponsibility, "streamOutOn");
}

void TerravaObject::streamInFrom(TerravaObjectByteStream&) {
  throw TerravaException(TerravaError::SubclassResponsibility, "streamInFrom");
}

std::uint32_t TerravaObject::byteSize() { throw TerravaException(TerravaError::SubclassResponsibility, "byteSize"); }
