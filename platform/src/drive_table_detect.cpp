// Auto-detection of drive letters from the mount table, for hosts without ORLIQUE_DRIVES.

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/drive_table.h"
#include "platform/mount_info.h"
#include "reachable_mounts.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The line with every byte that could move a terminal's cursor or break the line written out.
std::string writtenOut(const std::string& line) {
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

// A line of the mount table that does not read as the kernel writes it stands for a mount that
// cannot be told: it gets no letter, and the user is told on standard error, once for each such
// line however often the table is read again (at each change of mounts and every few seconds).
void reportUnreadLines(const fs::path& file, const std::vector<std::string>& lines) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  const std::lock_guard lock(mutex);
  for (const std::string& line : lines) {
    if (!reported.insert(line).second) continue;
    std::fprintf(
        stderr,
        "%s: a line of %s does not read as the kernel writes it; its mount gets no drive letter: %s\n",
        program_invocation_short_name, file.c_str(), writtenOut(line).c_str());
  }
}

std::string readFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// /sys/block lists whole disks; a partition appears as a folder inside its disk's folder.
bool isOnRemovableMedia(const fs::path& sysBlock, const std::string& source) {
  if (source.empty() || source.front() != '/') return false;
  const std::string name = fs::path(source).filename().string();
  if (name.empty()) return false;
  std::error_code ec;
  if (fs::exists(sysBlock / name / "removable", ec))
    return readFirstLine(sysBlock / name / "removable") == "1";
  for (const auto& disk : fs::directory_iterator(sysBlock, ec)) {
    if (fs::is_directory(disk.path() / name, ec)) return readFirstLine(disk.path() / "removable") == "1";
  }
  return false;
}

// File systems of local disks. FAT and exFAT on removable media are where cards appear.
bool isDiskFileSystem(const std::string& type) {
  static const std::set<std::string> types = {"ext2",  "ext3",    "ext4",     "btrfs", "xfs",      "f2fs",
                                              "jfs",   "nilfs2",  "bcachefs", "zfs",   "reiserfs", "ntfs",
                                              "ntfs3", "fuseblk", "hfsplus",  "vfat",  "exfat",    "msdos"};
  return types.count(type) > 0;
}

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool effectiveUserMayWrite(const fs::path& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

// $HOME as the shell gives it, else the password database's entry for the user.
fs::path userHomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

// Without a trailing separator, so that the home folder compares equal to its mount point.
fs::path normalFolder(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool isCdromDeviceName(const std::string& name) {
  return name.size() > 2 && name.rfind("sr", 0) == 0 && std::all_of(name.begin() + 2, name.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c));
         });
}

// Orders /dev/sr2 before /dev/sr10.
bool naturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& text) {
    std::size_t digits = text.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
    const std::string number = text.substr(digits).substr(0, 18);
    return std::make_tuple(text.substr(0, digits), number.empty() ? 0ULL : std::stoull(number), text);
  };
  return split(a) < split(b);
}

}  // namespace

DriveTable DriveTable::detect() { return detect(DriveDetectionSources{}); }

DriveTable DriveTable::detect(const DriveDetectionSources& sources) {
  std::vector<DriveInfo> cdroms, fixeds, remotes, removables;
  std::set<std::string> seenDevices;
  const auto mayWrite = sources.mayWrite ? sources.mayWrite : effectiveUserMayWrite;

  // There is always a fixed drive: the card drive dialog lists removable and fixed
  // drives, and a machine without a card reader must still offer a choice.
  std::optional<DriveInfo> home;
  if (const fs::path folder = normalFolder(sources.home.empty() ? userHomeFolder() : sources.home);
      !folder.empty() && isFolder(folder)) {
    home = DriveInfo{'C', DriveKind::Fixed, folder, {}};
  }

  // One folder of a local disk is one drive, however often it is mounted: a second letter for it
  // would be a second card drive or disk that is none. (Network file systems do not tell their
  // folders apart this way.)
  std::set<std::pair<std::string, std::string>> seenFolders;
  MountTable table = readMountTable(sources.mountInfo);
  reportUnreadLines(sources.mountInfo, table.unreadLines);
  // A mount another one hides, or one in a folder another hides, is still in the table, but no
  // path leads to it.
  for (const auto& mount : reachableMounts(std::move(table.entries))) {
    const bool disc = mount.fsType == "iso9660" || mount.fsType == "udf";
    const bool local = isDiskFileSystem(mount.fsType) || disc;
    if (local && !seenFolders.insert({mount.deviceNumber, mount.fsRoot}).second) continue;
    const bool wholeFileSystem = mount.fsRoot == "/";
    DriveInfo drive;
    drive.root = mount.mountPoint;
    // A disc or card is its file system's root: a folder of it bound elsewhere is no disc or card.
    if (disc) {
      if (!wholeFileSystem) continue;
      drive.kind = DriveKind::CdRom;
      if (!mount.source.empty() && mount.source.front() == '/') {
        if (!seenDevices.insert(mount.source).second) continue;  // same disc mounted twice
        drive.device = mount.source;
      }
      cdroms.push_back(drive);
    } else if (isDiskFileSystem(mount.fsType) && isOnRemovableMedia(sources.sysBlock, mount.source)) {
      if (!wholeFileSystem || !seenDevices.insert(mount.source).second) continue;
      drive.kind = DriveKind::Removable;
      drive.device = mount.source;
      removables.push_back(drive);
    } else if (isDiskFileSystem(mount.fsType)) {
      // A disk the user may not write is of no use to a program that writes to its drives; a
      // file mounted over a file (as containers do) is no drive.
      drive.root = normalFolder(drive.root);
      if (home && drive.root == home->root) continue;
      if (!isFolder(drive.root) || !mayWrite(drive.root)) continue;
      drive.kind = DriveKind::Fixed;
      fixeds.push_back(drive);
    } else if (mount.fsType == "nfs" || mount.fsType == "nfs4" || mount.fsType == "cifs" ||
               mount.fsType == "smb3" || mount.fsType == "fuse.sshfs") {
      drive.kind = DriveKind::Remote;
      remotes.push_back(drive);
    }
  }

  // A CD/DVD drive keeps its letter with or without a disc, so that a disc code stays valid.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sources.devices, ec)) {
    const std::string name = entry.path().filename().string();
    if (!isCdromDeviceName(name) || entry.is_directory(ec)) continue;
    if (!seenDevices.insert(entry.path().string()).second) continue;  // mounted, listed already
    DriveInfo drive;
    drive.kind = DriveKind::CdRom;
    drive.device = entry.path();
    cdroms.push_back(drive);
  }

  // Letters must not move when a card comes and goes: CD/DVD drives first (always present),
  // then local disks, then network shares, then removable cards; each group sorted by device or
  // mount point.
  const auto byDeviceThenRoot = [](const DriveInfo& a, const DriveInfo& b) {
    if (a.device != b.device) return naturalLess(a.device.string(), b.device.string());
    return a.root < b.root;
  };
  std::sort(cdroms.begin(), cdroms.end(), byDeviceThenRoot);
  std::sort(fixeds.begin(), fixeds.end(), byDeviceThenRoot);
  std::sort(remotes.begin(), remotes.end(), byDeviceThenRoot);
  std::sort(removables.begin(), removables.end(), byDeviceThenRoot);

  std::vector<DriveInfo> drives;
  if (home) drives.push_back(*home);
  char letter = 'D';
  for (auto* group : {&cdroms, &fixeds, &remotes, &removables}) {
    for (auto& drive : *group) {
      if (letter > 'Z') break;
      drive.letter = letter++;
      drives.push_back(std::move(drive));
    }
  }
  return DriveTable(std::move(drives));
}

}  // namespace platform
