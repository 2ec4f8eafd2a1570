#pragma once
// A report-style list control (one row per item, columns, multiple selection) placed on a
// template dialog in dialog units and carrying its control id.

#include <QTreeWidget>
#include <vector>

#include "platform/ui/template_dialog.h"

namespace stowell::ui {

QTreeWidget* makeReportList(QWidget* parent, int id, const QRect& pixels, bool multiSelect);

// Keeps each column's width at its share (shares[i] / whole) of the list's width, from now and
// whenever the list's width changes, also while the list is hidden.
void keepColumnShares(QTreeWidget* list, std::vector<int> shares, int whole);

// The indexes of the selected rows, from the top.
std::vector<std::size_t> selectedRows(const QTreeWidget& list);

}  // namespace stowell::ui
