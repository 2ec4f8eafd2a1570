/*
 * Supplies the process's QApplication with Japanese font and text support, and lets a program
 * choose its exit code when Qt reports a fatal error. ensureApplication creates the application on
 * first need and then registers the font substitutes, while Qt's translation is loaded by a
 * separate call. DisplayFailureGuard shares two file-level variables with the message handler it
 * installs.
 */
#include "platform/ui/application.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

namespace platform::ui {

void installFontSubstitutes() {
  struct Alias {
    const char* windowsName;
    const char* ipaName;
  };
  // Proportional faces map to the proportional IPA faces, fixed-pitch ones to the fixed ones.
  static const Alias aliases[] = {
      {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"}, {"MS UI Gothic", "IPAPGothic"},
      {"ＭＳ ゴシック", "IPAGothic"},    {"MS Gothic", "IPAGothic"},   {"ＭＳ Ｐ明朝", "IPAPMincho"},
      {"MS PMincho", "IPAPMincho"},      {"ＭＳ 明朝", "IPAMincho"},   {"MS 明朝", "IPAMincho"},
      {"MS Mincho", "IPAMincho"},
  };
  for (const Alias& alias : aliases) {
    QString name = QString::fromUtf8(alias.windowsName);
    QString target = QString::fromUtf8(alias.ipaName);
    if (!QFont::substitutes(name).contains(target)) QFont::insertSubstitution(name, target);
  }
}

bool installQtTranslation() {
  // Held for the life of the process, as the application holds on to it.
  static QTranslator* translator = nullptr;
  if (translator) return true;
  auto* loaded = new QTranslator;
  // The load runs first, so only a translator that has loaded is offered to the application.
  // Either failure leaves the static null, and a later call tries again.
  if (!loaded->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(loaded)) {
    delete loaded;
    return false;
  }
  translator = loaded;
  return true;
}

namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

int (*displayFailure)() = nullptr;
QtMessageHandler qtHandler = nullptr;

void endOnFatalMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg || !displayFailure) return qtHandler(type, context, message);
  // Qt's own words (which display could not be reached) stay, as a warning before ours.
  qtHandler(QtWarningMsg, context, message);
  std::fflush(stdout);
  // _Exit runs no destructors or atexit handlers and need not flush stdio, hence the flush above.
  // The mask keeps the low eight bits, so a result of 256 becomes 0.
  std::_Exit(displayFailure() & 0xFF);
}

}  // namespace

bool displayNamed() { return isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

DisplayFailureGuard::DisplayFailureGuard(int (*fail)()) {
  displayFailure = fail;
  qtHandler = qInstallMessageHandler(endOnFatalMessage);
}

DisplayFailureGuard::~DisplayFailureGuard() {
  qInstallMessageHandler(qtHandler);
  displayFailure = nullptr;
}

QApplication& ensureApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  // QApplication keeps references to argc and argv, so both must last as long as it does.
  static int argc = 1;
  static char name[] = "orlique";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  installFontSubstitutes();
  return *app;
}

}  // namespace platform::ui
