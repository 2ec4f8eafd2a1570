/*
 * Keeps the list of named layer categories, in which further layers can be attached to the
 * category of a given layer, and builds the fixed set of sixteen pens.
 */
#include "pictora/display_styles.h"
#include "pictora/exceptions.h"

namespace pictora {

std::size_t CategoryTable::Add(std::string name, int flag, std::uint8_t layer) {
  try {
    auto entry = std::make_unique<CategoryEntry>();
    entry->name = std::move(name);
    entry->flag = flag;
    entry->layer = layer;
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
  return entries_.size() - 1;
}

// Only the first category of referenceLayer gets the layer; without one nothing changes.
void CategoryTable::Attach(std::uint8_t referenceLayer, std::uint8_t layer) {
  for (auto& entry : entries_) {
    if (entry->layer == referenceLayer) {
      entry->extraLayers.push_back(layer);
      return;
    }
  }
}

PenEntry standardPenEntry() {
  PenEntry pens;
  pens[0] = {PS_SOLID, 0, 0};
  for (int i = 1; i <= 4; ++i) pens[i] = {PS_SOLID, i + 1, 0};
  const std::uint32_t cycle[4] = {PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
  // Styles repeat every four: 5 and 9 are dashes, 15 is dash-dot.
  for (int i = 5; i < 16; ++i) pens[i] = {cycle[(i - 5) % 4], 0, 0};
  return pens;
}

}  // namespace pictora
