/*
 * Hands out suspend locks, from a replaceable source if one is set, otherwise by asking logind
 * over the system bus; each failure there yields an empty lock instead of an error.
 */
#include "suspend_lock.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <mutex>

namespace convoya {

namespace {

std::mutex sourceMutex;
SuspendLockSource source;

SuspendLock logindInhibitor() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return nullptr;
  QDBusInterface login("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       bus);
  if (!login.isValid()) return nullptr;
  // Milliseconds: the Inhibit call below blocks its caller for two seconds at most.
  login.setTimeout(2000);
  const QDBusReply<QDBusUnixFileDescriptor> reply =
      login.call("Inhibit", QStringLiteral("sleep"), QStringLiteral("Orlique"),
                 QString::fromUtf8("Cardelに書き込んでいます"), QStringLiteral("block"));
  if (!reply.isValid() || !reply.value().isValid()) return nullptr;
  // The lock lasts while the descriptor is open; the object closes its copy when it goes.
  return std::make_shared<QDBusUnixFileDescriptor>(reply.value());
}

}  // namespace

SuspendLock acquireSuspendLock() {
  SuspendLockSource current;
  {
    // Only the copy is made under the mutex, so a source may itself call setSuspendLockSource()
    // without deadlocking.
    std::lock_guard lock(sourceMutex);
    current = source;
  }
  return current ? current() : logindInhibitor();
}

// Affects later acquisitions only; locks already handed out stay held.
void setSuspendLockSource(SuspendLockSource replacement) {
  std::lock_guard lock(sourceMutex);
  source = std::move(replacement);
}

}  // namespace convoya
