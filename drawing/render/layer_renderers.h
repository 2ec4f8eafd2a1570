#pragma once
// The renderers of the layer records a map window reads: background lines and areas, character
// symbols (map texts) and service records (points of interest). Each draws the chunk in the
// buffer (records from the start up to `used`) into the context in the window's geometry and the
// engine's styles. Records come from a disc and are checked against the chunk: a record that
// does not fit is reported as inconsistent data (TerravaException 1049), never read beyond.

#include "layer_record_buffer.h"
#include "pictora/display_styles.h"
#include "pictora/text_dc.h"

namespace pictora {

class MapWindowThread;

// `style` is the background layer's style at the current level.
void DrawBackgroundRecords(LayerRecordBuffer& buffer, TextDC& dc, MapWindowThread& window,
                                       const DrawStyle* style);
// Styles follow the chunk's layer markers; `style` serves records before the first marker (may
// be null: the engine's fallback style).
void DrawSymbolRecords(LayerRecordBuffer& buffer, TextDC& dc, MapWindowThread& window,
                                   const DrawStyle* style);
void DrawServiceRecords(LayerRecordBuffer& buffer, TextDC& dc, MapWindowThread& window);

// The window points of one background record's points (lines split at repeated points, areas
// as rings), appended to the buffer's points and counts. `tiltedThinning` applies the thinning
// of a tilted view to line records; false when the record is dropped.
bool ProjectLineRecord(LayerRecordBuffer& buffer, MapWindowThread& window,
                                   const std::uint8_t* record);
void ProjectAreaRecord(LayerRecordBuffer& buffer, MapWindowThread& window,
                                   const std::uint8_t* record);

}  // namespace pictora
