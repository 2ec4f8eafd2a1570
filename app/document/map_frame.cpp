#include "map_frame.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "../application/library_services.h"
#include "../frame/frame_messages.h"
#include "../resources/app_strings.h"
#include "document_view.h"
#include "map_doc_impl.h"
#include "view/scale_bar.h"

namespace orlique {

ExportDataSwitchWnd::ExportDataSwitchWnd(MapFrame& frame) : frame_(frame) {
  setObjectName("Switcher");
  setFixedHeight(30);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 0);
  layout->setSpacing(0);
  mapButton_ = new QPushButton(appString(IDS_MAP_EXPORT), this);
  searchButton_ = new QPushButton(appString(IDS_SEARCH_EXPORT), this);
  for (auto [button, id] : {std::pair{mapButton_, kMapButton}, std::pair{searchButton_, kSearchButton}}) {
    button->setProperty("ctrlId", id);
    button->setCheckable(true);
    button->setToolTip(appString(id == kMapButton ? IDS_MAP_MODE_BUTTON : IDS_SEARCH_MODE_BUTTON));
    layout->addWidget(button);
  }
  connect(mapButton_, &QPushButton::clicked, this, [this] { frame_.ChangeMode(0); });
  connect(searchButton_, &QPushButton::clicked, this, [this] { frame_.ChangeMode(1); });
}

platform::ui::LRESULT ExportDataSwitchWnd::handleMessage(platform::ui::UINT message,
                                                         platform::ui::WPARAM wParam, platform::ui::LPARAM) {
  if (message == UM_SWITCH_MODE) frame_.ChangeMode(int(wParam));
  return 0;
}

void ExportDataSwitchWnd::markMode(int mode) {
  mapButton_->setChecked(mode == 0);
  searchButton_->setChecked(mode == 1);
}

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
  document_.libraries().createExportBar(exportBarDock_);
  document_.libraries().createSearchExportPanel(exportPanel_);
  scaleWnd_ = new ScaleWnd(body_);
  scaleWnd_->SetRightNeighbour(palette_, ScaleWnd::kRightGap - kPaletteWidth);
  platform::ui::sendMessage(switcher_, UM_SWITCH_MODE, 0, 0);
}

void MapFrame::fitPalette() {
  int width = kPaletteWidth;
  for (QWidget* child : palette_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    width = std::max(width, child->width());
  palette_->setFixedWidth(width);
}

MapFrame::~MapFrame() {
  // The view and its translucent controls go while the overlay manager they registered with is
  // still there.
  if (view_) delete view_->widget();
  view_ = nullptr;
  document_.libraries().destroySearchExportPanel();
  document_.libraries().destroyExportBar();
}

void MapFrame::setView(DocumentView* view) {
  view_ = view;
  auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(body_->layout())->itemAt(1)->layout());
  row->insertWidget(0, view->widget(), 1);
  scaleWnd_->raise();
  ChangeMode(mode_);
}

void MapFrame::ChangeMode(int mode) {
  mode_ = mode;
  switcher_->markMode(mode);
  if (view_) view_->widget()->setVisible(mode == 0);
  palette_->setVisible(mode == 0);
  exportPanel_->setVisible(mode == 1);
  if (mode == 1 && window()) platform::ui::sendMessage(window(), UM_CLEAR_POSITION, 0, 0);
}

}  // namespace orlique
