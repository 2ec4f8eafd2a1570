#include "user_mount_records.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "mount_point_place.h"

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

// What a record tells of the mount.
struct Finding {
  UserMountRecord kind = UserMountRecord::kNone;
  std::string option, mountPoint;
};

// fstab: device, mount point, type, options..., apart by blanks or tabs, "#" starting a comment.
// A line names the mount where its mount point is the mount's, and else, as places are compared,
// where it could lead anywhere; the first that names it at all wins.
Finding fromFstab(const std::vector<std::string>& lines, const platform::MountInfoEntry&,
                  const std::string& mountPoint, MountPointReading reading) {
  Finding anywhere;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string device, folder, type, options;
    if (!(fields >> device >> folder >> type >> options) || device.starts_with('#')) continue;
    const std::string option = userOptionIn(options);
    if (option.empty()) continue;
    const std::string written = platform::unescapeMountField(folder);
    if (normalFolder(written) == mountPoint) return {UserMountRecord::kFound, option, {}};
    if (reading != MountPointReading::kAsPlaces) continue;
    const MountPointPlace place = placeOfMountPoint(written);
    if (place.kind == MountPointPlace::Kind::kPlace && place.place == mountPoint)
      return {UserMountRecord::kFound, option, {}};
    if (place.kind == MountPointPlace::Kind::kAnywhere && anywhere.kind == UserMountRecord::kNone)
      anywhere = {UserMountRecord::kFoundAnywhere, option, written};
  }
  return anywhere;
}

// utab: one mount a line, as blank-separated KEY=value fields (ID, SRC, TARGET, ROOT, OPTS...).
// mount(8) records the mount point it mounted at, its links followed.
Finding fromUtab(const std::vector<std::string>& lines, const platform::MountInfoEntry& mount,
                 const std::string& mountPoint, MountPointReading) {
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
    if (std::string option = userOptionIn(options); !option.empty())
      return {UserMountRecord::kFound, option, {}};
  }
  return {};
}

}  // namespace

UserMountRecord userMountRecord(const platform::MountInfoEntry& mount, MountPointReading reading,
                                std::string& option, std::string& mountPoint) {
  using Finder = Finding (*)(const std::vector<std::string>&, const platform::MountInfoEntry&,
                             const std::string&, MountPointReading);
  const std::pair<const char*, Finder> records[] = {{"/etc/fstab", fromFstab}, {"/run/mount/utab", fromUtab}};
  const std::string place = normalFolder(mount.mountPoint);
  bool unreadable = false;
  Finding anywhere;
  for (const auto& [file, find] : records) {
    std::vector<std::string> lines;
    const Read read = readLines(file, lines);
    unreadable = unreadable || read == Read::kFailed;
    if (read != Read::kRead) continue;
    Finding found = find(lines, mount, place, reading);
    if (found.kind == UserMountRecord::kFound) {
      option = found.option;
      return UserMountRecord::kFound;
    }
    if (found.kind == UserMountRecord::kFoundAnywhere && anywhere.kind == UserMountRecord::kNone)
      anywhere = std::move(found);
  }
  if (anywhere.kind != UserMountRecord::kNone) {
    option = anywhere.option;
    mountPoint = anywhere.mountPoint;
    return anywhere.kind;
  }
  return unreadable ? UserMountRecord::kUnreadable : UserMountRecord::kNone;
}

}  // namespace permora
