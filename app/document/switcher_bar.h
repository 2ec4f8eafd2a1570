#pragma once
// The switcher bar along the top of a map frame: two tabs, "地図範囲を選ぶ" (the map range, with the
// map view and the selection palette) and "検索データを選ぶ" (the search data's export panel). The
// tab of the frame's mode stands full height and opens into a strip of the tab colour below it;
// the other stands two pixels lower and narrower behind the bar's edge.

#include <QAbstractButton>
#include <QColor>
#include <QImage>

#include "platform/ui/messages.h"

namespace orlique {

class MapFrame;

// The bar's pictures, drawn here (magenta where they are to be left out).
inline constexpr int IDB_MAP_TAB_ICON = 159;
inline constexpr int IDB_SEARCH_TAB_ICON = 160;
inline constexpr int IDB_TAB_LEFT_EDGE = 161;
inline constexpr int IDB_TAB_RIGHT_EDGE = 163;
inline constexpr int IDB_TAB_STRIP_LINE = 164;
// The picture of that id, for a tab `height` pixels high where the height matters (the edges).
QImage switcherPicture(int id, int height = 0);

// The colour of the current tab and of the strip under it (0x00ECF1F1).
inline const QColor kTabColour{0xF1, 0xF1, 0xEC};

// One tab of the bar, painted off-screen: its edges, its icon, and its caption from 30 pixels
// before the icon's right edge.
class ExportDataSwitchBtn : public QAbstractButton {
 public:
  // The pixels from the icon picture's right edge back to where the caption starts.
  static constexpr int kCaptionOverlap = 30;

  ExportDataSwitchBtn(MapFrame& frame, int id, int mode, const QString& caption, QWidget* parent);
  // Whether this tab is the frame's mode.
  bool current() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MapFrame& frame_;
  int mode_;
  int iconId_;
};

// The bar itself (window name "Switcher"), 30 pixels high with a sunken edge of 2 pixels.
class ExportDataSwitchWnd : public platform::ui::MessageTarget<QWidget> {
 public:
  static constexpr int kMapButton = 11221;
  static constexpr int kSearchButton = 11223;
  static constexpr int kHeight = 30;
  static constexpr int kEdge = 2;

  explicit ExportDataSwitchWnd(MapFrame& frame);
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;
  // Repaints the tabs and the strip after a mode change.
  void markMode(int mode);
  ExportDataSwitchBtn* button(int mode) const { return mode == 0 ? mapButton_ : searchButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MapFrame& frame_;
  ExportDataSwitchBtn* mapButton_;
  ExportDataSwitchBtn* searchButton_;
};

}  // namespace orlique
