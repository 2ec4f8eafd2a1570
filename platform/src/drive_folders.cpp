/*
 * Turns drive paths into host paths and remembers the folders it matched or made, so that later
 * paths through them need no new lookup. The memory is a map from upper-case drive paths to host
 * folders. find(), prepareFile() and makeFolder() first let startOver() drop what an older drive
 * table gave, then go down from root(). find() creates nothing, while the other two make the
 * folders that are missing. A remembered folder is trusted until the table changes or forget() is
 * called.
 */
#include "platform/drive_folders.h"

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

#include "drive_path.h"
#include "held_card.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string driveKey(char letter) {
  return {static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), ':'};
}

// Appends "\" and the component with ASCII letters in upper case, as folders are remembered.
void appendKey(std::string& key, const std::string& part) {
  key += '\\';
  for (const char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : ch;
  }
}

// Key of the first count components: letter 'd' with {"Music", "a"} and count 1 gives "D:\MUSIC".
// find() builds its keys step by step with the same helpers, and the two must agree or folders
// would be remembered twice.
std::string keyOf(char letter, const std::vector<std::string>& parts, std::size_t count) {
  std::string key = driveKey(letter);
  for (std::size_t i = 0; i < count; ++i) appendKey(key, parts[i]);
  return key;
}

// A drive known by its device alone has no root and throws ENODEV too, just like an unknown
// letter.
fs::path tableFolder(char letter) {
  const auto drive = currentDrives().find(letter);
  if (!drive || drive->root.empty())
    throw SystemError(ENODEV, std::string("resolve ") + letter + ": no folder for the drive");
  return drive->root;
}

}  // namespace

// Clearing the map ends the life of its Folder entries, so this has to run before a reference to
// one is taken.
void DriveFolders::startOver() {
  const std::uint64_t generation = currentDrivesGeneration();
  if (generation == drivesGeneration_) return;
  folders_.clear();
  drivesGeneration_ = generation;
}

DriveFolders::Folder& DriveFolders::root(char letter) {
  std::string key = driveKey(letter);
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second;
  // The run's card, wherever the drive table says the letter leads now; it is open, and looked
  // at only at the run's syncs.
  if (std::optional<fs::path> held = heldFolderOf(letter))
    return folders_.emplace(std::move(key), Folder{std::move(*held), false, true}).first->second;
  fs::path host = tableFolder(letter);
  // Runs when the letter is not remembered yet; find() repeats the check for letters that are.
  if (currentFileSystem()->status(host).kind != EntryKind::kFolder)
    throw SystemError(ENOMEDIUM, "resolve " + key + ": the drive's folder " + host.string() + " is gone");
  return folders_.emplace(std::move(key), Folder{std::move(host), false}).first->second;
}

// Calls itself with one component fewer until it meets a remembered folder or the root, then
// matches or creates folders on the way back. For {"A", "B"} with nothing remembered, the root
// comes first, then A, then B.
DriveFolders::Folder& DriveFolders::makeFolders(char letter, const std::vector<std::string>& parts,
                                                std::size_t count) {
  if (count == 0) return root(letter);
  std::string key = keyOf(letter, parts, count);
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second;

  const Folder& parent = makeFolders(letter, parts, count - 1);
  const std::string& name = parts[count - 1];
  const std::shared_ptr<FileSystem> files = currentFileSystem();
  FileSystem& fileSystem = *files;
  Folder folder;
  // In a folder made here there was nothing to match, so the lookup is skipped and the name is
  // used as written.
  if (!parent.made) {
    if (const auto match = findEntry(fileSystem, parent.host, name);
        match && match->kind == EntryKind::kFolder) {
      folder.host = parent.host / match->name;
      return folders_.emplace(std::move(key), std::move(folder)).first->second;
    }
  }
  folder.host = parent.host / name;
  // Anything but a folder in the way fails here (EEXIST); a folder someone else just made is
  // taken as found.
  folder.made = fileSystem.createFolder(folder.host);
  // The new folder's entry in its parent reaches the medium with it, or a file synced into the
  // folder could still be lost with the folder when the card is pulled.
  if (folder.made) {
    // With a list set, the parent is only noted there and is not flushed by this call.
    if (deferredSyncs_)
      deferredSyncs_->push_back(parent.host);
    else
      fileSystem.flushFolder(parent.host);
  }
  return folders_.emplace(std::move(key), std::move(folder)).first->second;
}

// Answers for paths that do not exist as well. If the card has a folder "A" without a "b" in it,
// "D:\a\b\c.txt" gives A/b/c.txt under the drive's root.
fs::path DriveFolders::find(std::string_view drivePath) {
  const DrivePath path = parseDrivePath(drivePath);
  startOver();
  const Folder* folder = &root(path.letter);
  const std::shared_ptr<FileSystem> files = currentFileSystem();
  const FileSystem& fileSystem = *files;
  // Asked on each call, even for a remembered root, because the memory would go on answering after
  // the card is pulled.
  if (!folder->held && fileSystem.status(folder->host).kind != EntryKind::kFolder)
    throw SystemError(ENOMEDIUM, "resolve " + std::string(drivePath) + ": the drive's folder is gone");

  std::string key = driveKey(path.letter);
  const std::size_t count = path.components.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = path.components[i];
    appendKey(key, name);
    if (const auto found = folders_.find(key); found != folders_.end()) {
      folder = &found->second;
      continue;
    }
    const auto match = folder->made ? std::nullopt : findEntry(fileSystem, folder->host, name);
    if (match && match->kind == EntryKind::kFolder) {
      folder = &folders_.emplace(key, Folder{folder->host / match->name, false}).first->second;
      continue;
    }
    // A file, or nothing: the rest is taken as written.
    fs::path host = folder->host / (match ? match->name : name);
    for (std::size_t j = i + 1; j < count; ++j) host /= path.components[j];
    return host;
  }
  return folder->host;
}

// Makes the folders above the last component but not the file. An entry already there under
// another case lends its name, so creating "a.txt" where "A.TXT" exists leads to the existing one.
fs::path DriveFolders::prepareFile(std::string_view drivePath) {
  const DrivePath path = parseDrivePath(drivePath);
  // "D:\" and "D:\x\.." both end up without components, so there is no file to name.
  if (path.components.empty()) throw SystemError(EISDIR, "create " + std::string(drivePath));
  startOver();
  const Folder& folder = makeFolders(path.letter, path.components, path.components.size() - 1);
  const std::string& name = path.components.back();
  if (folder.made) return folder.host / name;
  const auto match = findEntry(*currentFileSystem(), folder.host, name);
  return folder.host / (match ? match->name : name);
}

fs::path DriveFolders::makeFolder(std::string_view drivePath) {
  const DrivePath path = parseDrivePath(drivePath);
  startOver();
  return makeFolders(path.letter, path.components, path.components.size()).host;
}

// Looks at the drive itself and not at the remembered folders. A path that is no drive path
// (EINVAL) or a letter without a folder (ENODEV) does not count as gone; other file system errors
// do.
bool DriveFolders::driveGone(std::string_view drivePath) const {
  try {
    const DrivePath path = parseDrivePath(drivePath);
    // A run's card is gone only when it is itself, wherever its letter leads now.
    if (const std::shared_ptr<const CardHold> hold = currentCardHold(); hold && hold->isAt(path.letter))
      return hold->gone();
    return currentFileSystem()->status(tableFolder(path.letter)).kind != EntryKind::kFolder;
  } catch (const SystemError& error) {
    return error.errorNumber() != EINVAL && error.errorNumber() != ENODEV;
  }
}

void DriveFolders::forget(std::string_view folderDrivePath) {
  const DrivePath path = parseDrivePath(folderDrivePath);
  // Erases this one key; folders remembered beneath it keep their entries. A path that was not
  // remembered changes nothing.
  folders_.erase(keyOf(path.letter, path.components, path.components.size()));
}

void DriveFolders::forget() { folders_.clear(); }

}  // namespace platform
