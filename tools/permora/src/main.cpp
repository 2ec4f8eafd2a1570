// Permora: gives everyone full access to the folder named on its command line.
#include <QApplication>
#include <QString>
#include <iostream>
#include <optional>

#include "command_line.h"
#include "grant_access.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace {

constexpr char kNoFolder[] = "フォルダが指定されていません";
constexpr int kFailed = -1;

// Without a window the message goes where a terminal or a script sees it.
int printNoFolder() {
  std::cout << kNoFolder << "\n";
  std::cout.flush();
  return kFailed;
}

int showNoFolder(int argc, char** argv) {
  if (!platform::ui::displayNamed()) return printNoFolder();
  std::optional<QApplication> app;
  {
    // A named display that cannot be reached fails the way no display does.
    const platform::ui::DisplayFailureGuard guard(printNoFolder);
    app.emplace(argc, argv);
  }
  platform::ui::installFontSubstitutes();
  platform::ui::installQtTranslation();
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
