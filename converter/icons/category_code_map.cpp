/*
 * Records, for each symbol layer among disc numbers 0 to 255, the code its name got in the icon
 * definitions, so later lookups need no name.
 */
#include "icons/category_code_map.h"

#include "cardfiles/card_file_set.h"
#include "disc/disc_management.h"

namespace tilewright {

void CategoryCodeMap::Build(const DiscManagement& disc, CardFileSet& card) {
  for (std::uint32_t number = 0; number < 256; ++number) {
    const DiscLayer* layer = disc.layer(number);
    if (!layer || layer->kind != kSymbolKind) continue;
    // Numbers skipped between symbol layers hold 0, the same answer as an unknown layer.
    if (codes_.size() < layer->number + 1) codes_.resize(layer->number + 1, 0);
    codes_[layer->number] = card.iconDefs.Add(layer->name);
  }
}

std::int32_t CategoryCodeMap::Lookup(int layer) const {
  if (layer < 0 || static_cast<std::size_t>(layer) >= codes_.size()) return 0;
  return codes_[static_cast<std::size_t>(layer)];
}

}  // namespace tilewright
