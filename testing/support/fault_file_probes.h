#pragma once
// Injects a file-system failure (card full, write-protected, removed) under a folder for the
// guard's lifetime.

#include <filesystem>

#include "platform/file_probes.h"

namespace testsupport {

class ScopedFileFault {
 public:
  ScopedFileFault(std::filesystem::path prefix, platform::FileFault fault);
  ScopedFileFault(std::filesystem::path prefix, int errorNumber);
  ~ScopedFileFault();
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

 private:
  std::filesystem::path prefix_;
};

}  // namespace testsupport
