#pragma once
// An off-screen bitmap that the converter draws into by writing pixel values directly: a plain
// pixel buffer of our own, laid out as a device-independent bitmap (rows padded to 4 bytes,
// bottom row first unless top-down), with the colour table of its DibInfo standing in for the
// logical palette.

#include <cstdint>
#include <span>
#include <vector>

#include "icons/dib_info.h"

namespace tilewright {

class DibSection {
 public:
  explicit DibSection(bool topDown = false) : topDown_(topDown) {}
  virtual ~DibSection() { DibSection::Release(); }
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  // Releases what the section holds, then makes a width x height bitmap of `bits` bits with a
  // colour table (the fixed palette or a colour cube for 256 colours). False when the bitmap
  // description or its pixel buffer cannot be made.
  virtual bool Create(int width, int height, int bits, bool fixedPalette);
  // Copies (width x bits / 8, rounded up to even) x height bytes from `source` into the pixel
  // buffer; false without a buffer or when the source is shorter.
  virtual bool CopyBits(std::span<const std::uint8_t> source);
  virtual void Release();

  bool HasBits() const { return !pixels_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bits_; }
  bool TopDown() const { return topDown_; }
  const DibInfo& Info() const { return info_; }
  // The colours of the section's palette, one per colour table entry.
  const std::vector<std::uint32_t>& Palette() const { return palette_; }
  std::span<const std::uint8_t> Bits() const { return pixels_; }

  // Picture row y (0 at the top) of an 8-bit section; null outside it.
  std::uint8_t* Row(int y);
  const std::uint8_t* Row(int y) const;
  // 8-bit pixel access; outside the bitmap a read gives `outside` and a write is dropped.
  std::uint8_t Pixel(int x, int y, std::uint8_t outside = 0xFF) const;
  void SetPixel(int x, int y, std::uint8_t value);
  void Fill(std::uint8_t value);

 private:
  DibInfo info_;
  std::vector<std::uint32_t> palette_;
  std::vector<std::uint8_t> pixels_;
  int width_ = 0, height_ = 0, bits_ = 0;
  bool topDown_;
};

}  // namespace tilewright
