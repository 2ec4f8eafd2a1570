/*
 * Opens a map from a disc code, a file path or the first disc detected, and reports how it was
 * opened. Each way of opening builds a stream and passes it to the handle table with flags, which
 * the query functions at the end read back. Those queries throw for a handle that is not open.
 */
#include <memory>

#include "disc/disc_media.h"
#include "maps/map_handle_table.h"
#include "terrava/disc_detection.h"
#include "terrava/disc_streams.h"
#include "terrava/terrava_exception.h"

using namespace terrava::detail;

std::int16_t terrava_open(std::uint16_t discCode) {
  std::unique_ptr<TerravaObjectByteStream> stream = openDiscCode(discCode);
  if (discCode & TerravaDiscCode::RootMapFile) {
    const int onNetwork = (discCode & TerravaDiscCode::OnCdRom) ? 0 : 1;
    return MapHandleTable::instance().create(std::move(stream), 0, onNetwork, 1);
  }
  // Passes on the masked bit itself, so callers of terrava_isPseudoISODisc should test for
  // nonzero, not for 1.
  return MapHandleTable::instance().create(std::move(stream), 0, 0, discCode & TerravaDiscCode::PseudoIso);
}

std::int16_t terrava_open(const char* path, TerravaOpenMode mode) {
  // Any of the three lowest mode bits rejects the call before a file or disc is touched.
  if (static_cast<int>(mode) & 7) throw TerravaException(TerravaError::Unimplemented, "Sorry, terrava_open support only Read");
  if (path) return MapHandleTable::instance().create(std::make_unique<TerravaFileStream>(path), 1, 0, 0);

  std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter> list(terrava_detectNewDisc());
  if (list->count == 0) throw TerravaException(TerravaError::NoDiscFound);
  return terrava_open(list->entries[0].discCode);
}

int terrava_isFile(std::int16_t handle) { return MapHandleTable::instance().checked(handle).openedByPath; }
int terrava_isRemoteDisc(std::int16_t handle) { return MapHandleTable::instance().checked(handle).onNetworkDrive; }
int terrava_isPseudoISODisc(std::int16_t handle) { return MapHandleTable::instance().checked(handle).discImage; }
int terrava_isLumaraExclusive(std::int16_t handle) { return MapHandleTable::instance().checked(handle).lumaraExclusive; }
