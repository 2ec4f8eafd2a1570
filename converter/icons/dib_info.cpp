/*
 * Builds the header, masks and colour table as one little-endian byte block and reads masks and
 * colours back from it. Create must succeed first: an empty block marks the object invalid, and
 * the mask and colour accessors then return zero or null or do nothing. The compression decides
 * whether the masks are there and so where the colour table begins.
 */
#include "icons/dib_info.h"

namespace tilewright {
namespace {

void Put32(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    block[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get32(const std::vector<std::uint8_t>& block, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | block[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

bool DibInfo::Create(int width, int height, int bits, int compression, int colours) {
  // Cleared before the checks so that a refused call leaves the object invalid, even after an
  // earlier success.
  block_.clear();
  // Remembered because bits becomes 16 next, and after that only the masks tell the two formats
  // apart.
  const bool fiveFiveFive = bits == 15;
  if (fiveFiveFive) bits = 16;
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  // The width is not checked by the block's rules; a negative one would give a negative row.
  if (height <= 0 || width <= 0 || width > (1 << 20) || height > (1 << 20)) return false;
  if (colours == -1) colours = bits <= 8 ? 1 << bits : 0;
  if (colours < 0 || colours > 256) return false;
  if (compression == -1) compression = (bits == 16 || bits == 32) ? kBitFields : kRgb;
  width_ = width;
  height_ = height;
  bits_ = bits;
  compression_ = compression;
  colours_ = colours;

  const std::size_t maskBytes = compression == kBitFields ? 12 : 0;
  block_.assign(kHeaderBytes + maskBytes + 4 * static_cast<std::size_t>(colours), 0);
  Put32(block_, 0, kHeaderBytes);
  Put32(block_, 4, static_cast<std::uint32_t>(width));
  Put32(block_, 8, static_cast<std::uint32_t>(height));
  block_[12] = 1;  // planes
  block_[14] = static_cast<std::uint8_t>(bits);
  Put32(block_, 16, static_cast<std::uint32_t>(compression));
  // ImageSize works from width_, height_ and bits_, so they must be set before this.
  Put32(block_, 20, ImageSize());
  Put32(block_, 32, static_cast<std::uint32_t>(colours));
  if (maskBytes) {
    std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    if (fiveFiveFive) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 16) {
      masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
    }
    for (int i = 0; i < 3; ++i) Put32(block_, kHeaderBytes + 4 * static_cast<std::size_t>(i), masks[i]);
  }
  return true;
}

// Bits are rounded up to bytes, then bytes to a multiple of 4: 10 pixels of 24 bits take 30 bytes
// and give 32.
std::uint32_t DibInfo::RowBytes() const {
  const std::uint32_t bytes =
      (static_cast<std::uint32_t>(width_) * static_cast<std::uint32_t>(bits_) + 7) / 8;
  return (bytes + 3) & ~3u;
}

std::uint32_t DibInfo::Mask(int which) const {
  if (!IsValid() || compression_ != kBitFields || which < 0 || which > 2) return 0;
  return Get32(block_, kHeaderBytes + 4 * static_cast<std::size_t>(which));
}

std::size_t DibInfo::TableOffset() const { return kHeaderBytes + (compression_ == kBitFields ? 12 : 0); }

std::uint8_t* DibInfo::ColourTable() {
  if (!IsValid() || colours_ == 0) return nullptr;
  return block_.data() + TableOffset();
}

void DibInfo::SetColour(int index, std::uint32_t colour) {
  if (!IsValid() || index < 0 || index >= colours_) return;
  const std::size_t at = TableOffset() + 4 * static_cast<std::size_t>(index);
  // A COLORREF keeps red in its low byte, the table puts blue first: 0x000080, a dark red, is
  // stored as 00 00 80 00.
  block_[at] = static_cast<std::uint8_t>(colour >> 16);     // blue
  block_[at + 1] = static_cast<std::uint8_t>(colour >> 8);  // green
  block_[at + 2] = static_cast<std::uint8_t>(colour);       // red
  block_[at + 3] = 0;
}

std::uint32_t DibInfo::Colour(int index) const {
  if (!IsValid() || index < 0 || index >= colours_) return 0;
  const std::size_t at = TableOffset() + 4 * static_cast<std::size_t>(index);
  // Undoes the swap made in SetColour; the fourth byte is left out.
  return block_[at + 2] | block_[at + 1] << 8 | static_cast<std::uint32_t>(block_[at]) << 16;
}

}  // namespace tilewright
