#pragma once
// What the selection manager asks of the open map's view: clearing and redrawing the sheet
// marks, the view's tool, the tiling of the marks and whether card tiles are drawn. The view
// tells the manager when it goes (SetMapView(null)), so the manager never calls a dead view.
// Every member runs on the user-interface thread; the manager brings calls from its worker
// threads over to it.

#include <cstdint>

namespace orlique {

class SelectionView {
 public:
  // The view's tools as the selection manager sets them.
  static constexpr int kScrollMode = 0;
  static constexpr int kZoomMode = 2;
  static constexpr int kReserveMode = 15;
  static constexpr int kEraseMode = 16;

  virtual void ClearAllMesh() = 0;
  virtual void RefreshMap() = 0;
  virtual void SetMode(int mode) = 0;
  virtual void SetKDF2MeshTilingExponent(std::uint8_t exponent) = 0;
  // Card tiles are drawn only while on; switching on redraws.
  virtual void EnableReadKDF2Mesh(bool on) = 0;
  virtual int GetSelectedMeshCount() = 0;
  // How the marks of sheets on the card, reserved and marked for removal look over the ground of
  // the view's newest picture (0x00BBGGRR each); false while the view has no picture.
  virtual bool GetMarkLooks(std::uint32_t looks[3]) { return (void)looks, false; }

 protected:
  ~SelectionView() = default;
};

}  // namespace orlique
