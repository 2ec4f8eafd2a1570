#include "platform/ui/application.h"

#include <QApplication>
#include <QFont>
#include <QString>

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

QApplication& ensureApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "orlique";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  installFontSubstitutes();
  return *app;
}

}  // namespace platform::ui
