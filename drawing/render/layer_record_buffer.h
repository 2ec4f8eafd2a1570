#pragma once
// The buffer a map window reads layer records into, chunk by chunk, with the window points and
// polyline lengths that the renderers make of one chunk. Allocated once per window.

#include <cstdint>
#include <vector>

#include "pictora/window_types.h"
#include "terrava/geometry.h"
#include "platform/ui/gdi_context.h"

namespace pictora {

class LayerRecordBuffer {
 public:
  static constexpr std::uint32_t kPoints = 65536;
  static constexpr std::uint32_t kCounts = 32768;

  // PictoraException 16 when the memory cannot be had.
  void Allocate(std::uint32_t size);
  std::uint32_t size() const { return static_cast<std::uint32_t>(records_.size()); }
  std::uint8_t* records() { return records_.data(); }
  const std::uint8_t* records() const { return records_.data(); }
  std::uint32_t used = 0;

  // The point buffer: window points of the current run; counts: the length of each polyline.
  std::vector<platform::ui::Point> points;
  std::vector<int> counts;
  void reset() {
    points.clear();
    counts.clear();
  }

  // Appends a line of n map points as polylines of window points: a point repeated ends one
  // polyline and the next point starts another; a polyline of fewer than two points is dropped.
  // pointAt(i) gives the i-th map point, project(m) its window point.
  template <class PointAt, class Project>
  void appendPolylines(int n, PointAt&& pointAt, Project&& project) {
    int run = 0;
    const auto close = [&] {
      if (run >= 2)
        counts.push_back(run);
      else
        points.resize(points.size() - static_cast<std::size_t>(run));
      run = 0;
    };
    MapCoord prev{};
    for (int i = 0; i < n; ++i) {
      const MapCoord m = pointAt(i);
      const bool repeated = i > 0 && m.x == prev.x && m.y == prev.y;
      prev = m;
      if (repeated) {
        close();
        continue;
      }
      points.push_back(project(m));
      ++run;
    }
    close();
  }

 private:
  std::vector<std::uint8_t> records_;
};

}  // namespace pictora
