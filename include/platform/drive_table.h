#pragma once
// Drive letters, by which the program names its map discs and cards. A letter maps to a kind, a
// root folder and/or a raw device.
//
// Source: ORLIQUE_DRIVES, e.g. "Q=cdrom:/path/disc.img;E=removable:/media/card;Z=remote:/mnt/maps"
// (a regular file on a cdrom letter is a raw disc image; a folder is a root; "root|device" gives
// both), which is the whole table; else auto-detection: the user's home folder is C: (fixed), so
// that there is always a fixed drive, then from /proc/self/mountinfo and /sys/block, from D: in a
// stable order, CD/DVD drives, local disks the user may write (fixed), network shares and
// removable media.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_export.h"

namespace platform {

enum class DriveKind { CdRom, Removable, Fixed, Remote };

// Where auto-detection looks; tests point these at fixture files.
struct PLATFORM_EXPORT DriveDetectionSources {
  std::filesystem::path mountInfo = "/proc/self/mountinfo";
  std::filesystem::path sysBlock = "/sys/block";  // <disk>/removable, <disk>/<partition>/
  std::filesystem::path devices = "/dev";         // sr0, sr1, ... (CD/DVD drives, mounted or not)
  // The user's home folder, drive C:; empty: $HOME, else the one the password database names.
  std::filesystem::path home;
  // Whether the user may write in a folder: a local disk gets a letter only then. Empty: asks
  // the system for the effective user.
  std::function<bool(const std::filesystem::path&)> mayWrite;
};

struct PLATFORM_EXPORT DriveInfo {
  char letter = 0;  // 'A'..'Z'
  DriveKind kind = DriveKind::Fixed;
  std::filesystem::path root;    // mounted folder; empty when the drive has no file system here
  std::filesystem::path device;  // raw device or image file; empty when none
};

class PLATFORM_EXPORT DriveTable {
 public:
  DriveTable() = default;
  explicit DriveTable(std::vector<DriveInfo> drives);

  // Parses the ORLIQUE_DRIVES syntax; throws std::invalid_argument on malformed text.
  static DriveTable parse(std::string_view text);
  // Auto-detection from mountinfo and /sys/block.
  static DriveTable detect();
  static DriveTable detect(const DriveDetectionSources& sources);
  // ORLIQUE_DRIVES when set, else detect().
  static DriveTable fromEnvironment();

  std::optional<DriveInfo> find(char letter) const;  // letter in either case
  const std::vector<DriveInfo>& drives() const { return drives_; }
  // Bit n set when letter 'A'+n exists (GetLogicalDrives).
  std::uint32_t letterMask() const;

  struct Place {
    char letter = 0;
    std::filesystem::path below;  // the path under the drive's root; empty for the root itself
  };
  // The drive whose root folder holds the host path, the innermost when roots nest (a card
  // mounted inside a fixed disk is the card's), or nothing when no root holds it.
  std::optional<Place> locate(const std::filesystem::path& hostPath) const;

 private:
  std::vector<DriveInfo> drives_;  // sorted by letter
};

// The process-wide table. Loaded from the environment on first use; thread-safe.
PLATFORM_EXPORT DriveTable currentDrives();
// Replaces the process-wide table (tests, device changes).
PLATFORM_EXPORT void setCurrentDrives(DriveTable table);
// Re-reads the environment / mount table.
PLATFORM_EXPORT void reloadDrives();
// Changes each time the process-wide table is replaced or re-read, so that code keeping paths
// resolved through the table knows when to resolve them again.
PLATFORM_EXPORT std::uint64_t currentDrivesGeneration();

// Resolves "X:\A\B" (or "X:/A/B") to a host path under the drive's root. Existing components
// are matched case-insensitively (FAT semantics); missing ones are appended as written. On a
// thread that runs under a card's hold (card_hold.h), a letter that leads to the held card, or
// the one it was held at, resolves under the held folder whatever the table says now.
// Throws SystemError(ENODEV) when the letter is not mapped or has no root folder, ENOMEDIUM when
// the run's letter held no card.
PLATFORM_EXPORT std::filesystem::path resolveWindowsPath(std::string_view windowsPath);

}  // namespace platform
