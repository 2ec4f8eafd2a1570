// The Orlique program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "application/command_line.h"
#include "application/guarded_application.h"
#include "application/library_services.h"
#include "application/orlique_app.h"
#include "platform/program_signals.h"
#include "platform/termination_signals_first.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/application.h"
#include "resources/program_icon.h"

namespace {

// Without a window the program can show nothing: the script or terminal that started it hears why,
// on standard error, and the exit code tells it, where Qt alone would abort.
int reportNoDisplay() {
  std::fputs("Orlique: 画面に接続できないため起動できません。\n", stderr);
  std::fflush(stderr);
  return EXIT_FAILURE;
}

// Registering and unregistering show nothing: they are carried out from a shell or an install
// script without a desktop too.
bool onlyRegistration(int argc, char** argv) {
  const orlique::CommandLineInfoEx command = orlique::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  return command.command == orlique::StartCommand::Register || command.command == orlique::StartCommand::Unregister;
}

}  // namespace

int main(int argc, char** argv) {
  // A termination signal reaches only a thread that waits for nothing else.
  platform::takeTerminationSignalsOnAThreadOfTheirOwn();
  // Once its window closes the program ends within seconds, whatever a card does.
  platform::boundTheEnd();
  if (!platform::ui::displayNamed()) {
    if (!onlyRegistration(argc, argv)) return reportNoDisplay();
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  std::optional<orlique::GuardedApplication> application;
  {
    const platform::ui::DisplayFailureGuard guard(reportNoDisplay);
    application.emplace(argc, argv);
  }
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
  // A look at a card stuck in the kernel may have been left behind: the program ends without it.
  return platform::leaveMain(app.ExitInstance());
}
