// The selection palette on the sample map as a user sees it: at the window's default size and at
// a larger one, nothing covers the palette and every page of it (the legend, both pages of the
// search window, the category page) shows whole: no control is cut off by the palette, its tab
// control or the export bar beside it, every text is whole and the result lists show a few rows.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <string>

#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/ui/dialog_template.h"
#include "user_path_fixture.h"
#include "view/scale_bar.h"

namespace apptest {
namespace {

using PalettePages = UserPathTest;

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// What a control shows of itself: its rectangle cut by every window it lies in.
QRect shownPart(const QWidget* w) {
  QRect shown = globalRect(w);
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) shown &= globalRect(p);
  return shown;
}

std::string text(const QRect& r) {
  return "(" + std::to_string(r.left()) + ", " + std::to_string(r.top()) + ") " + std::to_string(r.width()) +
         " x " + std::to_string(r.height());
}

std::string nameOf(const QWidget* w) {
  const QVariant id = w->property(platform::ui::kCtrlIdProperty);
  std::string text;
  if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text().toStdString();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text().toStdString();
  return w->metaObject()->className() + std::string(" ") + std::to_string(id.toInt()) + " " + text;
}

// Every visible control of the page (the widgets that carry a control id) shows whole.
void expectWhole(QWidget* page, const std::string& where) {
  int controls = 0;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->property(platform::ui::kCtrlIdProperty).isValid() || !w->isVisible()) continue;
    ++controls;
    const std::string what = where + ": " + nameOf(w);
    EXPECT_EQ(text(shownPart(w)), text(globalRect(w))) << what << " is cut off";
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->wordWrap())
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what;
      else
        EXPECT_GE(label->width(), label->sizeHint().width()) << what << " is not whole";
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      EXPECT_GE(push->width(), push->fontMetrics().horizontalAdvance(push->text()) + 8)
          << what << " is not whole";
    } else if (qobject_cast<QAbstractButton*>(w)) {
      EXPECT_GE(w->width(), w->sizeHint().width()) << what << " is not whole";
    } else if (qobject_cast<QComboBox*>(w)) {
      EXPECT_GE(w->width(), w->minimumSizeHint().width()) << what << " is too narrow";
    } else if (auto* list = qobject_cast<QAbstractItemView*>(w)) {
      EXPECT_GE(list->viewport()->height(), 3 * list->fontMetrics().height()) << what << " shows no rows";
    }
  }
  EXPECT_GT(controls, 2) << where;
}

TEST_F(PalettePages, EveryPageShowsWholeAtTheDefaultSizeAndLarger) {
  startOnTheSampleMap();
  orlique::MapFrame* frame = app_->mapTemplate().frame();
  auto* palette = frame->palette()->findChild<orlique::MapSelectHomeDlg*>();
  ASSERT_NE(palette, nullptr);
  QTabWidget* tabs = palette->tabs();
  ASSERT_EQ(tabs->count(), 3);
  // The search window, with the combo that chooses its page (by address, by facility).
  QWidget* search = tabs->widget(1);
  auto* kind = qobject_cast<QComboBox*>(platform::ui::findControl(search, 4852));
  ASSERT_NE(kind, nullptr) << "the search engine made no search window";

  // The window's size on a 1280 x 900 screen, a larger one, and the first again.
  for (const QSize size : {QSize(1024, 630), QSize(1600, 1100), QSize(1024, 630)}) {
    app_->mainFrame()->resize(size);
    pump(50);
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    // The palette lies beside the view and the export bar, inside the frame.
    EXPECT_EQ(text(shownPart(palette)), text(globalRect(palette))) << at;
    EXPECT_FALSE(globalRect(frame->palette()).intersects(globalRect(frame->exportBarDock()))) << at;
    // The scale bar stays near the view's lower right corner, off the palette.
    EXPECT_TRUE(globalRect(&viewWidget()).contains(globalRect(frame->scaleWnd())))
        << at << ": the scale bar at " << text(globalRect(frame->scaleWnd()));
    for (int i = 0; i < tabs->count(); ++i) {
      palette->SelectTab(i);
      pump(20);
      QWidget* page = tabs->widget(i);
      if (page != search) {
        expectWhole(page, at + " " + tabs->tabText(i).toStdString());
        continue;
      }
      for (int choice = 0; choice < 2; ++choice) {
        kind->setCurrentIndex(choice);
        pump(20);
        expectWhole(search, at + " " + kind->currentText().toStdString());
      }
      kind->setCurrentIndex(0);
    }
  }
}

}  // namespace
}  // namespace apptest
