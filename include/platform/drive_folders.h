#pragma once
// Drive paths ("E:\POSITION\VCTMAP\...") resolved to host paths as resolveWindowsPath does
// (existing components matched in any ASCII case, missing ones taken as written), with memory,
// for a writer that puts thousands of files on one card: the drive's folder is taken from the
// drive table once (again only after the table changes), every folder found or made is
// remembered, and a folder made here holds only what its owner writes, so names in it are never
// looked up. All access goes through currentFileSystem(). On a thread that runs under a card's
// hold (card_hold.h) the drive of the held card resolves under the held folder, whatever the
// drive table says of its letter now, and its folder is not looked at again per path. One object
// per writer; not thread-safe.
//
// Errors throw SystemError: EINVAL for a path that is no drive path or leaves the drive, ENODEV
// when the drive has no folder, ENOMEDIUM when the drive's folder is gone (a removed card), and
// what the file system reports.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform_export.h"

namespace platform {

class PLATFORM_EXPORT DriveFolders {
 public:
  // The host path of an existing file or folder; nothing is made, and a missing part is taken
  // as written. Checks that the drive's folder is still there.
  std::filesystem::path find(std::string_view drivePath);
  // The host path at which to write the file `drivePath`: its folders are made when missing.
  // The drive's folder is not checked again here; after a failure, driveGone() tells why.
  std::filesystem::path prepareFile(std::string_view drivePath);
  // Makes the folder `drivePath` and its missing parents (never the drive's own folder).
  std::filesystem::path makeFolder(std::string_view drivePath);

  // Whether the drive of `drivePath` has lost its folder (the card was removed); for the card
  // the calling thread's run holds, whether that card is gone (CardHold::gone).
  bool driveGone(std::string_view drivePath) const;

  // A folder made here has its parent synced at once, so that the new entry reaches the medium
  // before files are synced into it. A writer that syncs in batches takes that over: while
  // `into` is set, the parents are added to it instead, to be synced with the batch's files.
  void deferFolderSyncs(std::vector<std::filesystem::path>* into) { deferredSyncs_ = into; }

  // Drops what is remembered of one folder (after removing it) or of all: the next use looks
  // again. Needed when something else may have changed the card.
  void forget(std::string_view folderDrivePath);
  void forget();

 private:
  struct Folder {
    std::filesystem::path host;
    bool made = false;  // made here: it holds nothing its owner did not put there
    bool held = false;  // the root of the card the calling thread's run holds
  };
  Folder& root(char letter);
  // The folder of the first `count` components of `parts`, made when missing.
  Folder& makeFolders(char letter, const std::vector<std::string>& parts, std::size_t count);
  void startOver();

  std::unordered_map<std::string, Folder> folders_;  // by drive path in upper case, "E:" for the drive
  std::uint64_t drivesGeneration_ = 0;
  std::vector<std::filesystem::path>* deferredSyncs_ = nullptr;
};

}  // namespace platform
