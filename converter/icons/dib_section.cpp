/*
 * Holds a bitmap as a description block, a palette and a zeroed pixel buffer, created together or
 * not at all. Single pixels are reached through Row, which turns a picture row into its stored row
 * and yields null for rows outside the picture or bit counts other than 8, so Pixel and SetPixel
 * check only x themselves.
 */
#include "icons/dib_section.h"

#include <algorithm>
#include <new>

#include "icons/handheld_palette.h"

namespace tilewright {
namespace {

constexpr std::uint32_t kWindows16[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

}  // namespace

bool DibSection::Create(int width, int height, int bits, bool fixedPalette) {
  Release();
  if (!info_.Create(width, height, bits)) return false;
  const int colours = info_.ColourCount();
  // Without the fixed palette, the bits of a 256-colour index are the colour: two for red, three
  // for green, three for blue. Entry 200 (11 001 000) has red 189, green 31, blue 0.
  for (int i = 0; i < colours; ++i) {
    std::uint32_t colour = 0;
    if (colours == 2) {
      colour = i == 0 ? 0x000000 : 0xFFFFFF;
    } else if (colours == 16) {
      colour = kWindows16[i];
    } else if (colours == 256) {
      // The fixed palette is the handheld's own, so that a picture shows as the card shows it.
      colour = fixedPalette ? HandheldSystemPalette()[static_cast<std::size_t>(i)]
                            : static_cast<std::uint32_t>((i >> 6) * 63) |
                                  static_cast<std::uint32_t>(((i >> 3) & 7) * 31) << 8 |
                                  static_cast<std::uint32_t>((i & 7) * 31) << 16;
    }
    info_.SetColour(i, colour);
    palette_.push_back(colour);
  }
  try {
    pixels_.assign(info_.ImageSize(), 0);
  } catch (const std::bad_alloc&) {
    // Also undoes the description and palette already set, so a failed call leaves an empty
    // bitmap.
    Release();
    return false;
  }
  width_ = info_.Width();
  height_ = info_.Height();
  bits_ = info_.BitCount();
  return true;
}

bool DibSection::CopyBits(std::span<const std::uint8_t> source) {
  if (pixels_.empty()) return false;
  std::size_t rowBytes =
      (static_cast<std::size_t>(width_) * static_cast<std::size_t>(bits_) / 8 + 1) & ~std::size_t{1};
  const std::size_t count = std::min(rowBytes * static_cast<std::size_t>(height_), pixels_.size());
  // Tested before the copy, so a short source leaves the pixels unchanged.
  if (source.size() < count) return false;
  std::copy_n(source.begin(), count, pixels_.begin());
  return true;
}

void DibSection::Release() {
  info_ = DibInfo();
  palette_.clear();
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = bits_ = 0;
}

std::uint8_t* DibSection::Row(int y) {
  return const_cast<std::uint8_t*>(static_cast<const DibSection*>(this)->Row(y));
}

const std::uint8_t* DibSection::Row(int y) const {
  if (pixels_.empty() || bits_ != 8 || y < 0 || y >= height_) return nullptr;
  // Bottom-up storage keeps the lowest row first: with height 10, y 0 is stored row 9.
  const int stored = topDown_ ? y : height_ - 1 - y;
  return pixels_.data() + static_cast<std::size_t>(stored) * info_.RowBytes();
}

std::uint8_t DibSection::Pixel(int x, int y, std::uint8_t outside) const {
  const std::uint8_t* row = Row(y);
  return row && x >= 0 && x < width_ ? row[x] : outside;
}

void DibSection::SetPixel(int x, int y, std::uint8_t value) {
  std::uint8_t* row = Row(y);
  if (row && x >= 0 && x < width_) row[x] = value;
}

// Writes bytes, not pixels: row padding is filled too, and at 4 bits one value covers two pixels.
void DibSection::Fill(std::uint8_t value) { std::fill(pixels_.begin(), pixels_.end(), value); }

}  // namespace tilewright
