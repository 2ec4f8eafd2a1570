#pragma once
// What an interrupted write leaves on a card: temporary ".NAME.partial" files beside the files
// being written and empty tile folders. Both take room the tile listing does not show, and the
// folders block the removal of the folders above them.

#include <cstdint>

namespace tilewright {

class CardFileSet;

// Deletes the leftovers under the card root (temporary files) and under the selected map
// directory (empty folders), or in size mode only counts them; gives the cluster-rounded bytes
// of the temporary files. A card that is not there has none.
std::int32_t SweepCardLeftovers(const CardFileSet& card);

}  // namespace tilewright
