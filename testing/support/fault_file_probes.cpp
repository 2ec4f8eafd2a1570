/*
 * Registers a fault under a path prefix on construction and withdraws it on destruction, using the
 * stored prefix since the parameter has been moved from.
 */
#include "testing/support/fault_file_probes.h"

namespace testsupport {

ScopedFileFault::ScopedFileFault(std::filesystem::path prefix, platform::FileFault fault)
    : prefix_(std::move(prefix)) {
  platform::injectFileFault(prefix_, fault);
}

ScopedFileFault::ScopedFileFault(std::filesystem::path prefix, int errorNumber)
    : ScopedFileFault(std::move(prefix), platform::FileFault{errorNumber, std::nullopt}) {}

ScopedFileFault::~ScopedFileFault() { platform::removeFileFault(prefix_); }

}  // namespace testsupport
