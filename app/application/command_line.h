#pragma once
// The program's command line: flags after "/" or "-" in the class library's style.

#include <string>
#include <vector>

namespace orlique {

enum class StartCommand { None = 0, Print = 2, PrintTo = 3, Dde = 4, Register = 5, Unregister = 6 };

struct CommandLineInfoEx {
  StartCommand command = StartCommand::None;
  bool runEmbedded = false;
  bool runAutomated = false;
  bool oleUserControl = true;
  std::string fileName;  // a parameter that is not a flag; it changes nothing
};

// "pt", "p" and "dde" are compared case-sensitively, the other flags without regard to case;
// unknown flags are ignored. `arguments` excludes the program name.
CommandLineInfoEx parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace orlique
