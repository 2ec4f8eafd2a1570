#pragma once
// The kernel's table of mounts as a mount namespace sees it (/proc/<pid>/mountinfo), read exactly as
// the kernel writes it: one mount a line, its fields apart by single blanks, and in the fields that
// name things the blank, tab, newline and backslash written as \ooo (octal). Every other character
// of a name stands as it is, a vertical tab, a form feed or a carriage return too, so a line is
// never split on them: a mount point may hold anything its owner can put in a folder's name.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_export.h"

namespace platform {

struct MountInfoEntry {
  std::uint64_t id = 0;
  // The mount it is mounted on: the one its mount point lies in, or the one it covers when it was
  // mounted on top of another at the same place.
  std::uint64_t parentId = 0;
  // Which folder of which file system is mounted: the device number ("major:minor") and the folder
  // inside it. A bind mount shows the same pair at another mount point.
  std::string deviceNumber;
  std::string fsRoot;
  std::string mountPoint;
  // The mount's own options (rw, nosuid, nodev...), which differ between bind mounts of one file
  // system, and the options of the file system itself, which all its mounts share. Both as the
  // kernel writes them, options apart by commas: an escaped comma inside an option's value stays
  // escaped, so that no value can make up an option of its own.
  std::string mountOptions;
  std::string fsType;
  std::string source;
  std::string superOptions;
};

// A field of /etc/fstab or of mount(8)'s records, with its escapes (\ooo, octal) undone; a backslash
// that starts no escape stays as it is.
PLATFORM_EXPORT std::string unescapeMountField(const std::string& field);

// One line of a mountinfo file, without its line end: the id, the parent's id, the device number,
// the root, the mount point and the mount's options; optional fields ("shared:1") up to a lone
// "-"; then the file system's type, the source and the super options, and nothing more. The
// root, the mount point, the type and the source come with their escapes undone. False when the
// line is not such a line: a field missing or one too many, a number that is none, a mount point
// that is not absolute, a bare tab, or a backslash that starts no escape of a byte.
PLATFORM_EXPORT bool parseMountInfoLine(std::string_view line, MountInfoEntry& entry);

struct MountTable {
  bool read = false;                    // false: the file could not be read
  std::vector<MountInfoEntry> entries;  // in the file's order
  // Lines that do not read as the kernel writes them: the mounts they stand for cannot be told.
  std::vector<std::string> unreadLines;
};

PLATFORM_EXPORT MountTable readMountTable(const std::filesystem::path& file);

enum class MountLookup {
  kFound,
  kNotListed,  // the table was read whole and lists no such mount (a mount detached since)
  kUnknown,    // the table could not be read, or a line it could not read may be the mount's
};

// The mount with id `id` (statx's stx_mnt_id) in `table`.
PLATFORM_EXPORT MountLookup lookUpMount(const MountTable& table, std::uint64_t id, MountInfoEntry& found);

// The same in the table of the calling thread's mount namespace.
PLATFORM_EXPORT MountLookup lookUpMount(std::uint64_t id, MountInfoEntry& found);

// Whether that table lists the mount with id `id` in a line it could read.
PLATFORM_EXPORT bool findMount(std::uint64_t id, MountInfoEntry& found);

}  // namespace platform
