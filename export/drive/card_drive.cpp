/*
 * Each answer is worked out afresh from the platform's drive table and, where the medium matters,
 * from the current file system; no state is kept here between calls. A letter is first turned into
 * its root folder, and files are then reached through that root. Exceptions from the file system
 * calls are caught and become the answer for a drive that cannot be used, so a card pulled out
 * midway reads as absent.
 */
#include "card_drive.h"

#include <cctype>
#include <exception>
#include <limits>
#include <string>

#include "platform/file_system.h"
#include "platform/system_error.h"

namespace convoya {

namespace {

// Empty for a non-letter, an unmapped letter or a drive without a root folder. The cast matters
// because isalpha is undefined for negative char values.
std::optional<std::filesystem::path> driveRoot(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return std::nullopt;
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(letter);
  if (!drive || drive->root.empty()) return std::nullopt;
  return drive->root;
}

// A file in the drive's root, its name matched in any case as on a FAT card.
std::optional<std::filesystem::path> rootFile(char letter, const char* name) {
  try {
    return platform::resolveWindowsPath(std::string(1, letter) + ":\\" + name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool IsDriveAccessible(char letter) {
  const std::optional<std::filesystem::path> root = driveRoot(letter);
  if (!root) return false;
  try {
    return platform::currentFileSystem()->status(*root).kind == platform::EntryKind::kFolder;
  } catch (const std::exception&) {
    return false;  // a removed medium
  }
}

std::uint32_t GetFreeSpaceKB(char letter) {
  // One query: a drive that is not accessible fails it.
  const std::optional<std::filesystem::path> root = driveRoot(letter);
  // 0 can mean a full card or a failed query; FreeSpaceKBOf keeps the two apart.
  return root ? FreeSpaceKBOf(*root).value_or(0) : 0;
}

std::optional<std::uint32_t> FreeSpaceKBOf(const std::filesystem::path& folder) {
  try {
    // To the nearer whole KB, half a KB upwards.
    const std::uint64_t kb = (platform::currentFileSystem()->space(folder).freeBytes + 512) >> 10;
    // Clamped before the cast: 4 TiB free is 4,294,967,296 KB, which a bare cast would wrap to 0.
    return kb > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(kb);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool HasCardMarker(char letter) {
  if (!driveRoot(letter)) return false;
  const std::optional<std::filesystem::path> marker = rootFile(letter, kCardMarkerFile);
  if (!marker) return false;
  try {
    // Any entry of that name counts, whatever its kind or content.
    return platform::currentFileSystem()->status(*marker).kind != platform::EntryKind::kMissing;
  } catch (const std::exception&) {
    return false;
  }
}

bool HoldsCard(char letter) {
  if (!IsDriveAccessible(letter)) return false;
  return DriveKindOf(letter) != platform::DriveKind::Removable || HasCardMarker(letter);
}

bool CanHoldCard(char letter) {
  const std::optional<platform::DriveKind> kind = DriveKindOf(letter);
  return !kind || *kind == platform::DriveKind::Removable || *kind == platform::DriveKind::Fixed;
}

int TestCardWriteProtected(char letter) {
  if (!HasCardMarker(letter)) return 0;  // only recognised cards are tested
  const std::optional<std::filesystem::path> probe = rootFile(letter, kWriteTestFile);
  if (!probe) return 0;
  const std::shared_ptr<platform::FileSystem> files = platform::currentFileSystem();
  try {
    files->openForWrite(*probe)->close();
  } catch (const platform::SystemError& error) {
    // Only a write-protection error gives 1; any other failure, such as a full card, falls through
    // to 0.
    if (platform::isWriteProtectionError(error.errorNumber())) return 1;
  } catch (const std::exception&) {
  }
  // Tried even after a failed open, which may have left the file behind; a failure here does not
  // change the answer.
  try {
    files->remove(*probe);
  } catch (const std::exception&) {
  }
  return 0;
}

std::optional<platform::DriveKind> DriveKindOf(char letter) {
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(letter);
  if (!drive) return std::nullopt;
  return drive->kind;
}

std::uint32_t LogicalDrives() { return platform::currentDrives().letterMask(); }

char FindCardDriveLetter() {
  // S is bit 18 of the mask.
  if ((LogicalDrives() & (1u << ('S' - 'A'))) && CanHoldCard('S')) return 'S';
  // 0 matches no letter, so no drive is left out.
  return DriveWithACard(0);
}

char DriveWithACard(char besides) {
  const std::uint32_t drives = LogicalDrives();
  for (int i = 0; i < 26; ++i) {
    const char letter = char('A' + i);
    // The cheap table tests come first, so only mapped drives that can hold a card have their root
    // read.
    if (letter != besides && (drives & (1u << i)) && CanHoldCard(letter) && HasCardMarker(letter))
      return letter;
  }
  return 0;
}

}  // namespace convoya
