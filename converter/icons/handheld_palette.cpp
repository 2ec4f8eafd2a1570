/*
 * Builds the 256-entry table once and hands out the same array on later calls. The order of the
 * entries matters, since symbol colours are stored as positions in it: 215 cube colours, ten greys
 * and five further colours fill 0 to 229, and black fills the rest.
 */
#include "icons/handheld_palette.h"

namespace tilewright {
namespace {

constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red | green << 8 | blue << 16;
}

std::array<std::uint32_t, 256> Build() {
  static constexpr std::uint32_t kSteps[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
  std::array<std::uint32_t, 256> colours{};
  std::size_t next = 0;
  // The colour cube in two halves by blue; within a half red changes slowest and green fastest.
  for (int half = 0; half < 2; ++half) {
    for (std::uint32_t red : kSteps) {
      for (int b = 0; b < 3; ++b) {
        // Half 0 takes the blues FF, CC and 99, half 1 takes 66, 33 and 00, so entry 0 is white
        // and entry 108 starts the second half.
        const std::uint32_t blue = kSteps[half * 3 + b];
        for (std::uint32_t green : kSteps) {
          if (red == 0 && green == 0 && blue == 0) continue;  // black closes the table instead
          colours[next++] = Rgb(red, green, blue);
        }
      }
    }
  }
  for (std::uint32_t grey : {0x11u, 0x22u, 0x44u, 0x55u, 0x77u, 0x88u, 0xAAu, 0xBBu, 0xDDu, 0xEEu})
    colours[next++] = Rgb(grey, grey, grey);
  colours[next++] = Rgb(192, 192, 192);
  colours[next++] = Rgb(128, 0, 0);
  colours[next++] = Rgb(128, 0, 128);
  colours[next++] = Rgb(0, 128, 0);
  colours[next++] = Rgb(0, 128, 128);
  while (next < colours.size()) colours[next++] = 0;
  return colours;
}

}  // namespace

const std::array<std::uint32_t, 256>& HandheldSystemPalette() {
  static const std::array<std::uint32_t, 256> colours = Build();
  return colours;
}

}  // namespace tilewright
