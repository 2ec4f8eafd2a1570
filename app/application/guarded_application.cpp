/*
 * Turns an exception that left an event handler into a log line and, while an application object
 * exists, a message box. The log is written first, on whichever thread failed; the box is shown
 * only on the application's thread, directly or through its event queue. The flag that keeps it to
 * one box is therefore used by one thread and needs no lock.
 */
#include "application/guarded_application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <string>

#include "platform/ui/message_box.h"
#include "search/terrava_srch_exception.h"
#include "terrava/terrava_exception.h"
#include "tilewright/tilewright.h"

namespace orlique {

namespace {

// What the exception says of itself, for the log and the box.
QString describe(std::exception_ptr error) {
  // Rethrowing brings back the type behind the pointer, so that the handlers below can choose by
  // it; the pointer must hold an exception.
  try {
    std::rethrow_exception(error);
  } catch (const TerravaSrchException& e) {
    return QStringLiteral("TerravaSrchException %1 %2")
        .arg(e.code)
        .arg(QString::fromLatin1(e.where ? e.where : ""));
  } catch (const KDF2MapManagerException& e) {
    return QStringLiteral("KDF2MapManagerException %1").arg(e.code());
  } catch (const std::exception& e) {
    // TerravaException and the platform's SystemError among them.
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

bool& reporting() {
  static bool flag = false;
  return flag;
}

void showBox(const QString& description) {
  if (reporting()) return;  // the box is up: this one is in the log
  reporting() = true;
  platform::ui::appMessageBox(
      QStringLiteral("予期しないエラーが発生しました。操作は中止されました。\n\n%1").arg(description),
      platform::ui::MB_OK | platform::ui::MB_ICONERROR);
  reporting() = false;
}

}  // namespace

void reportEventException(QObject* receiver, QEvent* event, std::exception_ptr error) {
  const QString description = describe(error);
  qCritical("Orlique: an exception left the handler of event %d at %s: %s", event ? int(event->type()) : -1,
            receiver ? receiver->metaObject()->className() : "(none)", qUtf8Printable(description));
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) {
    showBox(description);
  } else {
    // The text is copied into the lambda, which may run after this function has returned.
    QMetaObject::invokeMethod(
        app, [description] { showBox(description); }, Qt::QueuedConnection);
  }
}

}  // namespace orlique
