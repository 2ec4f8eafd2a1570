// "X:\A\B" paths of the Windows program, resolved against the drive table. File names are
// host (UTF-8) names; only ASCII letters fold, as FAT's short and long names do for them.

#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/drive_table.h"
#include "platform/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y && (x >= 0x80 || y >= 0x80 || std::tolower(x) != std::tolower(y))) return false;
  }
  return true;
}

// Splits the part after "X:" into components, folding "." and ".." lexically. A ".." above the
// root would leave the drive, which Windows never does: it is refused.
std::vector<std::string> components(std::string_view windowsPath, std::string_view rest) {
  std::vector<std::string> parts;
  while (!rest.empty()) {
    const auto end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty())
        throw SystemError(EINVAL, "resolve " + std::string(windowsPath) + ": leaves the drive");
      parts.pop_back();
      continue;
    }
    if (part.find('\0') != std::string_view::npos)
      throw SystemError(EINVAL, "resolve " + std::string(windowsPath) + ": NUL in path");
    parts.emplace_back(part);
  }
  return parts;
}

// The existing entry of `folder` named `name` in any ASCII case: an exact match wins, otherwise
// the first in byte order so that the answer does not depend on directory order.
std::optional<std::string> findEntry(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return name;
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (equalsIgnoringAsciiCase(entry, name) && (!best || entry < *best)) best = std::move(entry);
  }
  return best;
}

}  // namespace

std::filesystem::path resolveWindowsPath(std::string_view windowsPath) {
  if (windowsPath.size() < 2 || windowsPath[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(windowsPath[0])))
    throw SystemError(EINVAL, "resolve " + std::string(windowsPath) + ": not a drive path");
  const auto drive = currentDrives().find(windowsPath[0]);
  if (!drive || drive->root.empty())
    throw SystemError(ENODEV, "resolve " + std::string(windowsPath) + ": no folder for the drive");

  fs::path resolved = drive->root;
  bool existing = true;
  for (const auto& part : components(windowsPath, windowsPath.substr(2))) {
    if (existing) {
      if (auto match = findEntry(resolved, part)) {
        resolved /= *match;
        continue;
      }
      existing = false;
    }
    resolved /= part;
  }
  return resolved;
}

}  // namespace platform
