#pragma once
// Helpers for primitive tests: the bytes a primitive or group writes, points in tile-builder
// units, and the cell rectangles of the tile grid.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cardfiles/card_codec.h"
#include "primitives/cell_geometry.h"
#include "primitives/kdf2_primitive.h"
#include "primitives/outline_primitives.h"
#include "primitives/primitive_group.h"

namespace tilewright::testing {

using ByteVector = std::vector<std::uint8_t>;

// A card file that keeps what is written to it.
class MemoryCardFile : public CardFile {
 public:
  int Transfer(void* data, int n) override {
    auto* bytes = static_cast<std::uint8_t*>(data);
    written.insert(written.end(), bytes, bytes + n);
    return n;
  }
  bool Close() override { return true; }
  bool IsOpen() const override { return true; }
  ByteVector written;
};

template <class Serialisable>
ByteVector bytesOf(Serialisable const& item) {
  MemoryCardFile file;
  CardOutput out(file);
  item.serialise(out);
  return file.written;
}

// A primitive's record, checked against the size it claims.
inline ByteVector recordOf(KDF2Primitive const& primitive) {
  ByteVector bytes = bytesOf(primitive);
  EXPECT_EQ(static_cast<int>(bytes.size()), primitive.serialisedSize());
  return bytes;
}

// Cell (col, row) of the grid: 255 units apart, sharing borders.
inline tul::rect<int> cellRect(int col, int row) {
  return {col * 255, row * 255, col * 255 + 255, row * 255 + 255};
}

using Points = std::vector<tul::point2<int>>;

inline std::vector<CellPoint> pointsOf(KDF2Primitive const& primitive) {
  auto const* line = dynamic_cast<KDF2Polyline const*>(&primitive);
  auto const* polygon = dynamic_cast<KDF2Polygon const*>(&primitive);
  if (line) return {line->points.begin(), line->points.end()};
  if (polygon) return {polygon->points.begin(), polygon->points.end()};
  return {};
}

}  // namespace tilewright::testing
