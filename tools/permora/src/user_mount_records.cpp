#include "user_mount_records.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace permora {
namespace {

enum class Read { kRead, kAbsent, kFailed };

// A record is absent only when there is no such file; any other failure leaves the question open.
Read readLines(const char* path, std::vector<std::string>& lines) {
  std::FILE* file = std::fopen(path, "re");
  if (!file) return errno == ENOENT ? Read::kAbsent : Read::kFailed;
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t got;
  while ((got = ::getline(&line, &capacity, file)) >= 0)
    lines.emplace_back(line, static_cast<std::size_t>(got) - (got > 0 && line[got - 1] == '\n'));
  const bool failed = std::ferror(file) != 0;
  std::free(line);
  std::fclose(file);
  return failed ? Read::kFailed : Read::kRead;
}

std::string normalFolder(const std::string& path) {
  std::string folder = std::filesystem::path(path).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The option of a comma-separated list that lets users mount, or records that a user did.
std::string userOptionIn(const std::string& options) {
  std::istringstream list(options);
  for (std::string option; std::getline(list, option, ',');) {
    if (option == "user" || option == "users" || option == "owner" || option == "group" ||
        option.starts_with("user="))
      return option;
  }
  return {};
}

// fstab: device, mount point, type, options..., blank-separated, "#" starting a comment.
std::string fromFstab(const std::vector<std::string>& lines, const platform::MountInfoEntry&,
                      const std::string& mountPoint) {
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string device, folder, type, options;
    if (!(fields >> device >> folder >> type >> options) || device.starts_with('#')) continue;
    if (normalFolder(platform::unescapeMountField(folder)) != mountPoint) continue;
    if (std::string option = userOptionIn(options); !option.empty()) return option;
  }
  return {};
}

// utab: one mount a line, as blank-separated KEY=value fields (ID, SRC, TARGET, ROOT, OPTS...).
std::string fromUtab(const std::vector<std::string>& lines, const platform::MountInfoEntry& mount,
                     const std::string& mountPoint) {
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    bool ours = false;
    std::string options;
    for (std::string field; fields >> field;) {
      const std::string_view view = field;
      if (view.starts_with("ID=")) ours = ours || field.substr(3) == std::to_string(mount.id);
      if (view.starts_with("TARGET="))
        ours = ours || normalFolder(platform::unescapeMountField(field.substr(7))) == mountPoint;
      if (view.starts_with("OPTS=")) options = platform::unescapeMountField(field.substr(5));
    }
    if (!ours) continue;
    if (std::string option = userOptionIn(options); !option.empty()) return option;
  }
  return {};
}

}  // namespace

UserMountRecord userMountRecord(const platform::MountInfoEntry& mount, std::string& option) {
  using Finder =
      std::string (*)(const std::vector<std::string>&, const platform::MountInfoEntry&, const std::string&);
  const std::pair<const char*, Finder> records[] = {{"/etc/fstab", fromFstab}, {"/run/mount/utab", fromUtab}};
  const std::string mountPoint = normalFolder(mount.mountPoint);
  bool unreadable = false;
  for (const auto& [file, find] : records) {
    std::vector<std::string> lines;
    const Read read = readLines(file, lines);
    unreadable = unreadable || read == Read::kFailed;
    if (read != Read::kRead) continue;
    option = find(lines, mount, mountPoint);
    if (!option.empty()) return UserMountRecord::kFound;
  }
  return unreadable ? UserMountRecord::kUnreadable : UserMountRecord::kNone;
}

}  // namespace permora
