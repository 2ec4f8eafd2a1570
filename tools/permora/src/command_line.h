#pragma once
// The program's whole command line is one folder path. Our shell has already split it into words,
// so the words are joined again with single blanks; no quotes are removed beyond the shell's own.

#include <string>

namespace permora {

std::string folderFromArguments(int argc, const char* const* argv);

}  // namespace permora
