#include "data_export_bar.h"

#include <QResizeEvent>

#include "manager/data_export_manager_impl.h"
#include "panel/data_export_panel.h"
#include "platform/ui/dialog_template.h"

namespace convoya {

DataExportBar::DataExportBar(DataExportManagerImpl& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
  setObjectName("DataExportBar");
  setProperty(platform::ui::kCtrlIdProperty, kControlId);
  setFixedWidth(kWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  panel_ = new DataExportPanel(manager_, this);
  panel_->show();
  manager_.SetPanel(panel_);
}

DataExportBar::~DataExportBar() {
  if (manager_.GetPanel() == panel_) manager_.SetPanel(nullptr);
}

void DataExportBar::resizeEvent(QResizeEvent* event) {
  panel_->setGeometry(0, 0, event->size().width(), event->size().height());
  QWidget::resizeEvent(event);
}

}  // namespace convoya
