#pragma once
// Questions about the file system under a folder (a card, a share): free space and write
// protection, plus injected failures so that card-writing code can be tested as root, where
// permission bits stop nothing. Writers call checkWriteFault() before creating or writing a file
// so that an injected "card full", "write-protected" or "card removed" reaches them as it would
// from the system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

struct FileSystemSpace {
  std::uint64_t freeBytes = 0;  // available to this (unprivileged) process
  std::uint64_t totalBytes = 0;
  std::uint64_t clusterSize = 0;  // allocation unit: files occupy whole clusters
};

// statvfs of the file system holding `folder`. Throws SystemError (ENOENT, ENOMEDIUM, ...).
FileSystemSpace fileSystemSpace(const std::filesystem::path& folder);

// Whether files cannot be written in `folder`: creating and removing a probe file fails with
// EROFS, EACCES or EPERM. Other failures (missing folder, removed medium) throw SystemError; a full
// file system is not write-protected.
bool isWriteProtected(const std::filesystem::path& folder);

// Errno values that mean "write-protected".
bool isWriteProtectionError(int errorNumber);

// --- Failure injection (tests) ---------------------------------------------------------------

struct FileFault {
  // errno that writes and probes under the prefix report: ENOSPC (card full; free space 0),
  // EROFS / EACCES / EPERM (write-protected), ENOMEDIUM (card removed: space and probes throw too).
  int errorNumber = 0;
  // Free space to report under the prefix instead of the real one (e.g. an almost full card).
  std::optional<std::uint64_t> freeBytes;
};

// Applies `fault` to `prefix` and everything below it (whole path components). Process-wide,
// thread-safe; a later fault on the same prefix replaces the earlier one; the longest prefix wins.
void injectFileFault(const std::filesystem::path& prefix, FileFault fault);
void removeFileFault(const std::filesystem::path& prefix);
void clearFileFaults();
std::optional<FileFault> fileFaultFor(const std::filesystem::path& path);

// Throws SystemError(errno, operation + " " + path) when an injected fault with an errno covers
// `path`; does nothing otherwise.
void checkWriteFault(const std::filesystem::path& path, std::string_view operation);

}  // namespace platform
