#include "support/screen_depth.h"

#include <atomic>

namespace tilewright {

int ScreenColourDepth() {
  static std::atomic<int> remembered{0};
  int depth = remembered.load(std::memory_order_relaxed);
  if (depth == 0) {
    depth = 32;  // QImage::Format_RGB32, the pixel format of every surface we draw on
    remembered.store(depth, std::memory_order_relaxed);
  }
  return depth;
}

}  // namespace tilewright
