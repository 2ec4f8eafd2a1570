/*
 * Finds the logind session of this process and passes its lock and unlock signals to the main
 * frame. The constructor does all the setup, and each step that fails ends it with watching_ still
 * false.
 */
#include "session_watcher.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

#include "../frame/frame_messages.h"
#include "../frame/main_frame.h"

namespace orlique {
namespace {

constexpr char kLogin[] = "org.freedesktop.login1";

}  // namespace

SessionWatcher::SessionWatcher(MainFrame& frame) : frame_(frame) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  QDBusInterface manager(kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
  if (!manager.isValid()) return;
  // The call below blocks the constructor, for at most these 2000 milliseconds.
  manager.setTimeout(2000);
  const QDBusReply<QDBusObjectPath> session = manager.call("GetSessionByPID", quint32(::getpid()));
  if (!session.isValid()) return;
  const QString path = session.value().path();
  const QString interface = "org.freedesktop.login1.Session";
  // True only when both signals are connected; a failed Lock leaves Unlock untried.
  watching_ = bus.connect(kLogin, path, interface, "Lock", this, SLOT(onLock())) &&
              bus.connect(kLogin, path, interface, "Unlock", this, SLOT(onUnlock()));
}

void SessionWatcher::onLock() { frame_.onSessionChange(WTS_SESSION_LOCK); }
void SessionWatcher::onUnlock() { frame_.onSessionChange(WTS_SESSION_UNLOCK); }

}  // namespace orlique
