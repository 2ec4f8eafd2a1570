#pragma once
// Delta windows: map windows for a view that scrolls. After a move a read delivers only the
// records of the strips that the move uncovered (strip 1 at the east or west side, strip 2 at
// the north or south side), so that the caller shifts its picture and draws the new edges. A
// definition or redefinition makes strip 1 the whole window. Delta windows share the table,
// the window search and the layer reads of map windows.

#include <cstdint>

#include "terrava/geometry.h"
#include "terrava/layer_reads.h"
#include "terrava/link_id.h"
#include "terrava/terrava_export.h"

// The caller's memory of a delta read: the plain read state of the strip being read, then what
// the delta read needs to go on to the next strip. Valid until the window is moved, redefined
// or undefined.
struct TerravaDeltaReadState : TerravaReadState {
  std::int32_t layerKind = 0;   // 0 symbol, 1 background, 3 service, 10 road links, 13 with information 2
  std::int32_t stripState = 4;  // 0 strip 1 being read, 2 strip 2 being read, 4 complete
  std::int16_t deltaWindow = -1;
  std::uint16_t deltaLinkCount = 0;                  // kind 10
  const TerravaUniqueLinkID3* deltaLinks = nullptr;  // kind 10
  std::int32_t variant = 0;                          // kind 13: 0 symbol, 1 background
  std::int32_t argument = 0;  // kind 13: only with information; kind 10: the road-link mode
};

TERRAVA_EXPORT std::int16_t terrava_defineDeltaWindow(std::int16_t mapHandle, MapRectangle& rect);
TERRAVA_EXPORT void terrava_redefineDeltaWindow(std::int16_t deltaWindow, MapRectangle& rect);
TERRAVA_EXPORT void terrava_moveDeltaWindow(std::int16_t deltaWindow, MapCoord& offset);
// Non-zero makes every strip at least an eighth of the window's width or height; returns the
// previous threshold.
TERRAVA_EXPORT int terrava_setDeltaThresholdForDeltaWindow(std::int16_t deltaWindow, int threshold);
TERRAVA_EXPORT void terrava_undefineDeltaWindow(std::int16_t deltaWindow);

TERRAVA_EXPORT long terrava_readSymbolLayer(std::int16_t deltaWindow, unsigned long bufferBytes,
                                            TerravaSymbol* buffer, TerravaDeltaReadState* state);
TERRAVA_EXPORT long terrava_readSymbolLayer(std::int16_t deltaWindow, int onlyWithInformation,
                                            unsigned long bufferBytes, TerravaSymbolAndInformation2* buffer,
                                            TerravaDeltaReadState* state);
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t deltaWindow, unsigned long bufferBytes,
                                                TerravaBackground* buffer, TerravaDeltaReadState* state);
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t deltaWindow, int onlyWithInformation,
                                                unsigned long bufferBytes,
                                                TerravaBackgroundAndInformation2* buffer,
                                                TerravaDeltaReadState* state);
// Road links are read over the whole window, not the strips.
TERRAVA_EXPORT long terrava_readBackgroundLayer(std::int16_t deltaWindow, std::uint16_t linkCount,
                                                const TerravaUniqueLinkID3* links, int mode,
                                                unsigned long bufferBytes, TerravaBackground* buffer,
                                                TerravaDeltaReadState* state);
TERRAVA_EXPORT long terrava_readServiceLayer(std::int16_t deltaWindow, unsigned long bufferBytes,
                                             TerravaService* buffer, TerravaDeltaReadState* state);
// Continues a delta read, strip 1 then strip 2; 0 when it is complete (and again after that).
TERRAVA_EXPORT long terrava_readWithState(TerravaDeltaReadState* state, unsigned long bufferBytes,
                                          void* buffer);
