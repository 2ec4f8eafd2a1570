#include "report_list.h"

#include <QHeaderView>
#include <algorithm>

namespace stowell::ui {

QTreeWidget* makeReportList(QWidget* parent, int id, const QRect& pixels, bool multiSelect) {
  auto* list = new QTreeWidget(parent);
  list->setProperty(platform::ui::kCtrlIdProperty, id);
  list->setGeometry(pixels);
  list->setRootIsDecorated(false);
  list->setAllColumnsShowFocus(true);  // full-row selection
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                     : QAbstractItemView::SingleSelection);
  list->header()->setStretchLastSection(false);
  return list;
}

std::vector<std::size_t> selectedRows(const QTreeWidget& list) {
  std::vector<std::size_t> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    if (list.topLevelItem(i)->isSelected()) rows.push_back(static_cast<std::size_t>(i));
  }
  return rows;
}

}  // namespace stowell::ui
