// The window's thread, as the test build's check of card calls knows it (platform/card_call_check.h):
// the application's thread, once the application is one with windows.

#include <QApplication>
#include <QThread>

#include "platform/card_call_check.h"

namespace platform::ui {
namespace {

bool onTheWindowThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

// Given as the library loads, before any window exists.
[[maybe_unused]] const bool given = (setWindowThreadTest(&onTheWindowThread), true);

}  // namespace
}  // namespace platform::ui
