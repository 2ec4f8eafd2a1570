/*
 * While one of these objects lives, an event filter on the whole application swallows user input
 * bound for one window and its child widgets, and lets everything else through, close and paint
 * events included.
 */
#include "dialogs/window_input_hold.h"

#include <QCoreApplication>
#include <QEvent>

namespace convoya {

namespace {

bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      return true;
    default:
      return false;
  }
}

}  // namespace

WindowInputHold::WindowInputHold(QWidget* window) : window_(window) {
  QCoreApplication::instance()->installEventFilter(this);
}

WindowInputHold::~WindowInputHold() {
  // The application object may already be gone at exit, and its filter list with it.
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool WindowInputHold::eventFilter(QObject* receiver, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  // window() of a child widget is its top-level window, so buttons inside are held too, while a
  // dialog owned by the window is its own top level and keeps its input. A null or destroyed
  // window holds nothing.
  if (!window_ || !widget || widget->window() != window_) return false;
  // A key the window's shortcuts would take is claimed for the window, whose key press then goes
  // nowhere.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  return isUserInput(event->type());
}

}  // namespace convoya
