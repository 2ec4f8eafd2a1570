#include "platform/mount_info.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform {

std::string unescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<MountInfoEntry> readMountInfo(const std::filesystem::path& file) {
  std::vector<MountInfoEntry> entries;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    // The separator follows the six fixed fields and the optional ones.
    if (parts.size() < 6) continue;
    const auto dash = std::find(parts.begin() + 6, parts.end(), "-");
    if (dash == parts.end() || parts.end() - dash < 3) continue;
    MountInfoEntry entry;
    try {
      entry.id = std::stoull(parts[0]);
    } catch (const std::exception&) {
      continue;
    }
    entry.deviceNumber = parts[2];
    entry.fsRoot = unescapeMountField(parts[3]);
    entry.mountPoint = unescapeMountField(parts[4]);
    entry.mountOptions = parts[5];
    entry.fsType = dash[1];
    entry.source = unescapeMountField(dash[2]);
    if (parts.end() - dash > 3) entry.superOptions = unescapeMountField(dash[3]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool findMount(std::uint64_t id, MountInfoEntry& found) {
  std::vector<MountInfoEntry> mounts = readMountInfo("/proc/thread-self/mountinfo");
  if (mounts.empty()) mounts = readMountInfo("/proc/self/mountinfo");
  for (MountInfoEntry& mount : mounts)
    if (mount.id == id) {
      found = std::move(mount);
      return true;
    }
  return false;
}

}  // namespace platform
