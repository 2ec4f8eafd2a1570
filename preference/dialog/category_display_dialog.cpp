/*
 * Builds a panel of three radio buttons and a checkable category list and keeps them in step:
 * choice 1 enables the list, and a changed box selects choice 1. SetMapDoc refills the list from
 * the document's categories; the user's changes are written back there and reported to the
 * manager. Updates made by the code itself stay unreported. Event filters on the controls and on
 * the top-level window handle the Tab keys and modal blocking.
 */
#include "category_display_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QRadioButton>

#include "../categories/category_list_impl.h"
#include "../store/preference_manager_impl.h"
#include "orlique/map_doc.h"
#include "platform/ui/cp932_text.h"
#include "platform/ui/dialog_template.h"

namespace preference {
namespace {

constexpr int kChangedFlags = 8;
constexpr int kRadioIds[] = {CategoryDisplayDialog::kShowAll, CategoryDisplayDialog::kByCategory,
                             CategoryDisplayDialog::kShowNone};

}  // namespace

CategoryDisplayDialog::CategoryDisplayDialog(PreferenceManagerImpl& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
  setObjectName("CategoryDisplayDialog");
  setProperty(platform::ui::kCtrlIdProperty, 4354);
  const QFont font = platform::ui::dialogFont(QString::fromUtf8("ＭＳ Ｐゴシック"), 9);
  setFont(font);
  const platform::ui::DialogUnits units = platform::ui::DialogUnits::forFont(font);
  resize(units.toPixels(QSize(90, 205)));

  group_ = new QButtonGroup(this);
  const char* const texts[] = {"すべてを表示", "カテゴリで指定", "表示しない"};
  // The group id, 0 to 2, is what choice_ holds; the control id from kRadioIds is only stored as a
  // property. Rows start at 7, 20 and 33 dialog units, above the line at 47.
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(texts[i]), this);
    radio->setProperty(platform::ui::kCtrlIdProperty, kRadioIds[i]);
    radio->setGeometry(units.toPixels(QRect(7, 7 + 13 * i, 76, 10)));
    radio->installEventFilter(this);
    group_->addButton(radio, i);
  }
  line_ = new QFrame(this);
  line_->setProperty(platform::ui::kCtrlIdProperty, kLine);
  line_->setFrameShape(QFrame::HLine);
  line_->setFrameShadow(QFrame::Sunken);
  line_->setGeometry(units.toPixels(QRect(7, 47, 76, 1)));
  list_ = new QListWidget(this);
  list_->setProperty(platform::ui::kCtrlIdProperty, kList);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setGeometry(units.toPixels(QRect(7, 52, 76, 146)));
  list_->installEventFilter(this);

  // idClicked fires for clicks and not for setChecked, so setChoice can move the selection without
  // a report to the manager.
  connect(group_, &QButtonGroup::idClicked, this, [this](int) { onRadioClicked(); });
  connect(list_, &QListWidget::itemChanged, this, &CategoryDisplayDialog::onItemChanged);
  showChoice();
}

QRadioButton* CategoryDisplayDialog::radio(int choice) const {
  return static_cast<QRadioButton*>(group_->button(choice));
}

void CategoryDisplayDialog::setChoice(int choice) {
  choice_ = choice;
  showChoice();
}

void CategoryDisplayDialog::showChoice() {
  if (QAbstractButton* button = group_->button(choice_)) button->setChecked(true);
  list_->setEnabled(choice_ == 1);
}

void CategoryDisplayDialog::SetMapDoc(MapDoc* document) {
  document_ = document;
  refill();
}

void CategoryDisplayDialog::refill() {
  // Setting an item's flags and check state after it has joined the list emits itemChanged.
  // Without this guard, a refill would run onItemChanged, switch to choice 1 and report a change
  // nobody made.
  filling_ = true;
  list_->clear();
  CategoryList* categories = document_ ? document_->GetCategoryList() : nullptr;
  if (categories) {
    // The cast is unchecked, so the document's list must be a CategoryListImpl, the type that
    // CategoryList::Create makes.
    auto* impl = static_cast<CategoryListImpl*>(categories);
    const int count = impl->GetCount();
    for (int i = 0; i < count; ++i) {
      std::string name;
      const int flag = impl->GetItem(i, name);
      auto* item = new QListWidgetItem(platform::ui::fromCp932(name), list_);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(flag ? Qt::Checked : Qt::Unchecked);
    }
  }
  filling_ = false;
}

void CategoryDisplayDialog::EnableChoices(int flags) {
  // A bit test: 8 or 12 enables the radio buttons, 4 disables them. The list keeps its own state.
  for (QAbstractButton* button : group_->buttons()) button->setEnabled((flags & kChangedFlags) != 0);
}

void CategoryDisplayDialog::onRadioClicked() {
  // The group has already switched when this runs, so choice_ still holds the previous id.
  // Clicking the selected button again yields the same id and reports nothing.
  const int old = choice_;
  choice_ = group_->checkedId();
  if (choice_ != old) manager_.OnCategoryDialogChanged(kChangedFlags);
  list_->setEnabled(choice_ == 1);
}

void CategoryDisplayDialog::onItemChanged(QListWidgetItem* item) {
  if (filling_) return;
  const int old = choice_;
  // setChoice does not notify, which lets the single call at the end cover both a new choice and a
  // new flag.
  if (choice_ != 1) setChoice(1);
  bool flagChanged = false;
  CategoryList* categories = document_ ? document_->GetCategoryList() : nullptr;
  if (categories) {
    // The item whose box changed, which a click need not have selected first.
    auto* impl = static_cast<CategoryListImpl*>(categories);
    const int index = list_->row(item);
    std::string name;
    const int checked = item->checkState() == Qt::Checked ? 1 : 0;
    // itemChanged also comes for changes other than the check state, so the flag is compared
    // first. Both sides are reduced to zero or nonzero: a stored flag of 5 with a ticked box
    // counts as equal and is not overwritten with 1.
    if (index >= 0 && index < impl->GetCount() && (impl->GetItem(index, name) != 0) != (checked != 0)) {
      impl->SetItemFlag(index, checked);
      flagChanged = true;
    }
  }
  if (choice_ != old || flagChanged) manager_.OnCategoryDialogChanged(kChangedFlags);
}

void CategoryDisplayDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  QRect r = list_->geometry();
  // QRect's right and bottom name the last pixel inside, hence the - 1. At 100 by 200 pixels they
  // become 97 and 189, leaving 2 pixels free on the right and 10 below.
  r.setRight(width() - 1 - 2);
  r.setBottom(height() - 1 - 10);
  list_->setGeometry(r);
  line_->setGeometry(r.left(), line_->y(), r.width(), line_->height());
}

void CategoryDisplayDialog::followModalState(const QEvent* event) {
  // Disabling the whole panel leaves each child's own setting alone, so after unblocking the list
  // is again enabled only if it was before.
  if (event->type() == QEvent::WindowBlocked) setEnabled(false);
  if (event->type() == QEvent::WindowUnblocked) setEnabled(true);
}

void CategoryDisplayDialog::showEvent(QShowEvent* event) {
  // The window it sits in learns when a modal dialog blocks it; placed anew, it listens there.
  if (QWidget* top = window(); top != this) {
    top->removeEventFilter(this);
    top->installEventFilter(this);
  }
  QWidget::showEvent(event);
}

bool CategoryDisplayDialog::event(QEvent* event) {
  // Covers the panel when it is itself the top-level window, where showEvent installs no filter.
  followModalState(event);
  return QWidget::event(event);
}

bool CategoryDisplayDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && watched != this) {
    followModalState(event);
    return QWidget::eventFilter(watched, event);
  }
  // Function keys are not used here: like every unused key they go on to the parents, up to the
  // main window, where help and the accelerators live.
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool isRadio = qobject_cast<QRadioButton*>(watched) != nullptr;
  if (key->key() == Qt::Key_Backtab && isRadio) {
    // Qt reports Shift+Tab as Key_Backtab. The key is consumed even without a parent, so Qt's own
    // focus chain does not run.
    if (QWidget* parent = parentWidget()) parent->setFocus(Qt::BacktabFocusReason);
    return true;
  }
  // Radio button 1 is left out on purpose of this test: Tab there falls through to Qt's normal
  // handling, as its choice is the one that enables the list.
  if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) &&
      (watched == list_ || watched == radio(0) || watched == radio(2))) {
    // Out of the dialog: to the window that follows its parent among the parent's siblings.
    QWidget* parent = parentWidget();
    QWidget* outer = parent ? parent->parentWidget() : nullptr;
    if (outer) {
      const QObjectList& siblings = outer->children();
      // If the parent is not found, indexOf gives -1, i starts at 0 and the loop ends at once. The
      // search does not wrap round: with no visible widget after the parent, focus stays put and
      // the key is still consumed.
      for (qsizetype i = siblings.indexOf(parent) + 1; i > 0 && i < siblings.size(); ++i) {
        if (auto* next = qobject_cast<QWidget*>(siblings[i]); next && next->isVisible()) {
          next->setFocus(Qt::TabFocusReason);
          break;
        }
      }
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Returning without the base call leaves the event accepted, so these keys do not travel on to the
// parent; other keys take the default route.
void CategoryDisplayDialog::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape do nothing here.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
    return;
  QWidget::keyPressEvent(event);
}

}  // namespace preference
