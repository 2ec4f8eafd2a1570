#include "report_list.h"

#include <QHeaderView>
#include <QResizeEvent>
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

namespace {

class ColumnShares : public QObject {
 public:
  ColumnShares(QTreeWidget* list, std::vector<int> shares, int whole)
      : QObject(list), list_(list), shares_(std::move(shares)), whole_(whole) {
    list->viewport()->installEventFilter(this);
    apply(list->contentsRect().width());
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) apply(static_cast<QResizeEvent*>(event)->size().width());
    return false;
  }

 private:
  void apply(int width) {
    for (std::size_t i = 0; i < shares_.size(); ++i)
      list_->header()->resizeSection(static_cast<int>(i), width * shares_[i] / whole_);
  }

  QTreeWidget* list_;
  std::vector<int> shares_;
  int whole_;
};

}  // namespace

// A list that has not been shown yet lays out its viewport only when it is: the shares follow the
// viewport's resizes, which come then, and start from the list's own contents rectangle.
void keepColumnShares(QTreeWidget* list, std::vector<int> shares, int whole) {
  new ColumnShares(list, std::move(shares), whole);
}

std::vector<std::size_t> selectedRows(const QTreeWidget& list) {
  std::vector<std::size_t> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    if (list.topLevelItem(i)->isSelected()) rows.push_back(static_cast<std::size_t>(i));
  }
  return rows;
}

}  // namespace stowell::ui
