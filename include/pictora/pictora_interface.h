#pragma once
// The drawing engine of one open map: what every map window of that map shares (scale levels,
// drawing styles, the user-switchable layer table and the layer selection handed to the reader,
// fonts and user-defined glyphs, gray mode and the mesh-frame switch). The main program makes it
// right after opening the map and destroys it, through Destroy, before the map handle is closed.
//
// Every operation is called on the user-interface thread. BOOL arguments and results are 32-bit
// flags.

#include <cstdint>

#include "pictora/display_styles.h"
#include "pictora/pictora_export.h"
#include "pictora/text_dc.h"
#include "pictora/window_types.h"
#include "terrava/geometry.h"

class PICTORA_EXPORT PictoraInterface {
 public:
  using BOOL = std::int32_t;
  using BYTE = std::uint8_t;
  using WORD = std::uint16_t;

  // The engine of the open map handle `volume`. Out of memory: PictoraException 16; a font or the
  // notification window that cannot be made: 32; a format other than 2.0-2.2: 2; reader
  // exceptions pass on. A failed construction leaves nothing to destroy.
  static PictoraInterface* Create(short volume);

  PictoraInterface() = default;
  PictoraInterface(const PictoraInterface&) = default;
  PictoraInterface& operator=(const PictoraInterface&) = default;

  // Destroys the map windows still attached, then the engine itself.
  virtual void Destroy() = 0;
  // The first scale level's scale (metres per pixel).
  virtual double GetMaxScale() = 0;
  virtual MapCoord* GetOrigin(MapCoord* out) = 0;
  virtual const pictora::ScaleLevelArray* GetScaleLevels() = 0;
  // The engine's own table; the preferences library changes the flags in place.
  virtual pictora::CategoryTable* GetLayerTable() = 0;
  // Every entry of `table` (with its extra layers) is read when its flag is set and showSelected,
  // or when its flag is clear and showOthers; the windows reselect their layers.
  virtual void SetLayersVisible(pictora::CategoryTable* table, BOOL showSelected, BOOL showOthers,
                                BOOL redraw) = 0;
  // 1 when the layer's selection changed, else 0.
  virtual BOOL SetLayerVisible(BYTE layer, BOOL visible, BOOL redraw) = 0;
  virtual void SetGrayMode(BOOL gray, BOOL kick) = 0;
  virtual int GetGrayMode() = 0;
  // A text record {byte 0 not read, length n, n bytes of CP932 text} drawn horizontally at `at`.
  virtual void DrawText(pictora::TextDC* dc, const pictora::Point* at, BYTE* record) = 0;
  // The glyph of `code` (lead byte high) centred on `centre`; out := its 24 x 24 box.
  virtual void DrawIcon(pictora::TextDC* dc, const pictora::Point* centre, WORD code, pictora::Rect* out) = 0;
  virtual void ShowMeshFrames(BOOL show, BOOL redraw) = 0;
  // Whether the map has data under `point` at the scale level that draws `scale`.
  virtual BOOL IsPointCovered(MapCoord point, double scale) = 0;
  virtual void ClearAllMeshes() = 0;

 protected:
  // Only Destroy ends an engine.
  virtual ~PictoraInterface() = default;
};
