#pragma once
// One handheld map tile under construction: a grid of cells of 255 units each, into which lines,
// polygons, symbols and texts given in normalised sheet units (0..32768) are transformed, cut
// and placed; it writes itself as the tile's MAP file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "primitives/cell_primitives.h"
#include "tulbase/geometry.h"

namespace tilewright {

struct KDF2TileCell {
  int column = -1;
  int row = -1;
  tul::rect<int> rect{};  // in tile units, borders included
  CellPrimitives primitives;

  // The bytes of the cell's record. KDF2Exception (5, 0) when its groups exceed what a cell
  // record may hold.
  std::uint32_t recordSize() const;
  void serialise(CardOutput& out) const;
};

class KDF2TileBuilder : public TileContent {
 public:
  static constexpr int kCellUnits = 255;
  static constexpr std::uint32_t kMaxCellGroupBytes = 65000;
  static constexpr std::uint32_t kHeaderBytes = 52;
  static constexpr int kMaxGridSide = 255;  // written as one byte

  KDF2TileBuilder() = default;
  KDF2TileBuilder(const KDF2TileBuilder&) = delete;
  KDF2TileBuilder& operator=(const KDF2TileBuilder&) = delete;
  ~KDF2TileBuilder() override = default;

  // Replaces the cells. Sides outside 1..255 (a damaged level table) cannot be written and are
  // refused with KDF2Exception (3, 1).
  void SetGrid(int cols, int rows);
  void SetSourceRect(int x0, int y0, int x1, int y1);
  void SetQuantum(int q) { quantum_ = q == 0 ? 1 : q; }
  void SetTilePosition(int x, int y) {
    tileX_ = x;
    tileY_ = y;
  }
  std::pair<int, int> GetTilePosition() const { return {tileX_, tileY_}; }
  void SetDiscValues(std::int32_t first, std::int32_t second) {
    discValue1_ = first;
    discValue2_ = second;
  }

  void AddLine(int layer, int displayMask, std::size_t n, const tul::point2<int>* points);
  void AddPolygon(int layer, int displayMask, std::size_t n, const tul::point2<int>* points);
  void AddSymbol(int layer, int displayMask, tul::point2<int> position, std::uint16_t icon);
  void AddNamedSymbol(int layer, int displayMask, tul::point2<int> position, std::uint16_t icon,
                      std::uint16_t category, const char* nameBytes, std::size_t nameLength);
  void AddText(int layer, int displayMask, bool vertical, bool attached, tul::point2<int> position,
               const char* textBytes, std::size_t textLength);

  // TileContent
  std::int32_t TileX() const override { return tileX_; }
  std::int32_t TileY() const override { return tileY_; }
  void Serialise(CardOutput& out) const override;

  // The whole file's size; KDF2Exception (5, 0) when a cell is too large.
  std::uint32_t FileSize() const;
  // Bytes of the cell index for the current grid.
  std::uint32_t IndexSize() const;

  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  int Quantum() const { return quantum_; }
  std::size_t CellCount() const { return cells_.size(); }
  const KDF2TileCell& Cell(std::size_t index) const { return *cells_.at(index); }
  // The tile-unit position a source position is drawn at.
  tul::point2<int> Transform(tul::point2<int> p) const;

 private:
  std::uint32_t indexEntriesAt() const;
  KDF2TileCell* cellContaining(tul::point2<int> p) const;
  void addLineRun(int layer, int displayMask, const tul::point2<int>* points, std::size_t count);

  int cols_ = 0, rows_ = 0;
  std::int32_t tileX_ = 0, tileY_ = 0;
  std::int32_t discValue1_ = 0, discValue2_ = 0;
  int x0_ = 0, y0_ = 0, x1_ = 32768, y1_ = 32768;
  double sx_ = 1.0, sy_ = 1.0;
  int quantum_ = 1;
  std::vector<std::unique_ptr<KDF2TileCell>> cells_;
};

}  // namespace tilewright
