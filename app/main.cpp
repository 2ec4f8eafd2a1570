// The Orlique program.
#include <QApplication>
#include <string>
#include <vector>

#include "application/library_services.h"
#include "application/orlique_app.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Orlique");
  QApplication::setApplicationDisplayName("Orlique");
  platform::ui::installFontSubstitutes();

  orlique::StartupOptions options;
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  orlique::LibraryServices libraries;
  orlique::OrliqueApp app(libraries, std::move(options));
  if (!app.InitInstance()) return app.ExitInstance();
  QApplication::exec();
  return app.ExitInstance();
}
