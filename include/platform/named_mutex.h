#pragma once
// A mutex shared between processes by name. Each name is a lock file held with flock():
// "Global\name" in the machine-wide folder /tmp/orlique-global, any other name ("Local\"
// stripped) in the user's $XDG_RUNTIME_DIR/orlique (or /tmp/orlique-<uid>). The name becomes a
// file name by escaping, so it can never leave that folder. Names are case-sensitive.
//
// Ownership is per thread: the owning thread may acquire again (and must release as often);
// other threads of the process, other NamedMutex objects of the same name and
// other processes wait. The system drops the lock when the owning process ends; the next owner
// then gets WaitResult::Abandoned.
//
// While a handle is open it holds a shared open-file-description lock on the file's first byte,
// so a new handle can tell that the mutex already existed somewhere (CreateMutex's
// ERROR_ALREADY_EXISTS), in this process or another.
//
// An empty name gives an unnamed mutex that only this object reaches.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform_export.h"
#include "platform/sync.h"

namespace platform {

class PLATFORM_EXPORT NamedMutex {
 public:
  // Creates (or opens) the lock file; does not acquire. Throws SystemError when the lock folder or
  // file cannot be made or is not safe to use.
  explicit NamedMutex(std::string_view name);
  ~NamedMutex();  // releases a lock still held
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Signalled (or Abandoned) when acquired, Timeout when not. The wait polls the lock.
  WaitResult tryLock();
  WaitResult lock(std::uint32_t timeoutMs);
  // False when the calling thread does not own the mutex.
  bool unlock();
  // Lets go of the mutex from any thread, however deep its owner holds it, and no longer counts as
  // a handle open on it: the process ends without that owner's unlocks, while a thread of it that
  // the kernel holds keeps its files open.
  void letGo();

  // Another handle (in any process) had the name open when this one was made.
  bool alreadyExisted() const noexcept { return alreadyExisted_; }
  // The calling thread owns the mutex.
  bool ownedByCurrentThread() const;
  const std::string& name() const noexcept { return name_; }
  // Empty for an unnamed mutex.
  const std::filesystem::path& lockFile() const noexcept { return lockFile_; }

 private:
  std::string name_;
  std::filesystem::path lockFile_;
  int fd_ = -1;
  bool alreadyExisted_ = false;
  mutable std::mutex state_;
  std::thread::id owner_;
  unsigned depth_ = 0;
};

// The lock file a name maps to (the folder is not created).
PLATFORM_EXPORT std::filesystem::path namedMutexPath(std::string_view name);

}  // namespace platform
