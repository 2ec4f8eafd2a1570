#pragma once
// Map windows: the reader's view of an open map, a rectangle in map coordinates with one level
// and view set of the map's level table and a selection of option layers. Layer reads go
// through a window. The process has one table of 64 windows; a window handle is an index into it.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/level_table.h"
#include "terrava/terrava_export.h"

// What the reader needs to know of a caller's drawing surface.
class TERRAVA_EXPORT TerravaDeviceContext {
 public:
  virtual ~TerravaDeviceContext() = default;
  virtual int bitsPerPixel() const = 0;
};

TERRAVA_EXPORT std::int16_t terrava_defineWindow(std::int16_t mapHandle, MapRectangle rect);
TERRAVA_EXPORT void terrava_redefineWindow(std::int16_t window, MapRectangle rect);
TERRAVA_EXPORT void terrava_undefineWindow(std::int16_t window);
TERRAVA_EXPORT int terrava_setThrowOnOutOfMapCoverage(std::int16_t window, int flag);
TERRAVA_EXPORT void terrava_selectLevel(std::int16_t window, char level, TerravaViewSet viewSet);
TERRAVA_EXPORT void terrava_getLevel(std::int16_t window, char& level, TerravaViewSet& viewSet);
// The selection array is not copied: the caller keeps it alive and unchanged while the window reads.
TERRAVA_EXPORT void terrava_selectLayer(std::int16_t window, std::uint8_t count, std::uint8_t* selection);
TERRAVA_EXPORT void terrava_setDCForCLUTImage(std::int16_t window, TerravaDeviceContext* dc,
                                              std::uint16_t value);
