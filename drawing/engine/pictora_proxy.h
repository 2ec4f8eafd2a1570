#pragma once
// The drawing engine behind PictoraInterface, with the plain operations that the map windows,
// the drawing pass and the renderers of this library use, several drawing threads at once.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "attached_map_window.h"
#include "pictora/display_styles.h"
#include "pictora/gaiji_glyphs.h"
#include "pictora/map_object_reference.h"
#include "pictora/map_text.h"
#include "pictora/map_window_owner.h"
#include "pictora/pictora_interface.h"
#include "pictora/text_dc.h"
#include "platform/ui/messages.h"

class ViewPoint;

namespace pictora {

class EngineNotifyWindow;

// Whether the reader's covering answer (level, view set) serves a scale level: the same level
// and view set, or the ordinary form (10..12) of the level's detail view set (1..3); a detail
// answer never serves an ordinary view set.
bool coverAnswerServes(const ScaleLevel& wanted, std::int8_t level, std::int32_t viewSet);

class PictoraProxy : public PictoraInterface {
 public:
  explicit PictoraProxy(short volume);

  // PictoraInterface
  void Destroy() override;
  double GetMaxScale() override { return largestScale_; }
  MapCoord* GetOrigin(MapCoord* out) override;
  const ScaleLevelArray* GetScaleLevels() override { return &styles_->scaleLevels(); }
  CategoryTable* GetLayerTable() override { return &styles_->categories(); }
  void SetLayersVisible(CategoryTable* table, BOOL showSelected, BOOL showOthers, BOOL redraw) override;
  BOOL SetLayerVisible(BYTE layer, BOOL visible, BOOL redraw) override;
  void SetGrayMode(BOOL gray, BOOL kick) override;
  int GetGrayMode() override { return grayMode_; }
  void DrawText(TextDC* dc, const Point* at, BYTE* record) override;
  void DrawIcon(TextDC* dc, const Point* centre, WORD code, Rect* out) override;
  void ShowMeshFrames(BOOL show, BOOL redraw) override;
  BOOL IsPointCovered(MapCoord point, double scale) override;
  void ClearAllMeshes() override;

  short GetMapHandle() const { return mapHandle_; }

  // Scales are metres per pixel. Above the largest scale: set to it and PictoraException 4;
  // below 0.5: set to 0.5 and PictoraException 8.
  void ClampScale(double& scale) const;
  // Whether a scale lies within what the clamp lets through.
  bool IsDrawableScale(double scale) const;
  // The largest scale at which the window's extent stays below 2^31 - 1 map units.
  double FitScale(MapCoord centre, Rect window) const;
  // The scale level that draws `scale`; null only for a map without levels.
  const ScaleLevel* FindScaleLevel(double scale) const;
  // The scale of the first level with this level and view set; with below, the scale just below
  // it (the next level's + 0.001, or 0.5 after the last level).
  double ScaleOfLevel(char level, int viewSet, BOOL below) const;
  // Hands the layer selection to the reader for a window through a copy that the window keeps:
  // the reader holds on to the array it is given and reads it on the window's drawing thread, so
  // it must not be the engine's own, which the user-interface thread changes. Taken under the
  // layer lock; only the layers of the kinds a drawing pass reads are kept when `drawnOnly`. The
  // copy names every layer number the reader can be given (255), the ones beyond the map's layer
  // list unselected.
  void SelectLayers(short window, std::vector<std::uint8_t>& copy, bool drawnOnly);

  // Centring on one object: position := the object's place, scale := the scale of its sheet's
  // level in its view set; its layers are made visible, and when any was not, the window's layers
  // are reselected and 1 returned.
  BOOL ShowObjectLayers(const MapObjectReference& ref, AttachedMapWindow& window, double& scale,
                        MapCoord& position);
  // Shows or hides the object's first layer; 1 (after reselecting the window's layers) when that
  // changed it.
  BOOL SetObjectLayerVisible(const MapObjectReference& ref, AttachedMapWindow& window, BOOL visible);

  void GetLayerName(BYTE layer, std::string& name) const { styles_->layerName(layer, name); }
  BYTE GetBackgroundLayer() const { return styles_->backgroundLayer(); }
  BYTE GetInformationLayer() const { return styles_->informationLayer(); }
  int AreMeshFramesShown() const { return meshFramesShown_; }
  int GetDetailLevelFlag() const { return styles_->detailLevelFlag(); }
  const ColourEntry& GetColourEntry(BYTE index) const { return styles_->colourEntry(index); }
  const DisplayStyles& styles() const { return *styles_; }
  const GaijiGlyphIndex& glyphs() const { return glyphs_; }
  const TextFontSet& fonts() const { return fonts_; }

  static void NotifyOwner(LMMapWindowOwner* owner, unsigned long code) {
    if (owner) owner->OnRenderingDone(code);
  }

  // The drawing pass holds it while it draws the sheets' mesh states.
  std::recursive_mutex& meshLock() { return meshLock_; }

  // Posts WM_USER + 1 with the window to the notification window, which destroys it later on
  // the user-interface thread. The pointer travels as the engine's window interface, the type the
  // notification window reads it as. False when the message could not be queued.
  bool PostToHiddenWindow(AttachedMapWindow* window);
  // The notification window; null after Destroy began.
  QObject* hiddenWindow() const;

  // Map windows add themselves when made and remove themselves when deleted.
  void attachWindow(AttachedMapWindow* window);
  void detachWindow(AttachedMapWindow* window);
  bool isAttached(const AttachedMapWindow* window) const;
  const std::vector<AttachedMapWindow*>& windows() const { return windows_; }

  // Text and glyph output for the map windows (the view point is the window's, may be null).
  void DrawGlyph(TextDC* dc, int x, int y, const std::uint8_t* code, const GlyphColour* colours, int size,
                 const ViewPoint* view) {
    text_.DrawGlyph(dc, x, y, code, colours, size, view);
  }
  void DrawHorizontalText(TextDC* dc, int x, int y, std::uint8_t* text, int length, int size,
                          const GlyphColour* colours, const ViewPoint* view) {
    text_.DrawHorizontalText(dc, x, y, text, length, size, colours, view);
  }
  void DrawVerticalText(TextDC* dc, int x, int y, std::uint8_t* text, int length, int size,
                        const GlyphColour* colours, const ViewPoint* view) {
    text_.DrawVerticalText(dc, x, y, text, length, size, colours, view);
  }

 protected:
  ~PictoraProxy() override;

 private:
  // The caller holds the layer lock.
  void applyCategories(CategoryTable* table, BOOL showSelected, BOOL showOthers);
  // UM_DRAW_LAYERS to every window's thread.
  void postReselect();
  void redrawWindows();

  std::vector<AttachedMapWindow*> windows_;
  short mapHandle_;
  std::mutex glyphLock_;
  std::recursive_mutex layerLock_;
  std::recursive_mutex meshLock_;
  GaijiGlyphIndex glyphs_;
  TextFontSet fonts_;
  MapTextOutput text_{glyphs_, glyphLock_};
  std::unique_ptr<DisplayStyles> styles_;
  std::unique_ptr<EngineNotifyWindow> hidden_;
  // Switched on the window's thread, read by the drawing passes.
  std::atomic<int> meshFramesShown_{0};
  int grayMode_ = 0;
  double largestScale_ = 0.0;
  MapCoord origin_{};
};

}  // namespace pictora
