#pragma once
// A file that replaces another only once it is whole and on the medium. It is written under a
// temporary name beside its target (".NAME.partial", shortened to fit when NAME is near the longest
// name a file system takes), synced, renamed over the target and the folder synced after the
// rename: a write cut off by a crash or a pulled card leaves the earlier file (or none) and at
// most the temporary file, never part of the new one, and a commit that returned has the new file
// on the medium.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/platform_export.h"

namespace platform {

class PLATFORM_EXPORT ReplacingFile {
 public:
  // Creates the temporary file beside `target`; throws SystemError.
  ReplacingFile(std::shared_ptr<FileSystem> fileSystem, std::filesystem::path target);
  // Without a commit, removes the temporary file (a card that refuses even that keeps it).
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Throws SystemError.
  void write(const void* data, std::size_t size);
  // Forces what was written so far onto the medium, for a long write whose progress should be the
  // medium's. Throws SystemError.
  void flush();
  // Syncs and closes the temporary file, renames it over the target and syncs the folder.
  // Throws SystemError; a failure before the rename leaves the target as it was and removes the
  // temporary file, one after it (the folder's sync) leaves the new file in place.
  void commit();

  static std::filesystem::path temporaryPathFor(const std::filesystem::path& target);
  // Whether a file name is one of a temporary file, left behind by a write that never ended.
  static bool isTemporaryName(std::string_view name);

 private:
  void discard();

  std::shared_ptr<FileSystem> fileSystem_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once renamed or removed
  std::unique_ptr<WritableFile> file_;
};

}  // namespace platform
