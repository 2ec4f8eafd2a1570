// Stowell: copies handheld applications and databases to the handheld's card.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assoc_table.h"
#include "card_drive.h"
#include "main_frame.h"
#include "platform/program_signals.h"
#include "platform/termination_signals_first.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/application.h"
#include "platform/ui/termination_signals.h"
#include "qt_prompter.h"
#include "stowell_view.h"

namespace {

// Without a window nothing can be asked or shown, so nothing is installed: the script or terminal
// that started the program hears why, on standard error, and the exit code tells it.
int reportNoDisplay() {
  std::fputs("Stowell: 画面に接続できないため起動できません。ファイルはインストールされていません。\n",
             stderr);
  std::fflush(stderr);
  return stowell::ui::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // A termination signal reaches only a thread that waits for nothing else.
  platform::takeTerminationSignalsOnAThreadOfTheirOwn();
  // Once its window closes the program ends within seconds, whatever a card does.
  platform::boundTheEnd();
  if (!platform::ui::displayNamed()) return reportNoDisplay();
  // The association table exists before the application object runs.
  stowell::CAssocTable& table = stowell::assocTable();
  std::optional<QApplication> app;
  {
    const platform::ui::DisplayFailureGuard guard(reportNoDisplay);
    app.emplace(argc, argv);
  }
  QApplication::setApplicationName(QStringLiteral("Stowell"));
  QApplication::setApplicationDisplayName(QStringLiteral("Stowell"));
  platform::ui::installFontSubstitutes();
  platform::ui::installQtTranslation();

  // Our shell has already split the command line into paths, quoted names kept whole. A path
  // relative to the folder the program starts in is made whole: the install list names a file by
  // what follows the last "/" of its path.
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(argv[i], ec);
    paths.push_back(ec ? std::string(argv[i]) : whole.string());
  }
  stowell::ui::QtPrompter prompter;
  stowell::CardDriveFinder drives(prompter);
  int code = 0;
  {
    stowell::ui::CMainFrame frame(table, drives, prompter, std::move(paths));
    // A logout, Ctrl+C or a kill ends the program as the close of its window does.
    const platform::ui::TerminationSignals endOnSignals([&frame] { frame.endBegins(); }, [&frame] { frame.close(); });
    frame.show();
    code = QApplication::exec();
    if (code == 0) code = frame.view().commandLineExitCode();
  }
  // The window's looks at the card have ended with it; one stuck in the kernel was left behind, and
  // the program ends without it.
  return platform::leaveMain(code);
}
