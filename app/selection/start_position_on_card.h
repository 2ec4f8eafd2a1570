#pragma once
// The start-position file after a write that wrote no tile: such a write only releases sheets,
// and may release the one the handheld would start in, which then starts where it has no map.

#include <filesystem>

class KDF2MapManager;

namespace orlique {

// Keeps the start position of the file at `file` inside a tile the card holds (level 0 or 1,
// the levels a write takes it from): a position that still lies in one stays; otherwise the
// position and scale come from a tile that remains, level 0 before level 1, as a write's first
// tile gives them, the handheld's other fields kept; with no tile left the file is removed. A
// file that is not there or cannot be read is left alone. Throws what the converter or the card
// throws, and std::runtime_error when the file cannot be written.
void KeepStartPositionOnCard(KDF2MapManager& converter, const std::filesystem::path& file);

}  // namespace orlique
