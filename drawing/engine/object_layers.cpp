// The engine's part of centring a map window on one object.
#include "pictora_proxy.h"
#include "terrava/map_sheets.h"

namespace pictora {

// Position and scale are filled in before the layers are looked at, so they are valid even when 0
// is returned. The layer array starts with its count: {2, 5, 9} names layers 5 and 9.
PictoraInterface::BOOL PictoraProxy::ShowObjectLayers(const MapObjectReference& ref,
                                                      AttachedMapWindow& window, double& scale,
                                                      MapCoord& position) {
  char level = 0;
  terrava_normalizedToMapCoord(mapHandle_, ref.sheet, ref.position, level, position);
  scale = ScaleOfLevel(level, ref.viewSet, 0);
  if (ref.layers == nullptr || ref.layers[0] == 0) return 0;
  bool changed = false;
  {
    std::lock_guard lock(layerLock_);
    std::vector<std::uint8_t>& selection = styles_->selection();
    for (int i = 1; i <= ref.layers[0]; ++i) {
      const std::uint8_t layer = ref.layers[i];
      // A layer the map does not have has no selection byte.
      if (layer >= selection.size()) continue;
      if (selection[layer] != 1) changed = true;
      selection[layer] = 1;
    }
  }
  if (!changed) return 0;
  // The layer lock ended with the block above, so it is not held while the window takes its own
  // lock to reselect. One call covers all the layers changed.
  window.ReselectLayers();
  return 1;
}

PictoraInterface::BOOL PictoraProxy::SetObjectLayerVisible(const MapObjectReference& ref,
                                                           AttachedMapWindow& window, BOOL visible) {
  if (ref.layers == nullptr || ref.layers[0] == 0) return 0;
  {
    std::lock_guard lock(layerLock_);
    std::vector<std::uint8_t>& selection = styles_->selection();
    const std::uint8_t layer = ref.layers[1];
    const std::uint8_t v = visible != 0 ? 1 : 0;
    // An unknown layer or an unchanged state returns here, without a reselection.
    if (layer >= selection.size() || selection[layer] == v) return 0;
    selection[layer] = v;
  }
  window.ReselectLayers();
  return 1;
}

}  // namespace pictora
