#pragma once
// The user's input and close as the window system hands them to the program: queued with the user's
// input (QWindowSystemInterface), handled once the window's thread takes its events, and held back
// where Qt holds back user input (a loop that excludes it, a window a modal dialog blocks). A test
// that means a user's close sends it this way, never as a direct call or a timer's close, which no
// such loop would hold back. A target that uses it links Qt6::GuiPrivate.

#include <qpa/qwindowsysteminterface.h>

#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// The window manager's close of `widget`'s window (its close box, Alt+F4, a logout), as the window
// system reports it.
inline void closeAsTheWindowSystemDoes(QWidget& widget) {
  if (QWindow* window = widget.window()->windowHandle()) QWindowSystemInterface::handleCloseEvent(window);
}

// A mouse button pressed or released (or the mouse moved, `changed` none) at `at` in `widget`, as
// the window system reports it; `held` are the buttons down after it.
inline void mouseAsTheWindowSystemDoes(QWidget& widget, QPoint at, QEvent::Type type, Qt::MouseButton changed,
                                       Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* top = widget.window();
  QWindow* window = top->windowHandle();
  if (!window) return;
  QWindowSystemInterface::handleMouseEvent(window, QPointF(widget.mapTo(top, at)),
                                           QPointF(widget.mapToGlobal(at)), held, changed, type, modifiers);
}

// A click of `button` at `at` in `widget` (its middle when none is given), as the window system
// reports the press and the release.
inline void clickAsTheWindowSystemDoes(QWidget& widget, QPoint at = QPoint(-1, -1),
                                       Qt::MouseButton button = Qt::LeftButton) {
  if (at == QPoint(-1, -1)) at = widget.rect().center();
  mouseAsTheWindowSystemDoes(widget, at, QEvent::MouseButtonPress, button, button);
  mouseAsTheWindowSystemDoes(widget, at, QEvent::MouseButtonRelease, button, Qt::NoButton);
}

// The wheel turned by `steps` notches (forward, away from the user, when positive) over `at` in
// `widget`.
inline void wheelAsTheWindowSystemDoes(QWidget& widget, QPoint at, int steps) {
  QWidget* top = widget.window();
  QWindow* window = top->windowHandle();
  if (!window) return;
  QWindowSystemInterface::handleWheelEvent(window, QPointF(widget.mapTo(top, at)),
                                           QPointF(widget.mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps));
}

// A key pressed or released in `widget`'s window, where its focus takes it.
inline void keyAsTheWindowSystemDoes(QWidget& widget, QEvent::Type type, int key,
                                     Qt::KeyboardModifiers modifiers = {}) {
  if (QWindow* window = widget.window()->windowHandle())
    QWindowSystemInterface::handleKeyEvent(window, type, key, modifiers);
}

}  // namespace testsupport
