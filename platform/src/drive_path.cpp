/*
 * Splits drive paths into components and matches names without regard to ASCII case.
 * parseDrivePath() works on the text alone, while findEntry() asks the file system about a single
 * folder, so callers walk a path one component at a time.
 */
#include "drive_path.h"

#include <cctype>
#include <cerrno>

#include "platform/system_error.h"
#include "platform/text.h"

namespace platform {

// Both slashes separate: "C:\a\.\b/..\c" gives 'C' with {"a", "c"}. There is no current folder, so
// "C:a" means the same as "C:\a".
DrivePath parseDrivePath(std::string_view windowsPath) {
  if (windowsPath.size() < 2 || windowsPath[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(windowsPath[0])))
    throw SystemError(EINVAL, "resolve " + std::string(windowsPath) + ": not a drive path");
  DrivePath path;
  path.letter = windowsPath[0];
  std::string_view rest = windowsPath.substr(2);
  while (!rest.empty()) {
    const auto end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    // At the last part end is npos, and end + 1 would wrap to 0 and repeat the same text forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (path.components.empty())
        throw SystemError(EINVAL, "resolve " + std::string(windowsPath) + ": leaves the drive");
      path.components.pop_back();
      continue;
    }
    if (part.find('\0') != std::string_view::npos)
      throw SystemError(EINVAL, "resolve " + std::string(windowsPath) + ": NUL in path");
    path.components.emplace_back(part);
  }
  return path;
}

std::optional<EntryMatch> findEntry(const FileSystem& fileSystem, const std::filesystem::path& folder,
                                    const std::string& name) {
  if (const EntryStatus exact = fileSystem.status(folder / name); exact.kind != EntryKind::kMissing)
    return EntryMatch{name, exact.kind};
  std::vector<FolderEntry> entries;
  try {
    entries = fileSystem.list(folder);
  } catch (const SystemError& error) {
    // A missing folder simply holds no match. Other errors go on to the caller, so that a failing
    // medium is not taken for a missing file.
    if (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR) return std::nullopt;
    throw;
  }
  std::optional<EntryMatch> best;
  for (FolderEntry& entry : entries) {
    if (compareNoCaseAscii(entry.name, name) == 0 && (!best || entry.name < best->name))
      best = EntryMatch{std::move(entry.name), entry.kind};
  }
  return best;
}

}  // namespace platform
