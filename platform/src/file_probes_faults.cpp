// Injected file-system failures, looked up by path prefix.

#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/file_probes.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// Guards the table from faults(), which returns a bare reference: hold this lock for as long as
// the table is used.
std::mutex& faultMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::filesystem::path, FileFault>& faults() {
  static std::map<std::filesystem::path, FileFault> table;
  return table;
}

// Absolute, without "." / ".." and without a trailing separator, so prefixes compare by component.
std::filesystem::path normalized(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  // "/a/b/" ends in an empty component and becomes "/a/b"; the root keeps its separator.
  if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  return absolute;
}

// Whole components are compared, so "/a/bc" is not under "/a/b", while a path is under itself.
bool isUnder(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

}  // namespace

void injectFileFault(const std::filesystem::path& prefix, FileFault fault) {
  std::lock_guard lock(faultMutex());
  // A second fault on the same normalized prefix replaces the first.
  faults()[normalized(prefix)] = fault;
}

void removeFileFault(const std::filesystem::path& prefix) {
  std::lock_guard lock(faultMutex());
  faults().erase(normalized(prefix));
}

void clearFileFaults() {
  std::lock_guard lock(faultMutex());
  faults().clear();
}

std::optional<FileFault> fileFaultFor(const std::filesystem::path& path) {
  {
    std::lock_guard lock(faultMutex());
    if (faults().empty()) return std::nullopt;  // the usual case: no test is injecting
  }
  const auto target = normalized(path);
  // The table may have changed while unlocked; if it is now empty, the loop finds nothing.
  std::lock_guard lock(faultMutex());
  std::optional<FileFault> best;
  std::size_t bestDepth = 0;
  for (const auto& [prefix, fault] : faults()) {
    const auto depth = static_cast<std::size_t>(std::distance(prefix.begin(), prefix.end()));
    // The deepest matching prefix wins: for "/m/x/f", a fault on "/m/x" (three components with the
    // root) beats one on "/m" (two).
    if ((!best || depth > bestDepth) && isUnder(target, prefix)) {
      best = fault;
      bestDepth = depth;
    }
  }
  return best;
}

void checkWriteFault(const std::filesystem::path& path, std::string_view operation) {
  const auto fault = fileFaultFor(path);
  // A fault with error number 0, such as one that only sets free space, lets the write go on.
  if (fault && fault->errorNumber != 0)
    throw SystemError(fault->errorNumber, std::string(operation) + " " + path.string());
}

}  // namespace platform
