#pragma once
// Decoders of the display attribute sections. They work on the section's bytes as loaded from
// the disc and check every offset, count and size against them (1049 on a bad one); the glyph
// lists of the DPAT2, which lie outside the section, come through a loader.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "terrava/byte_stream.h"
#include "terrava/dpat.h"

namespace terrava::detail {

std::unique_ptr<TerravaDPAT> decodeDpat(std::span<const std::uint8_t> section);

// Loads `size` bytes from `offset` bytes after the start of `sector`.
using GlyphListLoader =
    std::function<std::vector<std::uint8_t>(SectorAddress sector, std::uint16_t offset, std::uint16_t size)>;
std::unique_ptr<TerravaDPAT2> decodeDpat2(std::span<const std::uint8_t> section, bool binaryAddresses,
                                          const GlyphListLoader& loadList);

// The bytes of a section as the stream reads them (whole sectors loaded, exactly `bytes` kept).
std::vector<std::uint8_t> loadSection(TerravaObjectByteStream& stream, SectorAddress first,
                                      std::uint32_t offset, std::uint32_t bytes);

}  // namespace terrava::detail
