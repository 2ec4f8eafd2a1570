#include "card_copy.h"

#include <cerrno>
#include <vector>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int error, const std::string& operation) {
  throw platform::SystemError(error, operation);
}

void copyAtomically(const fs::path& source, const fs::path& target) {
  const auto files = platform::currentFileSystem();
  const fs::path folder = target.parent_path();
  // Like the shell's copy, a destination folder that is missing is made.
  platform::createFolders(*files, folder);

  const auto in = files->openForRead(source);
  const platform::EntryStatus replaced = files->status(target);
  const std::uint64_t replacedBytes = replaced.kind == platform::EntryKind::kFile ? replaced.size : 0;
  if (files->space(folder).freeBytes + replacedBytes < in->size()) fail(ENOSPC, "copy to " + target.string());

  platform::ReplacingFile out(files, target);
  std::vector<char> buffer(1 << 16);
  while (const std::size_t got = in->read(buffer.data(), buffer.size())) out.write(buffer.data(), got);
  out.commit();
}

}  // namespace

CopyResult copyToCard(const fs::path& source, const std::string& destination, const std::string& name,
                      const OverwritePrompt& overwrite) {
  CopyResult result;
  // The name becomes one component of a card path: anything that would climb out of the folder or
  // into another one is refused.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    result.errorNumber = EINVAL;
    result.message = "copy " + name + ": not a file name";
    return result;
  }
  try {
    const fs::path target = platform::resolveWindowsPath(destination + "\\" + name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)) && !(overwrite && overwrite(target))) {
      result.outcome = CopyOutcome::kDeclined;
      return result;
    }
    copyAtomically(source, target);
    result.outcome = CopyOutcome::kCopied;
  } catch (const platform::SystemError& e) {
    result.errorNumber = e.errorNumber();
    result.message = e.what();
  }
  return result;
}

}  // namespace stowell
