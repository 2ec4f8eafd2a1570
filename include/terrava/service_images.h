#pragma once
// Service images on roads: small 16-colour pictures tied to road links, two frames per link and,
// per following link, one more set of frames, coloured with the colour sets of the map's display
// attribute table.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "terrava/dpat.h"
#include "terrava/road_records.h"
#include "terrava/terrava_export.h"
#include "terrava/terrava_object.h"

// A colour table: one colour set of the display attribute table.
using TerravaCLUT2 = TerravaDPAT2ColourSet;

// Which of the four colour sets of a style colours the pictures (above 3: as 0).
using TerravaColorPaletteType = int;

// The header of a top-down 4-bit device-independent bitmap and its 16 colours.
struct TERRAVA_EXPORT TerravaBitmapInfo {
  struct Quad {
    std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  };
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows from the top
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 4;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0, clrImportant = 0;
  std::array<Quad, 16> colours{};
};

class TERRAVA_EXPORT TerravaServiceCLUTImageFrame : public TerravaObject {
 public:
  // Reads a frame header at the stream's cursor and decodes its pixels (the frame set's start is
  // the stream's scratch base).
  void streamInFrom(TerravaObjectByteStream& stream) override;
  // Copies the table's 16 colours into the bitmap header; null changes nothing. 1031 before the
  // frame was read.
  void setCLUT(const TerravaCLUT2* table);

  std::uint16_t width = 0, height = 0;
  // Colour indexes, two to a byte with the earlier pixel in the high nibble, rows packed without
  // fill: (width x height + 1) / 2 bytes.
  std::vector<std::uint8_t> pixels;
  std::unique_ptr<TerravaBitmapInfo> bitmapInfo;

  std::uint8_t pixel(std::size_t x, std::size_t y) const {
    const std::size_t k = y * width + x;
    return (k & 1) ? pixels[k / 2] & 15 : pixels[k / 2] >> 4;
  }
};

struct TERRAVA_EXPORT TerravaServiceCLUT {
  std::unique_ptr<TerravaServiceCLUTImageFrame> frameA, frameB;
  std::uint16_t frameCount = 0;
  std::vector<TerravaServiceCLUTImageFrame> frames;  // of the following link; empty without one
  std::uint8_t paletteIndex0 = 0, paletteIndex1 = 0;
};

// The images of the link with the id (at its own rank) on the road, and with a next road those of
// the following link: 1 found, 0 not (no display attribute table, no images on the unit or none
// for the link). 1062 for a bad road handle; 1094 when frame set A or B holds other than one
// frame; 1049 for damaged image data or a palette index beyond the colour sets.
TERRAVA_EXPORT std::int16_t terrava_readServiceCLUTImage(std::int16_t roadHandle, RoadRec* road,
                                                         unsigned long linkID, RoadRec* nextRoad,
                                                         unsigned long nextLinkID,
                                                         TerravaColorPaletteType paletteType,
                                                         TerravaServiceCLUT& out);
