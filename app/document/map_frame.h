#pragma once
// The child frame of the open map inside the main window: the switcher bar on top (map range or
// search data), the map view with the map's copyright notice, and on its right the place of the
// selection palette. The frame is always maximised and has no caption of its own: the main
// window shows the map's title.

#include <QMdiSubWindow>
#include <memory>

#include "basalis/map_trans_wnd.h"

namespace orlique {

class DocumentView;
class ExportDataSwitchWnd;
class MapDocImpl;
class MapNoticeLabel;
class ScaleWnd;

class MapFrame : public QMdiSubWindow {
 public:
  // The width the selection palette takes on the right.
  static constexpr int kPaletteWidth = 180;

  MapFrame(MapDocImpl& document, QWidget* parent = nullptr);
  ~MapFrame() override;

  // The frame's parts from the libraries: the export bar, the scale bar, the search data's export
  // panel and the switcher bar. False when the export bar or the panel cannot be made: the frame
  // is then of no use.
  bool OnCreate();
  // The card export manager's bar goes, its runs ended first; the rest of the frame goes with it.
  void destroyExportBar();
  // Once the map is open: its copyright notice.
  void showNotice();

  // Takes the view (its widget becomes the frame's).
  void setView(DocumentView* view);
  DocumentView* view() const { return view_; }
  MapDocImpl& document() const { return document_; }
  // 0 map range, 1 search data.
  int GetExportMode() const { return mode_; }
  void ChangeMode(int mode);
  QWidget* palette() const { return palette_; }
  // Widens the palette's column to the palette put into it, whose width its font decides.
  void fitPalette();
  // The export bar's place at the right edge.
  QWidget* exportBarDock() const { return exportBarDock_; }
  ExportDataSwitchWnd* switcher() const { return switcher_; }
  // The translucent controls over the frame's map view.
  MapTransWndMgr* GetTransWndMgr() { return &transWndMgr_; }
  // The scale bar near the lower right corner.
  ScaleWnd* scaleWnd() const { return scaleWnd_; }
  // The map's copyright notice near the lower left corner of the view.
  MapNoticeLabel* noticeLabel() const { return notice_; }

 private:
  MapDocImpl& document_;
  // Before the view and its controls, which register with it.
  MapTransWndMgr transWndMgr_;
  DocumentView* view_ = nullptr;
  int mode_ = 0;
  QWidget* body_;
  ExportDataSwitchWnd* switcher_;
  QWidget* palette_;
  QWidget* exportPanel_;
  QWidget* exportBarDock_;
  ScaleWnd* scaleWnd_ = nullptr;
  MapNoticeLabel* notice_ = nullptr;
  bool exportBarMade_ = false;
  bool exportPanelMade_ = false;
};

}  // namespace orlique
