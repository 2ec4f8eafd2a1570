/*
 * Joins argv[1] onward with blanks into one path, empty without any arguments.
 */
#include "command_line.h"

namespace permora {

std::string folderFromArguments(int argc, const char* const* argv) {
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) folder += ' ';
    folder += argv[i];
  }
  return folder;
}

}  // namespace permora
