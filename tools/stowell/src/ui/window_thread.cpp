/*
 * Runs a callable on the application's thread: directly when already there, since blocking on a
 * queued call to itself would deadlock.
 */
#include "window_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace stowell::ui {

void onTheWindowThread(const std::function<void()>& show) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    show();
    return;
  }
  // Blocking keeps `show`, captured by reference, alive until the queued call has run.
  QMetaObject::invokeMethod(app, [&show] { show(); }, Qt::BlockingQueuedConnection);
}

}  // namespace stowell::ui
