// The 9x family's raw-access driver is reserved through an in-process server that cannot exist
// on this platform: creating its dispatch object fails, as it does on a machine without it.
#include "terrava/disc_streams.h"
#include "terrava/terrava_exception.h"

TerravaVxdStream::TerravaVxdStream(std::uint8_t) {
  throw TerravaException(TerravaError::CantLoadVxd, "CreateDispatch");
}

std::unique_ptr<TerravaObjectByteStream> TerravaVxdStream::clone(bool) const {
  throw TerravaException(TerravaError::CantLoadVxd, "CreateDispatch");
}

void TerravaVxdStream::readBlock(std::uint32_t, std::uint16_t, void*) {
  throw TerravaException(TerravaError::CantLoadVxd, "CDRHAPIX.vxd");
}

void TerravaVxdStream::selectDrive(std::uint8_t) {}
