#pragma once
// What a ViewPoint needs of the map window it projects into: the window's size, its working map
// rectangle and its scales. The map window implements this; tests bind a fake.

#include "pictora/window_types.h"
#include "terrava/geometry.h"

namespace pictora {

class ViewPointWindow {
 public:
  // (0, 0, width, height) of the surfaces the window draws into.
  virtual Rect windowRect() const = 0;
  // The map rectangle of the working view state: the picture being drawn or to be drawn next.
  virtual MapRectangle workingMapRect() const = 0;
  // Metres per pixel of the newest finished picture.
  virtual double drawnScale() const = 0;
  // The own scale (metres per pixel) of the scale level chosen for the working scale.
  virtual double levelScale() const = 0;

 protected:
  ~ViewPointWindow() = default;
};

}  // namespace pictora
