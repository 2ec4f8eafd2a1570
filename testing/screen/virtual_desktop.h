#pragma once
// A desktop of the test's own, as a user has one: an X server that draws into memory (Xvfb) with a
// window manager (openbox) on it. The test's application is made there, on Qt's X11 platform, and
// the test compares what the screen shows with what its windows paint.
//
// The screen is read from the root window, which is what the monitor shows. Reading a window's
// part of it through another window does not give the screen: the server gives the covered parts
// of a window as black. `xwd -root` does that for a dialog that lies wholly inside the program's
// main window (same visual, same colour map) and shows such a dialog black though the screen
// shows it painted.

#include <string>

class QWidget;

namespace testsupport {

// Starts the desktop once for the process and makes the application on it. Empty when the
// application runs there; otherwise why it cannot (a program not installed, the application made
// on another platform before), for the test to skip with.
std::string useVirtualDesktop();

// Waits up to `timeoutMs` (longer under the brakes) until the screen shows at `window`'s place what
// the window paints (QWidget::grab). Empty when it does; otherwise what the screen shows instead.
std::string screenDifference(QWidget& window, int timeoutMs = 10'000);

}  // namespace testsupport
