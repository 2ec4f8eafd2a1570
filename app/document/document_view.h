#pragma once
// What the map document, the main frame and the automation server need of a map view. The map
// frame holds one: the map view (view/map_view.h).

#include <QString>

#include "preference/map_window.h"

class QWidget;

namespace orlique {

class DocumentView {
 public:
  virtual ~DocumentView() = default;

  virtual QWidget* widget() = 0;
  // After the document has opened: take the view state (the document's defaults or the stored
  // view) and start showing the map.
  virtual void OnInitialUpdate() = 0;
  // The view state to remember for the map.
  virtual void GetMapInfo(MapWindow& view) = 0;
  virtual void RefreshMap() = 0;
  // The map closes: the view lets go of its map window and of the program at once (also when it
  // is destroyed without it). A loop of its own (a message box of a mouse handler) may still be on
  // the stack, so whoever retires it takes it out of its frame and frees it later.
  virtual void retire() = 0;

  // The automation members of the map window object.
  virtual double AutomationGetScale() = 0;
  virtual void AutomationSetScale(double scale) = 0;
  virtual void AutomationMoveTo(long latitude, long longitude) = 0;
  virtual bool AutomationMoveToEx(long latitude, long longitude, double scale, bool showMark,
                                  const QString& iconFile) = 0;
};

}  // namespace orlique
