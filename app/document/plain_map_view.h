#pragma once
// The map view until the interactive map view is there: it keeps the map's view state (centre,
// scale, rotation, tilt), shows the picture of a map window of the open map with the map's
// copyright notice, reports the position under the cursor to the status bar, and carries out
// the automation members on its view state. Without a map window (the drawing engine refused
// one) it shows the map's title, notice and scale instead and projects flat around the centre.

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "../selection/selection_view.h"
#include "document_view.h"
#include "pictora/map_window_owner.h"
#include "terrava/geometry.h"

class LMMapWindowInterface;

namespace orlique {

class MapDocImpl;

class PlainMapView : public QWidget, public DocumentView, public SelectionView, public LMMapWindowOwner {
 public:
  PlainMapView(MapDocImpl& document, QWidget* parent);
  ~PlainMapView() override;

  QWidget* widget() override { return this; }
  void OnInitialUpdate() override;
  void GetMapInfo(MapWindow& view) override;
  void RefreshMap() override { update(); }
  // The selection manager's side.
  void ClearAllMesh() override;
  void SetMode(int mode) override { mode_ = mode; }
  void SetKDF2MeshTilingExponent(std::uint8_t exponent) override { tilingExponent_ = exponent; }
  void EnableReadKDF2Mesh(bool on) override;
  int GetSelectedMeshCount() override { return 0; }
  int mode() const { return mode_; }
  std::uint8_t tilingExponent() const { return tilingExponent_; }
  bool readingCardTiles() const { return readCardTiles_; }
  double AutomationGetScale() override;
  void AutomationSetScale(double scale) override;
  void AutomationMoveTo(long latitude, long longitude) override;
  bool AutomationMoveToEx(long latitude, long longitude, double scale, bool showMark,
                          const QString& iconFile) override;

  const MapWindow& mapWindow() const { return mapWindow_; }
  // The map position under a point of the view.
  MapCoord positionAt(const QPoint& point) const;
  bool markShown() const { return markShown_; }
  LMMapWindowInterface* mapWindowInterface() const { return window_; }

  // The map window's notices, on its drawing thread.
  void OnRenderingDone(unsigned long code) override;
  void OnDrawSky(platform::ui::DeviceContext* dc, pictora::Rect rect, double angle, double tilt) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Centres the map on `centre`; a scale of 0 keeps the current one.
  void drawMap(const MapCoord& centre, double scale, bool showMark);
  bool mainWindowIsModal() const;

  struct Surface;
  // New surfaces of the view's size for the map window.
  void attachSurfaces();
  void paintWithoutPicture(QPainter& painter);
  void closeMapWindow();

  MapDocImpl& document_;
  MapWindow mapWindow_;
  bool markShown_ = false;
  int mode_ = SelectionView::kScrollMode;
  std::uint8_t tilingExponent_ = 0;
  bool readCardTiles_ = true;
  LMMapWindowInterface* window_ = nullptr;
  std::unique_ptr<Surface> front_, back_;
};

}  // namespace orlique
