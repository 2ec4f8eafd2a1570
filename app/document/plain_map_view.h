#pragma once
// The map view until the drawing map view is there: it keeps the map's view state (centre,
// scale, rotation, tilt), shows the map's title and copyright notice with the centre and scale,
// reports the position under the cursor to the status bar on a flat projection around the
// centre, and carries out the automation members on its view state.

#include <QWidget>

#include "document_view.h"
#include "terrava/geometry.h"

namespace orlique {

class MapDocImpl;

class PlainMapView : public QWidget, public DocumentView {
 public:
  PlainMapView(MapDocImpl& document, QWidget* parent);
  ~PlainMapView() override;

  QWidget* widget() override { return this; }
  void OnInitialUpdate() override;
  void GetMapInfo(MapWindow& view) override;
  void RefreshMap() override { update(); }
  double AutomationGetScale() override;
  void AutomationSetScale(double scale) override;
  void AutomationMoveTo(long latitude, long longitude) override;
  bool AutomationMoveToEx(long latitude, long longitude, double scale, bool showMark,
                          const QString& iconFile) override;

  const MapWindow& mapWindow() const { return mapWindow_; }
  // The map position under a point of the view.
  MapCoord positionAt(const QPoint& point) const;
  bool markShown() const { return markShown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // Centres the map on `centre`; a scale of 0 keeps the current one.
  void drawMap(const MapCoord& centre, double scale, bool showMark);
  bool mainWindowIsModal() const;

  MapDocImpl& document_;
  MapWindow mapWindow_;
  bool markShown_ = false;
};

}  // namespace orlique
