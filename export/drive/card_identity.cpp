#include "card_identity.h"

#include <fcntl.h>

#include <cctype>
#include <exception>
#include <filesystem>

#include "card_contents.h"
#include "card_drive.h"
#include "platform/drive_table.h"
#include "platform/file_descriptor.h"
#include "platform/volume_serial.h"

namespace convoya {

std::optional<CardIdentity> IdentifyCardAt(int root) {
  if (root < 0) return std::nullopt;
  try {
    CardIdentity card;
    card.serial = platform::volumeSerialOf(root);
    // A card with a serial is that card whatever it holds now; its contents are never read.
    if (card.serial.empty()) card.contents = CardContentsDigest(root);
    return card;
  } catch (const std::exception&) {
    return std::nullopt;  // a card that cannot be read is no card known
  }
}

std::optional<CardIdentity> IdentifyCard(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter)) || !IsDriveAccessible(letter)) return std::nullopt;
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(letter);
  if (!drive || drive->root.empty()) return std::nullopt;
  const platform::FileDescriptor root(::open(drive->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return IdentifyCardAt(root.get());
}

bool IsSameCard(const std::optional<CardIdentity>& card, const std::optional<CardIdentity>& seen) {
  return card && seen && *card == *seen;
}

}  // namespace convoya
