/*
 * Picks storage from the capped count: 16 points still fit inline, 17 go to the heap, and 300 keep
 * the first 255.
 */
#include "primitives/point_list.h"

#include <algorithm>

namespace tilewright {

PointList::PointList(CellPoint const* points, std::size_t count) : count_(std::min(count, kMaxPoints)) {
  CellPoint* target = inline_;
  if (count_ > kInlinePoints) {
    heap_ = std::make_unique<CellPoint[]>(count_);
    target = heap_.get();
  }
  std::copy(points, points + count_, target);
}

}  // namespace tilewright
