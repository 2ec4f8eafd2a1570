#pragma once
// The user's input and close as the window system hands them to the program: queued with the user's
// input (QWindowSystemInterface), handled once the window's thread takes its events, and held back
// where Qt holds back user input (a loop that excludes it, a window a modal dialog blocks). A test
// that means a user's close sends it this way, never as a direct call or a timer's close, which no
// such loop would hold back. A target that uses it links Qt6::GuiPrivate.

#include <qpa/qwindowsysteminterface.h>

#include <QPointF>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// The window manager's close of `widget`'s window (its close box, Alt+F4, a logout), as the window
// system reports it.
inline void closeAsTheWindowSystemDoes(QWidget& widget) {
  if (QWindow* window = widget.window()->windowHandle()) QWindowSystemInterface::handleCloseEvent(window);
}

// A left click in the middle of `widget`, as the window system reports the press and the release.
inline void clickAsTheWindowSystemDoes(QWidget& widget) {
  QWidget* top = widget.window();
  QWindow* window = top->windowHandle();
  if (!window) return;
  const QPointF at(widget.mapTo(top, widget.rect().center()));
  const QPointF global(widget.mapToGlobal(widget.rect().center()));
  QWindowSystemInterface::handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton,
                                           QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton,
                                           QEvent::MouseButtonRelease);
}

}  // namespace testsupport
