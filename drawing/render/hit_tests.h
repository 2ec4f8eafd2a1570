#pragma once
// Hit tests of the layer records read around a window point: each looks through the chunk in the
// buffer (records from the start up to `used`) for the object at (x, y) in the drawn picture and
// fills the result with it; a later hit in the same chunk replaces an earlier one. 1 when any
// record of the chunk was hit. Records are checked against the chunk like the renderers do: one
// that does not fit is inconsistent data (TerravaException 1049).

#include <cstdint>

#include "layer_record_buffer.h"
#include "pictora/search_result.h"

namespace pictora {

class MapWindowThread;

// Service records with their layer markers.
int HitServiceRecords(LayerRecordBuffer& buffer, int x, int y, MapWindowThread& window, SearchResult* out);
// Character symbols, each with information followed by its information record.
int HitSymbolRecords(LayerRecordBuffer& buffer, int x, int y, MapWindowThread& window, SearchResult* out);
// Lines and areas, each with information followed by its information record, tested as areas.
int HitBackgroundRecords(LayerRecordBuffer& buffer, int x, int y, MapWindowThread& window, SearchResult* out);

}  // namespace pictora
