#include "card_copy.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

// The bytes copied between two looks at the cancel flag.
constexpr std::size_t kPieceBytes = 1 << 16;

// A failure reading the handheld file, told apart from one writing the card.
struct SourceError {
  int errorNumber;
};

template <typename Action>
auto fromSource(Action action) {
  try {
    return action();
  } catch (const platform::SystemError& e) {
    throw SourceError{e.errorNumber()};
  }
}

// Makes `folder` and its missing parents, like the shell's copy does; in a batch, the entries of
// the folders made are synced with the files' bytes.
void makeFolders(platform::FileSystem& files, const fs::path& folder, platform::ReplacingFileBatch* batch) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; at.has_relative_path() && files.status(at).kind == platform::EntryKind::kMissing;
       at = at.parent_path())
    missing.push_back(at);
  if (missing.empty()) return;
  platform::createFolders(files, folder);
  if (batch) {
    for (const fs::path& made : missing) batch->syncWithFiles(made.parent_path());
  }
}

// False when cancelled before the file was complete.
bool copyAtomically(const fs::path& source, const fs::path& target, CopyControl* control,
                    platform::ReplacingFileBatch* batch) {
  const auto files = platform::currentFileSystem();
  const fs::path folder = target.parent_path();
  makeFolders(*files, folder, batch);

  const auto in = fromSource([&] { return files->openForRead(source); });
  const std::uint64_t total = in->size();
  // The copy is written beside the file it replaces, which keeps its room until the copy is whole:
  // the room needed is the whole new file's, and without it nothing is written.
  if (files->space(folder).freeBytes < total)
    throw platform::SystemError(ENOSPC, "copy to " + target.string());

  std::optional<platform::ReplacingFile> out;
  if (batch)
    out.emplace(files, target, *batch);
  else
    out.emplace(files, target);
  std::vector<char> buffer(kPieceBytes);
  std::uint64_t done = 0, unsynced = 0;
  while (const std::size_t got = fromSource([&] { return in->read(buffer.data(), buffer.size()); })) {
    if (control && control->cancel) return false;
    out->write(buffer.data(), got);
    done += got;
    unsynced += got;
    if (control && unsynced >= control->syncEvery && done < total) {
      out->flush();
      unsynced = 0;
    }
    if (control && control->progress) control->progress(done, total);
  }
  if (control && control->cancel) return false;
  out->commit();
  return true;
}

}  // namespace

fs::path cardTargetFor(const std::string& destination, const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos)
    throw platform::SystemError(EINVAL, "copy " + name + ": not a file name");
  const fs::path folder = platform::resolveWindowsPath(destination);
  // FAT matches names whatever their case: a file there under another case is the one replaced.
  std::vector<platform::FolderEntry> entries;
  try {
    entries = platform::currentFileSystem()->list(folder);
  } catch (const platform::SystemError& e) {
    if (e.errorNumber() != ENOENT && e.errorNumber() != ENOTDIR) throw;
  }
  for (const platform::FolderEntry& entry : entries) {
    if (platform::compareNoCaseAscii(entry.name, name) == 0) return folder / entry.name;
  }
  return folder / name;
}

CopyResult copyToCard(const fs::path& source, const fs::path& target, CopyControl* control,
                      platform::ReplacingFileBatch* batch) {
  CopyResult result;
  try {
    result.outcome =
        copyAtomically(source, target, control, batch) ? CopyOutcome::kCopied : CopyOutcome::kCancelled;
  } catch (const SourceError& e) {
    result.errorNumber = e.errorNumber;
    result.sourceFailed = true;
  } catch (const platform::SystemError& e) {
    result.errorNumber = e.errorNumber();
  }
  return result;
}

}  // namespace stowell
