#include "data_export_bar.h"

#include <QResizeEvent>
#include <algorithm>

#include "manager/data_export_manager_impl.h"
#include "panel/data_export_panel.h"
#include "platform/ui/dialog_template.h"

namespace convoya {

DataExportBar::DataExportBar(DataExportManagerImpl& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
  setObjectName("DataExportBar");
  setProperty(platform::ui::kCtrlIdProperty, kControlId);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  panel_ = new DataExportPanel(manager_, this);
  // The panel comes out of its template at the size its font makes of the dialog units; a wider
  // font than the one the layout was drawn with must not cut off its texts.
  setFixedWidth(std::max(kWidth, panel_->width()));
  panel_->show();
  manager_.SetPanel(panel_);
}

DataExportBar::~DataExportBar() {
  if (manager_.GetPanel() == panel_) manager_.SetPanel(nullptr);
}

void DataExportBar::retire() { panel_->retire(); }

void DataExportBar::resizeEvent(QResizeEvent* event) {
  panel_->setGeometry(0, 0, event->size().width(), event->size().height());
  QWidget::resizeEvent(event);
}

}  // namespace convoya
