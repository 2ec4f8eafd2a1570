#include "card_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/drive_table.h"
#include "platform/file_probes.h"
#include "platform/system_error.h"
#include "platform/file_descriptor.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

using Fd = platform::FileDescriptor;

[[noreturn]] void fail(int error, const std::string& operation) {
  throw platform::SystemError(error, operation);
}

void copyContents(int from, int to, const std::string& sourceName, const std::string& tempName) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(errno, "read " + sourceName);
    if (got == 0) return;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) fail(errno, "write " + tempName);
      done += put;
    }
  }
}

void copyAtomically(const fs::path& source, const fs::path& target) {
  const fs::path folder = target.parent_path();
  platform::checkWriteFault(target, "copy to");
  // Like the shell's copy, a destination folder that is missing is made.
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) fail(made.value(), "mkdir " + folder.string());

  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) fail(errno, "open " + source.string());
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) fail(errno, "stat " + source.string());
  if (!S_ISREG(info.st_mode)) fail(EISDIR, "open " + source.string());
  std::error_code ec;
  const std::uint64_t replaced = fs::is_regular_file(target, ec) ? fs::file_size(target, ec) : 0;
  const platform::FileSystemSpace space = platform::fileSystemSpace(folder);
  if (space.freeBytes + (ec ? 0 : replaced) < static_cast<std::uint64_t>(info.st_size)) {
    fail(ENOSPC, "copy to " + target.string());
  }

  std::string temp = (folder / ".stowell-XXXXXX").string();
  Fd out(::mkstemp(temp.data()));
  if (out.get() < 0) fail(errno, "create " + temp);
  try {
    copyContents(in.get(), out.get(), source.string(), temp);
    if (::fsync(out.get()) != 0) fail(errno, "fsync " + temp);
    ::fchmod(out.get(), 0644);
    if (!out.close()) fail(errno, "close " + temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno, "rename " + target.string());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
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
