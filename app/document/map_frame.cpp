#include "map_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "../application/library_services.h"
#include "../frame/frame_messages.h"
#include "../frame/main_frame.h"
#include "../resources/app_strings.h"
#include "document_view.h"
#include "map_doc_impl.h"
#include "map_notice_label.h"
#include "platform/ui/cp932_text.h"
#include "platform/ui/modal_loops.h"
#include "switcher_bar.h"
#include "view/scale_bar.h"

namespace orlique {

MapFrame::MapFrame(MapDocImpl& document, QWidget* parent) : QMdiSubWindow(parent), document_(document) {
  setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  switcher_ = new ExportDataSwitchWnd(*this);
  // The selection palette comes with its own piece; its place is kept so that the view has the
  // size it will have beside it.
  palette_ = new QWidget(body_);
  palette_->setObjectName("SelectionPalette");
  palette_->setFixedWidth(kPaletteWidth);
  // The search library's export selection panel fills this place in search mode.
  exportPanel_ = new QWidget(body_);
  exportPanel_->setObjectName("SearchExportDock");
  auto* panelBox = new QVBoxLayout(exportPanel_);
  panelBox->setContentsMargins(0, 0, 0, 0);
  exportPanel_->hide();
  // The card export manager's bar, docked at the right edge.
  exportBarDock_ = new QWidget(body_);
  exportBarDock_->setObjectName("ExportBarDock");
  auto* dock = new QHBoxLayout(exportBarDock_);
  dock->setContentsMargins(0, 0, 0, 0);
  dock->setSpacing(0);
  column->addWidget(switcher_);
  column->addLayout(row, 1);
  row->addWidget(exportPanel_, 1);
  row->addWidget(palette_);
  row->addWidget(exportBarDock_);
  setWidget(body_);
  notice_ = new MapNoticeLabel(body_);
}

bool MapFrame::OnCreate() {
  exportBarMade_ = document_.libraries().createExportBar(exportBarDock_);
  if (!exportBarMade_) return false;
  scaleWnd_ = new ScaleWnd(body_);
  scaleWnd_->SetRightNeighbour(palette_, ScaleWnd::kRightGap - kPaletteWidth);
  exportPanelMade_ = document_.libraries().createSearchExportPanel(exportPanel_);
  if (!exportPanelMade_) return false;
  platform::ui::sendMessage(switcher_, UM_SWITCH_MODE, 0, 0);
  return true;
}

void MapFrame::showNotice() {
  notice_->setText(platform::ui::fromCp932(document_.GetCopyrightString()));
}

void MapFrame::fitPalette() {
  int width = kPaletteWidth;
  for (QWidget* child : palette_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    width = std::max(width, child->x() + child->width());
  palette_->setFixedWidth(width);
}

MapFrame::~MapFrame() {
  // The runs report to the search data's pages and read the disc: they end before anything goes.
  destroyExportBar();
  // The view lets go of the map while the overlay manager its translucent controls registered with
  // is still there. The frame may go from inside a loop that the view runs (a message box of its
  // mouse handler, with the map disc taken out meanwhile): the view leaves the frame now and is
  // freed once every loop has ended.
  if (DocumentView* view = std::exchange(view_, nullptr)) {
    view->retire();
    platform::ui::withdrawAndDeleteWhenLoopsEnd(view->widget());
  }
  if (exportPanelMade_) document_.libraries().destroySearchExportPanel();
}

void MapFrame::destroyExportBar() {
  // Only what this frame made goes: a bar that could not be made here may live in another frame.
  if (!exportBarMade_) return;
  exportBarMade_ = false;
  document_.libraries().destroyExportBar();
}

void MapFrame::setView(DocumentView* view) {
  view_ = view;
  auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(body_->layout())->itemAt(1)->layout());
  row->insertWidget(0, view->widget(), 1);
  notice_->anchorTo(view->widget());
  if (scaleWnd_) scaleWnd_->raise();
  ChangeMode(mode_);
}

void MapFrame::ChangeMode(int mode) {
  mode_ = mode;
  switcher_->markMode(mode);
  if (view_) view_->widget()->setVisible(mode == 0);
  // The scale belongs to the map: it goes with the view.
  if (scaleWnd_) scaleWnd_->setVisible(mode == 0);
  palette_->setVisible(mode == 0);
  exportPanel_->setVisible(mode == 1);
  if (mode == 1 && window()) platform::ui::sendMessage(window(), UM_CLEAR_POSITION, 0, 0);
  // The map commands and their keys follow the mode at once.
  if (auto* main = dynamic_cast<MainFrame*>(window())) main->updateCommands();
}

}  // namespace orlique
