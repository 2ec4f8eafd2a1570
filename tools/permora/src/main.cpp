// Permora: gives everyone full access to the folder named on its command line.
#include <QApplication>
#include <QString>
#include <iostream>

#include "command_line.h"
#include "grant_access.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

int main(int argc, char** argv) {
  const std::string folder = permora::folderFromArguments(argc, argv);
  if (folder.empty()) {
    QApplication app(argc, argv);
    platform::ui::installFontSubstitutes();
    platform::ui::messageBox(nullptr, QStringLiteral("フォルダが指定されていません"), QString(),
                             platform::ui::MB_ICONWARNING);
    return -1;
  }
  const bool granted = permora::GrantEveryoneAccess(folder, permora::kFullAccess, std::cout);
  std::cout.flush();
  return granted ? 0 : -1;
}
