#pragma once
// Reading the line records of a road-link chunk: each checked against the chunk before use.

#include <cstdint>
#include <vector>

#include "../render/layer_record_buffer.h"
#include "terrava/geometry.h"

namespace pictora {

// The records of the chunk in the buffer, in order; a record that runs past the chunk or has no
// point is inconsistent data (TerravaException 1049).
std::vector<const std::uint8_t*> ChunkRecords(const LayerRecordBuffer& buffer);

int PointCount(const std::uint8_t* record);
MapCoord PointOf(const std::uint8_t* record, int index);

}  // namespace pictora
