#pragma once
// The points of a polyline or polygon primitive as cell-relative byte pairs. Short lists, the
// common case, live inside the primitive (which itself lives in a pool); longer ones go to the
// heap.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tilewright {

struct CellPoint {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  friend bool operator==(CellPoint const&, CellPoint const&) = default;
};

class PointList {
 public:
  static constexpr std::size_t kInlinePoints = 16;
  // A record's count byte limits every list to 255 points.
  static constexpr std::size_t kMaxPoints = 255;

  PointList() = default;
  // Copies the first min(count, kMaxPoints) points.
  PointList(CellPoint const* points, std::size_t count);
  PointList(PointList const&) = delete;
  PointList& operator=(PointList const&) = delete;

  std::size_t size() const { return count_; }
  CellPoint const* data() const { return heap_ ? heap_.get() : inline_; }
  CellPoint const& operator[](std::size_t i) const { return data()[i]; }
  CellPoint const* begin() const { return data(); }
  CellPoint const* end() const { return data() + count_; }

 private:
  CellPoint inline_[kInlinePoints];
  std::unique_ptr<CellPoint[]> heap_;
  std::size_t count_ = 0;
};

}  // namespace tilewright
