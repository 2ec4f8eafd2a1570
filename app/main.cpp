// The Orlique program.
#include <QApplication>
#include <string>
#include <vector>

#include "application/guarded_application.h"
#include "application/library_services.h"
#include "application/orlique_app.h"
#include "platform/ui/application.h"
#include "resources/program_icon.h"

int main(int argc, char** argv) {
  orlique::GuardedApplication application(argc, argv);
  QApplication::setApplicationName("Orlique");
  QApplication::setApplicationDisplayName("Orlique");
  // The desktop entry the install puts in place, and its icon for the windows.
  QGuiApplication::setDesktopFileName("orlique");
  QApplication::setWindowIcon(orlique::programIcon());
  platform::ui::installFontSubstitutes();
  platform::ui::installQtTranslation();

  orlique::StartupOptions options;
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  orlique::LibraryServices libraries;
  orlique::OrliqueApp app(libraries, std::move(options));
  if (!app.InitInstance()) return app.ExitInstance();
  QApplication::exec();
  return app.ExitInstance();
}
