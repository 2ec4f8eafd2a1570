// Permora: gives everyone full access to the folder named on its command line.
#include <QApplication>
#include <QString>
#include <cstdlib>
#include <iostream>

#include "command_line.h"
#include "grant_access.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace {

constexpr char kNoFolder[] = "フォルダが指定されていません";
constexpr int kFailed = -1;

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether a window can be shown at all. A platform named outright (offscreen, a frame buffer...)
// is trusted; otherwise the X or Wayland display must be named.
bool displayNamed() { return isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

// Without a window the message goes where a terminal or a script sees it.
int printNoFolder() {
  std::cout << kNoFolder << "\n";
  std::cout.flush();
  return kFailed;
}

// A named display that cannot be reached (a stale DISPLAY over ssh) ends Qt's start with a fatal
// message and an abort; the program fails the way it fails without a display instead.
QtMessageHandler qtHandler = nullptr;
void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) return qtHandler(type, context, message);
  qtHandler(QtWarningMsg, context, message);
  std::_Exit(printNoFolder() & 0xFF);
}

int showNoFolder(int argc, char** argv) {
  if (!displayNamed()) return printNoFolder();
  qtHandler = qInstallMessageHandler(endWithoutDisplay);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);
  platform::ui::installFontSubstitutes();
  platform::ui::messageBox(nullptr, QString::fromUtf8(kNoFolder), QString(), platform::ui::MB_ICONWARNING);
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = permora::folderFromArguments(argc, argv);
  if (folder.empty()) return showNoFolder(argc, argv);
  const bool granted = permora::GrantEveryoneAccess(folder, permora::kFullAccess, std::cout);
  std::cout.flush();
  return granted ? 0 : kFailed;
}
