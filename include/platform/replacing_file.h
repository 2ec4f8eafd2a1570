#pragma once
// A file that replaces another only once it is whole and on the medium. It is written under a
// temporary name beside its target (".NAME.partial", shortened to fit when NAME is near the longest
// name a file system takes), synced, renamed over the target and the folder synced after the
// rename: a write cut off by a crash or a pulled card leaves the earlier file (or none) and at
// most the temporary file, never part of the new one, and a commit that returned has the new file
// on the medium.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform_export.h"

namespace platform {

class ReplacingFileBatch;

class PLATFORM_EXPORT ReplacingFile {
 public:
  // Creates the temporary file beside `target`; throws SystemError.
  ReplacingFile(std::shared_ptr<FileSystem> fileSystem, std::filesystem::path target);
  // The same, as one file of `batch`: its commit only closes the temporary file, which the
  // batch puts in place with the others.
  ReplacingFile(std::shared_ptr<FileSystem> fileSystem, std::filesystem::path target,
                ReplacingFileBatch& batch);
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
  // temporary file, one after it (the folder's sync) leaves the new file in place. In a batch:
  // closes the temporary file and hands it to the batch.
  void commit();

  static std::filesystem::path temporaryPathFor(const std::filesystem::path& target);
  // Whether a file name is one of a temporary file, left behind by a write that never ended.
  static bool isTemporaryName(std::string_view name);

  // What writes that never ended left directly in one folder.
  struct Leftovers {
    std::vector<std::uint64_t> sizes;  // of each temporary file found
    std::size_t removed = 0;           // how many of them were removed
  };
  // Finds the temporary files in `folder` (of those, the ones `ours` takes, when given) and,
  // unless `countOnly`, removes them. A file that cannot be examined is left out; one the card
  // refuses to remove stays, counted. Throws SystemError when the folder cannot be listed.
  static Leftovers sweepLeftovers(FileSystem& files, const std::filesystem::path& folder, bool countOnly,
                                  const std::function<bool(std::string_view name)>& ours = {});

 private:
  void discard();

  std::shared_ptr<FileSystem> fileSystem_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once renamed, removed or handed to the batch
  std::unique_ptr<WritableFile> file_;
  ReplacingFileBatch* batch_ = nullptr;
};

// Files that replace others in one batch, for a writer that puts many files on a card: each is
// written whole under its temporary name, then commit() syncs them all at once, renames each
// over its target in the order they were written and syncs their folders at once. Two syncs for
// the batch instead of two for each file, with the same promise: no target ever names bytes
// that are not on the medium, and what a cut-off batch leaves are its temporary files. A batch
// in stages pays one more sync for each further stage, whose names follow those before it.
class PLATFORM_EXPORT ReplacingFileBatch {
 public:
  explicit ReplacingFileBatch(std::shared_ptr<FileSystem> fileSystem);
  // Removes the temporary files of the files not put in place.
  ~ReplacingFileBatch();
  ReplacingFileBatch(const ReplacingFileBatch&) = delete;
  ReplacingFileBatch& operator=(const ReplacingFileBatch&) = delete;

  // Files written and waiting to be put in place.
  std::size_t size() const { return files_.size(); }
  // A folder whose entries (folders made in it for the batch's files, or entries removed from it
  // since the last sync) are synced together with the files' bytes, before any file is put in
  // place.
  void syncWithFiles(std::filesystem::path folder);
  // The files added from here on are put in place only once the names of those added before are
  // on the medium: a file that describes others goes after them, so that a card pulled out
  // during a sync never holds it without them, whatever order a file system without a journal
  // writes its entries in.
  void startStage();
  // The file added last is put in place before all the others, alone in a stage of its own: a file
  // that names the others (a record of what they are) has its name on the medium before any of
  // them takes theirs.
  void putLastFirst();
  // Puts every waiting file in place; the batch is empty afterwards. Throws SystemError: a
  // failure of the first sync leaves every target as it was, one in a rename leaves the files
  // before it in place, one of a stage's folders' sync leaves that stage's files and those
  // before in place (their bytes are on the medium). placed() tells how many reached their
  // names; the others' temporary files are removed. `betweenRenames` runs before each rename
  // but the first and may throw to stop the commit there, as a failed rename does: once the
  // last rename is done the batch is in place, and nothing undoes it. `beforeTheNames` runs once
  // the files' bytes are on the medium, before the first rename, and may throw to stop the commit
  // there, every target as it was.
  void commit(const std::function<void()>& betweenRenames = {}, const std::function<void()>& beforeTheNames = {});
  // The files the last commit put in place, in order, also when it failed.
  const std::vector<std::filesystem::path>& placed() const { return placed_; }
  // Removes the temporary files of the waiting files from the `from`th on.
  void discard(std::size_t from = 0);

 private:
  friend class ReplacingFile;
  struct Waiting {
    std::filesystem::path temporary;
    std::filesystem::path target;
  };
  void add(std::filesystem::path temporary, std::filesystem::path target);

  std::shared_ptr<FileSystem> fileSystem_;
  std::vector<Waiting> files_;
  std::vector<std::filesystem::path> foldersMade_;
  std::vector<std::size_t> stageStarts_;  // where a later stage begins in files_, ascending
  std::vector<std::filesystem::path> placed_;
};

}  // namespace platform
