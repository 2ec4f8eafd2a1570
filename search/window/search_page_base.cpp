/*
 * Gives the search pages their shared status reporting and key handling. Key events reach
 * handleKey by two ways, the event filter that watchControls puts on the child controls and the
 * page's own key handlers. There function keys are passed to the main window, Ctrl+Tab goes to the
 * parent, and Tab at either end of the page moves the focus out; other keys keep their normal
 * course.
 */
#include "window/search_page_base.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QThread>
#include <QTreeView>

#include "search/terrava_srch.h"

namespace search {

namespace {

constexpr char kMainWindowName[] = "Orlique2";

bool isFunctionKey(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F12; }

// isVisibleTo asks whether the widget would show once its window does, so the answer also holds
// while the window is hidden.
bool isTabStop(const QWidget* w) {
  return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

}  // namespace

int listHeightFor(const QAbstractItemView& list, int rows) {
  // With a frame of 1 and a font height of 12, four rows need 2 + 4 * 16 = 66 pixels before the
  // header and scroll bar are added.
  int height = 2 * list.frameWidth() + rows * (list.fontMetrics().height() + 4);
  if (auto* tree = qobject_cast<const QTreeView*>(&list); tree && !tree->isHeaderHidden())
    height += tree->header()->sizeHint().height();
  // Room is kept even while the bar is not showing, so that it covers no row when it appears.
  if (list.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    height += list.horizontalScrollBar()->sizeHint().height();
  return height;
}

QWidget* programMainWindow() {
  if (MapPresenter* presenter = mapPresenter())
    if (QWidget* main = presenter->mainWindow()) return main;
  // Qt allows widgets to be touched only on the application's thread, so a call from another
  // thread ends here with null.
  if (!qApp || QThread::currentThread() != qApp->thread()) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == kMainWindowName) return top;
  return nullptr;
}

QWidget* findMainWindow(const QWidget* near) {
  if (QWidget* main = programMainWindow()) return main;
  return near ? near->window() : nullptr;
}

bool forwardFunctionKey(QWidget* main, const QKeyEvent& key) {
  if (!isFunctionKey(key.key())) return false;
  // postEvent takes ownership of the new event. Without a main window nothing is posted, yet the
  // key still counts as handled.
  if (main) QCoreApplication::postEvent(main, new QKeyEvent(key.type(), key.key(), key.modifiers()));
  return true;
}

SearchPageBase::SearchPageBase(QWidget* parent) : MessageTarget<QWidget>(parent) {}

void SearchPageBase::SetStatusText(const QString& text) {
  statusText_ = text;
  // The message carries the address of the caller's string, which is good only during this call. A
  // disabled page just keeps its text.
  if (isEnabled() && parentWidget())
    platform::ui::sendMessage(parentWidget(), UM_SET_SEARCH_STATUS,
                              reinterpret_cast<platform::ui::WPARAM>(&text));
}

QWidget* SearchPageBase::mainWindow() {
  if (!mainWindow_) mainWindow_ = findMainWindow(this);
  return mainWindow_;
}

void SearchPageBase::watchControls() {
  // The search covers all descendants, so a list's viewport and header are watched too; controls
  // made later are not.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

QWidget* SearchPageBase::firstTabStop() const {
  // The focus chain is a ring through the whole window, so the walk ends on coming back to the
  // page and skips widgets outside it.
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
    if (isAncestorOf(w) && isTabStop(w)) return w;
  return nullptr;
}

QWidget* SearchPageBase::lastTabStop() const {
  QWidget* last = nullptr;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
    if (isAncestorOf(w) && isTabStop(w)) last = w;
  return last;
}

bool SearchPageBase::handleKey(QWidget* target, QKeyEvent* key) {
  // A function key goes to the main window, where help and the accelerators live, once: it is
  // not also left to climb there through the parents.
  if (forwardFunctionKey(mainWindow(), *key)) return true;
  // Only function keys are handled on release as well; the Tab rules act on the press alone.
  if (key->type() != QEvent::KeyPress) return false;
  const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
  if (!tab) return false;
  if (key->modifiers() & Qt::ControlModifier) {
    if (parentWidget())
      QCoreApplication::postEvent(parentWidget(),
                                  new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers()));
    return true;
  }
  // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier.
  const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
  if (backwards && target == firstTabStop()) {
    if (parentWidget()) parentWidget()->setFocus(Qt::BacktabFocusReason);
    return true;
  }
  if (!backwards && target == lastTabStop()) {
    // Out of the search window: to the window that follows the search window's parent.
    QWidget* window = parentWidget();
    QWidget* holder = window ? window->parentWidget() : nullptr;
    QWidget* outer = holder ? holder->parentWidget() : nullptr;
    if (outer) {
      const QObjectList& siblings = outer->children();
      // Starts behind the holder in its parent's child list and passes over children that are
      // hidden or are no widgets. If none is left, the holder gets the focus.
      for (qsizetype i = siblings.indexOf(holder) + 1; i > 0 && i < siblings.size(); ++i) {
        if (auto* next = qobject_cast<QWidget*>(siblings[i]); next && next->isVisible()) {
          next->setFocus(Qt::TabFocusReason);
          return true;
        }
      }
    }
    if (holder) holder->setFocus(Qt::TabFocusReason);
    return true;
  }
  // Tab between the inner stops is left to Qt's own focus order.
  return false;
}

bool SearchPageBase::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    if (auto* w = qobject_cast<QWidget*>(watched); w && handleKey(w, static_cast<QKeyEvent*>(event)))
      return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SearchPageBase::keyPressEvent(QKeyEvent* event) {
  // The page is never one of its own tab stops, so here only function keys and Ctrl+Tab take
  // effect.
  if (handleKey(this, event)) return;
  QWidget::keyPressEvent(event);
}

void SearchPageBase::keyReleaseEvent(QKeyEvent* event) {
  if (handleKey(this, event)) return;
  QWidget::keyReleaseEvent(event);
}

}  // namespace search
