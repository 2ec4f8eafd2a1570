#pragma once
// Service images of a unit's road data: the list (layer kind 15) of entries that tie image data
// on the disc to road links, and the image data itself: frame sets of run-length coded 16-colour
// frames.

#include <cstdint>
#include <optional>
#include <vector>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

struct ServiceFramePlan {
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // one colour index (0..15) a pixel, row by row
  // Written in place of the coded pixels when set (runs the coder would not make, damage).
  std::optional<std::vector<std::uint8_t>> runs;
};

// Runs of one colour: up to 8 pixels in one byte, up to 2048 in two.
std::vector<std::uint8_t> encodeRuns(const std::vector<std::uint8_t>& pixels);
// A frame set: the frame count, two unused bytes, then each frame's 12-byte header followed by
// its pixel data.
std::vector<std::uint8_t> encodeFrameSet(const std::vector<ServiceFramePlan>& frames);

struct ServiceImageLinkPlan {
  std::uint32_t linkID = 0;
  std::uint16_t framesOffset = 0;  // in the entry's image data
  std::uint16_t hasFrames = 1;
};

struct ServiceImageEntryPlan {
  std::uint8_t code = 0;
  std::uint8_t kind = 0;  // 0: by link id; 1: by position
  std::uint16_t value = 0;
  std::uint32_t linkID = 0;
  std::uint16_t x = 0, y = 0;  // kind 1, normalised inside the sheet
  std::uint32_t extra = 0;     // kind 1
  std::uint32_t imageSector = 0;
  std::uint16_t imageSize = 0, offsetA = 0, word28 = 0, offsetB = 0, word2C = 0;
  std::vector<ServiceImageLinkPlan> links;
};

// The list: a 16-bit entry count, the entries, then every entry's link table.
std::vector<std::uint8_t> encodeServiceImageList(const std::vector<ServiceImageEntryPlan>& entries,
                                                 AddressForm form);

// Image data of one entry: frame sets laid one after another, with where each begins.
struct ServiceImageData {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> offsets;
};
ServiceImageData layImageData(const std::vector<std::vector<ServiceFramePlan>>& frameSets);

}  // namespace discbuilder
