#pragma once
// Layer reads of a map window. A read finds the sheets under the window, pins their units in
// the unit cache, and writes their records packed (no alignment, machine byte order) into the
// caller's buffer, at most the map's unit read max count of units per call after the first
// output. The caller hands the read state back to terrava_readWithState until it returns 0.
//
// Buffer protocol: every read returns the bytes written. The symbol and service reads put a
// layer marker {0x80, layer number} before each layer's records; the background reads none. The
// last 16,384 bytes of every buffer are a reserve for markers and the record in progress, so a
// buffer must be larger than that (a smaller one is refused with 1044 "Read buffer too short").

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/link_id.h"
#include "terrava/sector_address.h"
#include "terrava/terrava_export.h"

struct TerravaUnitListNode;
struct ImageFrame;

inline constexpr std::uint32_t kTerravaReadReserve = 16384;

// The caller's memory of a read; filled by the reader and read back only by it.
struct TerravaReadState {
  std::int32_t continuation = -1;  // which read this state continues (the reader's own numbering)
  std::int16_t window = -1;
  TerravaRect readRect;
  TerravaUnitListNode* currentUnit = nullptr;  // null: the read is complete
  std::uint16_t unitReadMaxCount = 0;
  std::uint32_t writeLimit = 0;  // bytes of the current buffer before the reserve
  std::uint32_t kindA = 0;
  std::uint32_t kindB = 0;
  std::uint16_t linkCount = 0;
  const TerravaUniqueLinkID3* links = nullptr;
  const std::uint8_t* selection = nullptr;  // the service read's layer selection
  std::uint8_t selectionCount = 0;
  std::uint64_t searchGeneration = 0;  // the window search whose unit list the state walks
};

// Caller records. Byte layouts (offsets within a record):
//   plain symbol: 0 = 0, 2..7 three u16, 8..9 two u8 (10 bytes);
//   character symbol: 0 = 0x40, 1 sort, 4 anchor x, 8 anchor y, 12 offset x, 16 offset y (i32),
//     20 text length n, text from 21 (21 + n bytes);
//   information after a character symbol (symbol and information 2): kind 1: 0 = 1, 2 A, 4 B
//     (6 bytes); other kinds: 0 kind, 2 name length n, name from 3 (3 + n bytes);
//   service: 0 sort, 4 x, 8 y, 12..14 a, b, c; sort 0: 16 name length n, name from 17 (17 + n),
//     else 16 u16 p, 18 u16 q (20 bytes);
//   background: 0..2 a, b, c (a's bit 0x10: delivered whole, 0x40: has information), 4 u16 n,
//     from 8 n points of two i32 (8 + 8n bytes), followed in background and information 2 by
//     its information as above.
union TerravaSymbol {
  std::uint8_t bytes[21 + 255];
};
union TerravaSymbolAndInformation2 {
  std::uint8_t bytes[21 + 255 + 3 + 255];
};
union TerravaService {
  std::uint8_t bytes[17 + 255];
};
union TerravaBackground {
  std::uint8_t bytes[8];
};
union TerravaBackgroundAndInformation2 {
  std::uint8_t bytes[8];
};

// Continues the read of the state's kind into a new buffer; 0 when the read is complete.
// A state whose window has been searched again, redefined or undefined since the read started
// is refused with 1083 "Unknown ReadState state".
TERRAVA_EXPORT long terrava_readWithState(TerravaReadState* state, unsigned long bufferBytes, void* buffer);

// Symbol layers: main, second (view sets below 4) and the selected option symbol layers.
TERRAVA_EXPORT long terrava_readSymbolLayer(std::int16_t window, MapRectangle& rect,
                                            unsigned long bufferBytes, TerravaSymbol* buffer,
                                            TerravaReadState* state);
TERRAVA_EXPORT long terrava_readSymbolLayer(std::int16_t window, unsigned long bufferBytes,
                                            TerravaSymbol* buffer, TerravaReadState* state);
// Symbols with their information records; with onlyWithInformation set, only the character
// symbols that have information.
TERRAVA_EXPORT long terrava_readSymbolLayer(std::int16_t window, MapRectangle& rect, int onlyWithInformation,
                                            unsigned long bufferBytes, TerravaSymbolAndInformation2* buffer,
                                            TerravaReadState* state);
TERRAVA_EXPORT long terrava_readSymbolLayer(std::int16_t window, int onlyWithInformation,
                                            unsigned long bufferBytes, TerravaSymbolAndInformation2* buffer,
                                            TerravaReadState* state);
// The selected service layers; 1068 when the window has no layer selection.
TERRAVA_EXPORT long terrava_readServiceLayer(std::int16_t window, MapRectangle& rect,
                                             unsigned long bufferBytes, TerravaService* buffer,
                                             TerravaReadState* state);
TERRAVA_EXPORT long terrava_readServiceLayer(std::int16_t window, unsigned long bufferBytes,
                                             TerravaService* buffer, TerravaReadState* state);

// The character symbol nearest to a position (layer 0: the main and second symbol layers,
// otherwise the selected option symbol layers of that number); 1 when one was written.
TERRAVA_EXPORT int terrava_findNearestCharSymbol(std::int16_t window, MapCoord position, std::uint8_t layer,
                                                 TerravaSymbol& result);

// Calls back with every colour-table image frame under the window: its rectangle, the frame
// (owned by the cached unit; do not keep it past the unit's life) and its size in pixels. A
// callback result of 0 stops the read with -1; otherwise the number of frames reported.
using TerravaCLUTImageCallback = int (*)(MapRectangle& rect, const ImageFrame* bitmap, std::uint16_t width,
                                         std::uint16_t height);
TERRAVA_EXPORT std::int16_t terrava_readCLUTImageLayer(std::int16_t window,
                                                       TerravaCLUTImageCallback callback);

// Background layers cut to the read rectangle.
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t window, MapRectangle& rect,
                                                unsigned long bufferBytes, TerravaBackground* buffer,
                                                TerravaReadState* state);
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t window, unsigned long bufferBytes,
                                                TerravaBackground* buffer, TerravaReadState* state);
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t window, MapRectangle& rect,
                                                int onlyWithInformation, unsigned long bufferBytes,
                                                TerravaBackgroundAndInformation2* buffer,
                                                TerravaReadState* state);
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t window, int onlyWithInformation,
                                                unsigned long bufferBytes,
                                                TerravaBackgroundAndInformation2* buffer,
                                                TerravaReadState* state);
// The shapes of the given road links (the array stays the caller's until the read is complete).
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t window, MapRectangle& rect,
                                                std::uint16_t linkCount, const TerravaUniqueLinkID3* links,
                                                int mode, unsigned long bufferBytes,
                                                TerravaBackground* buffer, TerravaReadState* state);
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t window, std::uint16_t linkCount,
                                                const TerravaUniqueLinkID3* links, int mode,
                                                unsigned long bufferBytes, TerravaBackground* buffer,
                                                TerravaReadState* state);

// The route units of map sheets, which an outside route library provides; the window search
// asks it once per sheet for view sets 1 and 10 while reading road links. None is installed by
// default: sheets then have no route units and their first unit group is read instead.
class TERRAVA_EXPORT TerravaRouteUnitSource {
 public:
  virtual ~TerravaRouteUnitSource() = default;
  // Writes the number of route units of the sheet (0 for none) and, when there are some, the
  // address of their table of 8-byte entries and the byte offset of the table there.
  virtual void routeUnitsOf(std::uint32_t sheet, std::uint8_t* count, SectorAddress* table,
                            std::uint32_t* offset) = 0;
};
// Installs the source (null removes it) and returns the previous one; the caller keeps it alive.
TERRAVA_EXPORT TerravaRouteUnitSource* terrava_setRouteUnitSource(TerravaRouteUnitSource* source);
