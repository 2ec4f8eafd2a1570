#include "platform/program_folders.h"

#include <system_error>

namespace platform {

std::filesystem::path programFolder() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : program.parent_path();
}

std::filesystem::path installFolderOf(const std::filesystem::path& programFolder) {
  // ORLIQUE_INSTALL_DATA_FROM_BIN: the install's data folder as seen from its program folder
  // ("../share/orlique"), set by the build from the install layout.
  const std::filesystem::path installed = (programFolder / ORLIQUE_INSTALL_DATA_FROM_BIN).lexically_normal();
  std::error_code ec;
  return std::filesystem::is_directory(installed, ec) ? installed : programFolder;
}

std::filesystem::path programInstallFolder() {
  const std::filesystem::path program = programFolder();
  if (!program.empty()) return installFolderOf(program);
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

}  // namespace platform
