#pragma once
// A map window as a ViewPoint sees it: a window size, a working map rectangle and two scales,
// all set by the test.

#include "pictora/view_point_window.h"

namespace pictora::testing {

class FakeWindow : public ViewPointWindow {
 public:
  FakeWindow(std::int32_t width, std::int32_t height, MapRectangle map = {})
      : rect_{0, 0, width, height}, map_(map) {}

  Rect windowRect() const override { return rect_; }
  MapRectangle workingMapRect() const override { return map_; }
  double drawnScale() const override { return drawnScale_; }
  double levelScale() const override { return levelScale_; }

  void setMap(const MapRectangle& map) { map_ = map; }
  void setScales(double level, double drawn) {
    levelScale_ = level;
    drawnScale_ = drawn;
  }

 private:
  Rect rect_;
  MapRectangle map_;
  double drawnScale_ = 1.0;
  double levelScale_ = 1.0;
};

}  // namespace pictora::testing
