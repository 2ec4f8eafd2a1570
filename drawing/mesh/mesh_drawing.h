#pragma once
// Frames of the map sheets under a map window and the marks that show the user's choice of
// sheets for the memory card: reserved for conversion, already on the card, or marked for
// removal. The fills are drawn in XOR, so drawing a fill again takes it off.
//
// A sheet's mark is the first byte of a block the drawing library hangs on the reader's sheet
// (its pointer state): 0 not chosen, 1 reserved, 2 marked for removal.

#include <cstdint>
#include <vector>

#include "../render/layer_record_buffer.h"
#include "pictora/map_window.h"
#include "pictora/window_types.h"
#include "platform/ui/gdi_context.h"
#include "terrava/geometry.h"

namespace pictora {

class MapWindowThread;

enum MeshMark : std::uint8_t { kMeshNotChosen = 0, kMeshReserved = 1, kMeshForRemoval = 2 };

// The buffer holds TerravaMesh2 records (the reader's sheet listing) up to `used`.
void DrawMeshFrames(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window);
// Called with the engine's mesh lock held.
void DrawMeshStates(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window);
// mode 1 chooses, mode 0 takes the choice back, on the window's newest picture; `update` grows by
// every listed sheet's frame; `changed` receives the sheets whose mark changed.
void MarkMeshes(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window, int mode,
                Rect* update, std::vector<KDF2TerravaMesh>* changed, int tilesPerSide);
// The buffer holds TerravaMesh records; sets the reader's byte state of each sheet whose state
// differs from mode and inverts its frame.
void ApplyMeshMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                    int mode, Rect* update, std::vector<std::uint16_t>* changed);

}  // namespace pictora
