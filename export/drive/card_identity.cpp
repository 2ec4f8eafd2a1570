#include "card_identity.h"

#include <sys/stat.h>

#include <cctype>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "card_drive.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"

namespace convoya {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMarkerBytesCompared = 4096;

// The name udev gives the file system holding `folder` under /dev/disk/by-uuid: the link whose
// block device is the one the folder lies on.
std::string volumeIdOf(const fs::path& folder) {
  struct stat onDisk {};
  if (::stat(folder.c_str(), &onDisk) != 0) return {};
  std::error_code ec;
  for (const fs::directory_entry& link : fs::directory_iterator("/dev/disk/by-uuid", ec)) {
    struct stat device {};
    if (::stat(link.path().c_str(), &device) == 0 && S_ISBLK(device.st_mode) &&
        device.st_rdev == onDisk.st_dev)
      return link.path().filename().string();
  }
  return {};
}

std::mutex lookupMutex;
VolumeIdLookup volumeIdLookup;

std::string volumeIdOfCard(const fs::path& folder) {
  VolumeIdLookup lookup;
  {
    std::lock_guard lock(lookupMutex);
    lookup = volumeIdLookup;
  }
  return lookup ? lookup(folder) : volumeIdOf(folder);
}

// The marker's bytes; empty when the card has no marker. Throws when the card cannot be read.
std::string markerBytes(char letter) {
  const fs::path marker = platform::resolveWindowsPath(std::string(1, letter) + ":\\" + kCardMarkerFile);
  const std::shared_ptr<platform::FileSystem> files = platform::currentFileSystem();
  if (files->status(marker).kind != platform::EntryKind::kFile) return {};
  std::unique_ptr<platform::ReadableFile> file = files->openForRead(marker);
  std::string bytes(kMarkerBytesCompared, '\0');
  bytes.resize(file->read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace

std::optional<CardIdentity> IdentifyCard(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return std::nullopt;
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(letter);
  if (!drive || drive->root.empty() || !IsDriveAccessible(letter)) return std::nullopt;
  try {
    CardIdentity card;
    card.marker = markerBytes(letter);
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(drive->root, ec);
    card.mountFolder = (ec ? drive->root : folder).string();
    card.volumeId = volumeIdOfCard(drive->root);
    return card;
  } catch (const std::exception&) {
    return std::nullopt;  // a card that cannot be read is no card known
  }
}

bool IsSameCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen) {
  return card && seen && !card->volumeId.empty() && *card == *seen;
}

void SetVolumeIdLookup(VolumeIdLookup lookup) {
  std::lock_guard lock(lookupMutex);
  volumeIdLookup = std::move(lookup);
}

}  // namespace convoya
