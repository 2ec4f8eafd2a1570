/*
 * Turns the arguments into one settings record in a single pass, so a later command flag replaces
 * an earlier one: "-p" followed by "/pt" gives PrintTo.
 */
#include "command_line.h"

#include <QString>

namespace orlique {

CommandLineInfoEx parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLineInfoEx info;
  for (const auto& argument : arguments) {
    if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) {
      // The first non-flag argument wins and later ones are dropped; an empty string leaves the
      // name open for the next.
      if (info.fileName.empty()) info.fileName = argument;
      continue;
    }
    const std::string flag = argument.substr(1);
    // The unfolded spelling stays in use beside this one: "-DDE" matches no comparison and is
    // ignored.
    const QString folded = QString::fromStdString(flag).toLower();
    if (flag == "pt") {
      info.command = StartCommand::PrintTo;
    } else if (flag == "p") {
      info.command = StartCommand::Print;
    } else if (flag == "dde") {
      info.oleUserControl = false;
      info.command = StartCommand::Dde;
    } else if (folded == "unregister" || folded == "unregserver") {
      info.command = StartCommand::Unregister;
    } else if (folded == "register" || folded == "regserver") {
      info.command = StartCommand::Register;
    } else if (folded == "embedding") {
      info.oleUserControl = false;
      info.runEmbedded = true;
    } else if (folded == "automation") {
      info.oleUserControl = false;
      info.runAutomated = true;
    }
    // "Nosplash", "NoAutoEnable" and anything else: accepted, no effect.
  }
  return info;
}

}  // namespace orlique
