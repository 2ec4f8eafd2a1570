#pragma once
// Where the converter's parameter files live: the folder "param" in the running program's install
// folder (beside the program in a build tree), or the folder named by ORLIQUE_PARAM_DIR (tests,
// development trees).

#include <string>

namespace tilewright {

inline constexpr const char* kParamDirVariable = "ORLIQUE_PARAM_DIR";

// The path of a parameter file. Blanks, tabs, full-width blanks and double quotes around the
// name are dropped; a drive path ("C:\...") or an absolute host path is returned as it is; any
// other name (a leading backslash included) is taken relative to the parameter folder, its
// backslashes becoming slashes. The folder is worked out on every call. When the program's
// own path cannot be read the trimmed name is returned.
std::string ParamFilePath(const std::string& name);

// The parameter folder, without a trailing slash; empty when the program's path is unknown.
std::string ParamFolder();

}  // namespace tilewright
