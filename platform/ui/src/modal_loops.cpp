#include "platform/ui/modal_loops.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

#include "modal_loop_depth.h"

namespace platform::ui {

// External linkage on purpose, as the message box hooks: every library that links this one
// statically must count the same loops.
namespace detail {

struct ModalLoops {
  int depth = 0;
  std::vector<QPointer<QObject>> waiting;
};

PLATFORM_UI_EXPORT ModalLoops& modalLoops() {
  static ModalLoops loops;
  return loops;
}

}  // namespace detail

ModalLoopScope::ModalLoopScope() { ++detail::modalLoops().depth; }

ModalLoopScope::~ModalLoopScope() {
  detail::ModalLoops& loops = detail::modalLoops();
  if (--loops.depth > 0) return;
  // The outermost loop has ended, but its caller may still be in the code of a window that went
  // meanwhile: a deferred deletion posted from here runs only once that caller has returned to the
  // loop that called it.
  std::vector<QPointer<QObject>> waiting = std::exchange(loops.waiting, {});
  for (const QPointer<QObject>& object : waiting) {
    if (object) object->deleteLater();
  }
}

QAction* execMenu(QMenu& menu, const QPoint& at) {
  const ModalLoopScope loop;
  return menu.exec(at);
}

int modalLoopDepth() { return detail::modalLoops().depth; }

void deleteWhenLoopsEnd(QObject* object) {
  if (!object) return;
  detail::ModalLoops& loops = detail::modalLoops();
  if (loops.depth > 0) {
    loops.waiting.emplace_back(object);
  } else {
    object->deleteLater();
  }
}

void withdrawAndDeleteWhenLoopsEnd(QWidget* window) {
  if (!window) return;
  window->hide();
  window->setParent(nullptr);
  deleteWhenLoopsEnd(window);
}

}  // namespace platform::ui
