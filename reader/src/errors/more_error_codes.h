#pragma once
// Reader codes used by the sheet, window and display-table operations.

#include <cstdint>

#include "terrava/terrava_exception.h"

namespace TerravaError {
constexpr std::uint32_t UndefinedWindow = 1026;
constexpr std::uint32_t LevelViewSetOutOfRange = 1027;
constexpr std::uint32_t NoMoreWindows = 1029;
constexpr std::uint32_t ObsoleteFormat = 1065;
constexpr std::uint32_t ZuyouNotFound = 1073;
constexpr std::uint32_t WindowExtentTooLarge = 1090;
}  // namespace TerravaError
