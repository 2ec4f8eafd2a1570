#pragma once
// Another program on the session bus: gdbus calls on the program's automation service, made
// while this process goes on serving them (the tests run inside a session bus of their own,
// dbus-run-session).

#include <QApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <ostream>

#include "testing/support/event_wait.h"

// A failed comparison of gdbus's answers shows them as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace apptest {

// How long gdbus waits for the program's answer: an answer that opens a map reads its disc first,
// on a machine that may be busy; it grows with the test build's brakes like every wait's limit.
inline constexpr std::chrono::seconds kAnswerLimit{60};

// Calls `method` on the object at `path` and returns what gdbus prints (its answer or its error)
// once it has ended.
inline QString gdbus(const QString& path, const QString& method, const QStringList& arguments = {}) {
  const auto answerLimit = std::chrono::duration_cast<std::chrono::seconds>(testsupport::underTheBrakes(kAnswerLimit));
  QProcess process;
  process.start("gdbus", QStringList{"call", "--session", "--timeout", QString::number(answerLimit.count()),
                                     "--dest", "Orlique.Application", "--object-path", path, "--method", method} +
                             arguments);
  if (!process.waitForStarted(testsupport::underTheBrakes(30'000))) return "gdbus did not start";
  // The answer comes from this process's own event loop, so it runs while gdbus waits. gdbus ends
  // with the answer, or with its error once its own limit has passed.
  if (!testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; },
                            kAnswerLimit + std::chrono::seconds(30))) {
    process.kill();
    process.waitForFinished();
    return "gdbus did not end";
  }
  return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

inline QString gdbusGet(const QString& path, const QString& interface, const QString& property) {
  return gdbus(path, "org.freedesktop.DBus.Properties.Get", {interface, property});
}

inline QString gdbusSet(const QString& path, const QString& interface, const QString& property,
                        const QString& value) {
  return gdbus(path, "org.freedesktop.DBus.Properties.Set", {interface, property, value});
}

}  // namespace apptest
