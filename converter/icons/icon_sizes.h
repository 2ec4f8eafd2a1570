#pragma once
// The eight icon sizes of the handheld. An icon file is named by its size; the base index is
// added to an icon's position in its file to form the icon code that tiles carry.

#include <array>

namespace tilewright {

struct IconSize {
  const char* name;
  int width;
  int height;
  int baseIndex;
};

inline constexpr std::array<IconSize, 8> kIconSizes{{
    {"QUEN1010", 10, 10, 0},
    {"QUEN1212", 12, 12, 100},
    {"QUEN1412", 14, 12, 200},
    {"QUEN1612", 16, 12, 300},
    {"QUEN1616", 16, 16, 400},
    {"QUEN1808", 18, 8, 500},
    {"QUEN2422", 24, 22, 600},
    {"QUEN4222", 42, 22, 700},
}};

inline constexpr const char* kIconPaletteName = "QUENPALS";

}  // namespace tilewright
