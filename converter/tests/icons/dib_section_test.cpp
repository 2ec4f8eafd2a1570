// Bitmap descriptions and the pixel-buffer sections the icon builder draws into.

#include "icons/dib_section.h"

#include <gtest/gtest.h>

#include <vector>

#include "icons/dib_info.h"
#include "icons/handheld_palette.h"

namespace tilewright {
namespace {

// Checks bitmap headers field by field and the pixel buffers that go with them. le32() reads the
// header's little-endian fields out of the raw block. The section tests write through SetPixel(),
// Fill() or CopyBits() and then look at the stored bytes, so that row padding and row order show.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(DibInfoTest, HeaderMasksAndColourTablePerBitCount) {
  // The bit count asked for and the one stored can differ: 15 is stored as 16 with 5-5-5 masks.
  // Compression 3 is BI_BITFIELDS, the form that carries colour masks.
  struct Case {
    int bits;
    int wantBits, compression, colours;
    std::uint32_t masks[3];
  };
  const Case cases[] = {
      {1, 1, 0, 2, {}},
      {4, 4, 0, 16, {}},
      {8, 8, 0, 256, {}},
      {15, 16, 3, 0, {0x7C00, 0x03E0, 0x001F}},
      {16, 16, 3, 0, {0xF800, 0x07E0, 0x001F}},
      {24, 24, 0, 0, {}},
      {32, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    DibInfo info;
    ASSERT_TRUE(info.Create(13, 5, c.bits));
    const auto& block = info.Block();
    // Three 32-bit masks stand between the 40-byte header and the colour table, which takes 4
    // bytes a colour.
    const std::size_t masks = c.compression == 3 ? 12 : 0;
    ASSERT_EQ(block.size(), 40 + masks + 4u * static_cast<unsigned>(c.colours));
    EXPECT_EQ(le32(block, 0), 40u);
    EXPECT_EQ(le32(block, 4), 13u);
    EXPECT_EQ(le32(block, 8), 5u);
    EXPECT_EQ(block[12], 1);
    EXPECT_EQ(block[14], c.wantBits);
    EXPECT_EQ(le32(block, 16), static_cast<std::uint32_t>(c.compression));
    // Bits are rounded up to whole bytes, then to a multiple of 4. At 24 bits, 13 pixels take 39
    // bytes and the row 40; at 1 bit they take 2 bytes and the row 4.
    const std::uint32_t row = ((13u * static_cast<unsigned>(c.wantBits) + 7) / 8 + 3) & ~3u;
    EXPECT_EQ(le32(block, 20), 5 * row);
    EXPECT_EQ(le32(block, 32), static_cast<std::uint32_t>(c.colours));
    for (int m = 0; m < 3; ++m) EXPECT_EQ(info.Mask(m), c.compression == 3 ? c.masks[m] : 0u);
    EXPECT_EQ(info.ColourTable() == nullptr, c.colours == 0);
  }
}

TEST(DibInfoTest, RefusesOtherBitCountsAndHeightsBelowOne) {
  DibInfo info;
  for (int bits : {0, 3, 7, 12, 33}) EXPECT_FALSE(info.Create(4, 4, bits)) << bits;
  EXPECT_FALSE(info.Create(4, 0, 8));
  // Negative heights are refused too; DibSection takes the row order as a separate flag instead.
  EXPECT_FALSE(info.Create(4, -3, 8));
  EXPECT_FALSE(info.IsValid());
}

TEST(DibSectionTest, FixedPaletteTopDownRowsAndPixelsOutsideTheBitmap) {
  DibSection section(true);
  ASSERT_TRUE(section.Create(10, 3, 8, true));
  EXPECT_EQ(section.Bits().size(), 12u * 3);  // rows padded to 4 bytes
  ASSERT_EQ(section.Palette().size(), 256u);
  EXPECT_EQ(section.Palette()[1], HandheldSystemPalette()[1]);
  EXPECT_EQ(section.Info().Colour(18), HandheldSystemPalette()[18]);
  section.Fill(0xFF);
  section.SetPixel(2, 0, 7);
  section.SetPixel(10, 0, 9);       // dropped
  section.SetPixel(0, -1, 9);       // dropped
  EXPECT_EQ(section.Bits()[2], 7);  // top row first
  EXPECT_EQ(section.Pixel(2, 0), 7);
  EXPECT_EQ(section.Pixel(-1, 0, 0x11), 0x11);

  DibSection bottomUp;
  ASSERT_TRUE(bottomUp.Create(4, 2, 8, false));
  bottomUp.SetPixel(1, 0, 5);
  EXPECT_EQ(bottomUp.Bits()[4 + 1], 5);  // the top row is stored last
  // Without the fixed palette the last entry is red 189, green 217 and blue 217, packed with red
  // in the low byte.
  EXPECT_EQ(bottomUp.Palette()[0xFF], 3u * 63 | (7u * 31) << 8 | (7u * 31) << 16);
}

TEST(DibSectionTest, SixteenAndTwoColourTables) {
  DibSection section;
  ASSERT_TRUE(section.Create(8, 8, 4, false));
  ASSERT_EQ(section.Palette().size(), 16u);
  EXPECT_EQ(section.Palette()[1], 0x000080u);   // dark red
  EXPECT_EQ(section.Palette()[12], 0xFF0000u);  // blue
  // Creating again on the same section replaces the bitmap and its palette: two entries remain,
  // not sixteen.
  ASSERT_TRUE(section.Create(8, 8, 1, false));
  EXPECT_EQ(section.Palette(), (std::vector<std::uint32_t>{0x000000, 0xFFFFFF}));
}

TEST(DibSectionTest, CopyBitsNeedsABufferAndAFullSource) {
  DibSection section(true);
  std::vector<std::uint8_t> source(6 * 2, 0xAB);
  EXPECT_FALSE(section.CopyBits(source));
  ASSERT_TRUE(section.Create(5, 2, 8, true));
  // Rows of 5 bytes round up to 6: 12 bytes are taken.
  EXPECT_FALSE(section.CopyBits(std::span<const std::uint8_t>(source).first(11)));
  EXPECT_TRUE(section.CopyBits(source));
  // The 12 bytes go in as one run, not row by row. Buffer rows are 8 bytes, so the run ends inside
  // the second row at byte 11, and byte 12 keeps its zero.
  EXPECT_EQ(section.Bits()[11], 0xAB);
  EXPECT_EQ(section.Bits()[12], 0);
  section.Release();
  EXPECT_FALSE(section.HasBits());
  EXPECT_FALSE(section.CopyBits(source));
}

}  // namespace
}  // namespace tilewright
