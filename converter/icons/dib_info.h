#pragma once
// The description block of a device-independent bitmap: a 40-byte BITMAPINFOHEADER, the three
// colour masks when the compression is bit fields, then the colour table (4 bytes a colour,
// blue, green, red, 0). The block is encoded little-endian, as bitmap files hold it; the
// converter's bitmaps are plain pixel buffers (DibSection).

#include <cstdint>
#include <vector>

namespace tilewright {

class DibInfo {
 public:
  static constexpr std::uint32_t kHeaderBytes = 40;
  static constexpr int kRgb = 0;
  static constexpr int kBitFields = 3;

  // Bit counts 1, 2, 4, 8, 16, 24, 32 (15 stands for 16 with 5-5-5 masks) and a positive
  // height; -1 asks for the default compression (bit fields for 16 and 32 bits) and colour
  // count (2^bits up to 8 bits, else none). False otherwise, leaving the block empty.
  bool Create(int width, int height, int bits, int compression = -1, int colours = -1);

  bool IsValid() const { return !block_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitCount() const { return bits_; }
  int Compression() const { return compression_; }
  int ColourCount() const { return colours_; }
  // Bytes of one pixel row, padded to a multiple of 4.
  std::uint32_t RowBytes() const;
  std::uint32_t ImageSize() const { return RowBytes() * static_cast<std::uint32_t>(height_); }
  // The three masks (red, green, blue); zero without bit fields.
  std::uint32_t Mask(int which) const;

  // Null when the block has no colour table.
  std::uint8_t* ColourTable();
  // Sets entry `index` from a COLORREF value; ignored outside the table.
  void SetColour(int index, std::uint32_t colour);
  std::uint32_t Colour(int index) const;

  const std::vector<std::uint8_t>& Block() const { return block_; }

 private:
  std::size_t TableOffset() const;

  std::vector<std::uint8_t> block_;
  int width_ = 0, height_ = 0, bits_ = 0, compression_ = kRgb, colours_ = 0;
};

}  // namespace tilewright
