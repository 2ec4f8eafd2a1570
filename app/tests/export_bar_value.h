#pragma once
// Reading the export bar as a user does: the value it shows for a caption stands on the caption's
// line, to its right. Header only, for the test plugin that drives the built program as well.
#include <QLabel>
#include <QString>

namespace apptest {

inline QString valueBesideCaption(const QLabel* caption) {
  if (!caption) return {};
  for (QLabel* label : caption->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label != caption && label->geometry().top() == caption->geometry().top() &&
        label->geometry().left() > caption->geometry().left())
      return label->text();
  return {};
}

}  // namespace apptest
