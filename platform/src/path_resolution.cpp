// Drive paths ("X:\A\B"), resolved against the drive table, or under the held folder for the card
// the calling thread's run holds. File names are host (UTF-8) names; only ASCII letters fold, as
// FAT's short and long names do for them.

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "drive_path.h"
#include "give_up_file_system.h"
#include "held_card.h"
#include "platform/card_call_check.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace platform {

std::filesystem::path resolveWindowsPath(std::string_view windowsPath) {
  const DrivePath path = parseDrivePath(windowsPath);
  std::filesystem::path resolved;
  // Each name is matched by listing its folder: a look told to give up lists no more of the card.
  std::shared_ptr<FileSystem> files = cardCallsNoted(givingUpWhenTold(hostFileSystem()));
  if (std::optional<std::filesystem::path> held = heldFolderOf(path.letter)) {
    // The calling thread's run holds the card: its names are matched on that card.
    resolved = std::move(*held);
    files = heldToCard(std::move(files), currentCardHold());
  } else {
    const auto drive = currentDrives().find(path.letter);
    if (!drive || drive->root.empty())
      throw SystemError(ENODEV, "resolve " + std::string(windowsPath) + ": no folder for the drive");
    resolved = drive->root;
  }

  const FileSystem& host = *files;
  bool existing = true;
  for (const std::string& part : path.components) {
    if (existing) {
      std::optional<EntryMatch> match;
      try {
        match = findEntry(host, resolved, part);
      } catch (const SystemError&) {
        // An unreadable folder hides its entries: the rest is taken as written.
      }
      if (match) {
        resolved /= match->name;
        continue;
      }
      existing = false;
    }
    resolved /= part;
  }
  return resolved;
}

}  // namespace platform
