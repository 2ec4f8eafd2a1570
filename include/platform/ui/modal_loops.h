#pragma once
// The program's own modal loops on the user-interface thread (a dialog run modally, a message box,
// a wait that serves events), and the freeing of windows that may have code on the stack under
// one of them.
//
// Events go on being handled inside such a loop, and one of them may close what started the loop:
// the map disc taken out while the export's progress dialog runs closes the map, and with it the
// export bar whose button handler waits in that dialog. When the loop returns, that handler goes on
// with its window. So a window that goes while loops run is cut off from the program at once but
// freed only once the last loop has ended and control is back in the main loop.

#include "platform/ui/platform_ui_export.h"

class QAction;
class QMenu;
class QObject;
class QPoint;
class QWidget;

namespace platform::ui {

// Marks a modal loop (or a wait that serves events) for as long as it lives. runModal() and
// messageBox() hold one around their loops; any other loop of the program's holds one too.
class PLATFORM_UI_EXPORT ModalLoopScope {
 public:
  ModalLoopScope();
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// Runs the menu's own loop at `at` (global coordinates) as one of the program's modal loops, and
// returns the chosen action (null when the menu was closed without a choice). Every pop-up menu
// that waits for its choice runs through here.
PLATFORM_UI_EXPORT QAction* execMenu(QMenu& menu, const QPoint& at);

// Frees `object` once no modal loop runs: at the main loop's next turn when none runs now, else
// at its first turn after the outermost loop has ended. The caller hides it and cuts it off from
// everything that could still reach it first; freeing a parent frees it too.
PLATFORM_UI_EXPORT void deleteWhenLoopsEnd(QObject* object);

// A window that goes while a loop of its own may still be on the stack: it is hidden and leaves
// its parent now, and is freed once no modal loop runs (deleteWhenLoopsEnd). The caller has cut
// it off from the rest of the program first.
PLATFORM_UI_EXPORT void withdrawAndDeleteWhenLoopsEnd(QWidget* window);

}  // namespace platform::ui
