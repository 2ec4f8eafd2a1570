#pragma once
// The service-image list of a unit: entries tying image data on the disc to road links, read with
// the unit's road data and kept by it; and the decoding of the image frames.

#include <cstdint>
#include <span>
#include <vector>

#include "disc/section_reader.h"
#include "terrava/sector_address.h"
#include "terrava/service_images.h"

namespace terrava::detail {

struct ServiceImageLink {
  std::uint32_t linkID = 0;
  std::uint16_t framesOffset = 0;  // from the start of the entry's image data
  std::uint16_t hasFrames = 0;
};

struct ServiceImageEntry {
  std::uint32_t code = 0;
  std::uint32_t kind = 0;
  std::uint32_t value = 0;   // kind 0: its value; kind 1: the map x
  std::uint32_t linkID = 0;  // kind 0: the link id; kind 1: the map y
  std::uint32_t extra = 0;   // kind 1 only
  SectorAddress imageSector;
  std::uint16_t imageSize = 0, offsetA = 0, word28 = 0, offsetB = 0, word2C = 0;
  std::uint8_t linkCount = 0;
  std::vector<ServiceImageLink> links;

  std::uint32_t byteSize() const { return linkCount * 12u + 52; }
};

struct ServiceImageList {
  std::uint32_t base = 0;  // the list's byte offset from the unit group's sector
  std::uint16_t count = 0;
  std::vector<ServiceImageEntry> entries;
  std::uint32_t size = 20;
};

// Reads the list from its bytes; kind-1 positions are converted by the unit's conversion.
// Anything that leaves the list's bytes is 1049.
ServiceImageList readServiceImageList(std::span<const std::uint8_t> bytes, std::uint32_t base,
                                      bool binaryAddresses, const TerravaObjectByteStream& conversion);

// The frames of the frame set at the offset of the image data: exactly one (else 1094 with the
// detail "readObjectServiceImage"), or any number.
std::unique_ptr<TerravaServiceCLUTImageFrame> readSingleFrame(std::span<const std::uint8_t> image,
                                                              std::size_t at);
std::vector<TerravaServiceCLUTImageFrame> readFrames(std::span<const std::uint8_t> image, std::size_t at);

// Decodes a frame whose header lies at headerAt inside the frame set; returns where the next
// header lies.
std::size_t readFrame(const SectionReader& set, std::size_t headerAt, TerravaServiceCLUTImageFrame& frame);

}  // namespace terrava::detail
