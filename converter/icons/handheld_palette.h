#pragma once
// The handheld's standard 256-colour system palette, as COLORREF values
// (red | green << 8 | blue << 16). The icon palette "QUENPALS" is exactly this table; the map
// palette "QUENPAL" keeps its first 231 colours when no colour table file is given.

#include <array>
#include <cstdint>

namespace tilewright {

const std::array<std::uint32_t, 256>& HandheldSystemPalette();

}  // namespace tilewright
