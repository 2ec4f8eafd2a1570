#pragma once
// The start-position file where the map under it changed without a tile written: a write that
// only releases sheets may release the one the handheld would start in, and the handheld would
// start where it has no map. (A write that gives every sheet back takes the file with the map, in
// the converter, which also does so when it puts such a write right after a cut.)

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
