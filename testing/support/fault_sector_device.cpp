/*
 * Makes chosen reads of a sector device fail. The wrapper submits each read to the plan, which
 * throws or lets it go on to the inner device. Test, wrappers and clones share one plan, so faults
 * can change while another thread reads. The guard wraps newly opened devices through the open
 * interposer.
 */
#include "testing/support/fault_sector_device.h"

#include <string>
#include <system_error>

#include "platform/system_error.h"

namespace testsupport {

using platform::SectorDevice;

void SectorFaultPlan::failSectors(std::uint64_t first, std::uint64_t count, int errorNumber, int times) {
  std::lock_guard lock(mutex_);
  faults_.push_back({first, count, errorNumber, times});
}

void SectorFaultPlan::ejectMedium(bool ejected) {
  std::lock_guard lock(mutex_);
  ejected_ = ejected;
}

void SectorFaultPlan::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  ejected_ = false;
}

bool SectorFaultPlan::mediaPresent() const {
  std::lock_guard lock(mutex_);
  return !ejected_;
}

void SectorFaultPlan::setReadHook(std::function<void(std::uint64_t, std::size_t)> hook) {
  std::lock_guard lock(mutex_);
  readHook_ = std::move(hook);
}

void SectorFaultPlan::setCloneHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  cloneHook_ = std::move(hook);
}

void SectorFaultPlan::cloning() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied under the lock and run after its release, so it may block or call the
    // plan itself without deadlock.
    hook = cloneHook_;
  }
  if (hook) hook();
}

void SectorFaultPlan::check(const std::filesystem::path& path, std::uint64_t offset, std::size_t size) {
  ++readAttempts_;
  std::function<void(std::uint64_t, std::size_t)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = readHook_;
  }
  if (hook) hook(offset, size);
  // Faults are judged after the hook has run, so a hook that ejects the medium or adds a fault
  // affects this very read.
  std::lock_guard lock(mutex_);
  if (ejected_) {
    ++faultsRaised_;
    throw platform::SystemError(ENOMEDIUM, "pread " + path.string());
  }
  // An empty read touches no sector, and size - 1 below would wrap. An ejected medium has already
  // failed it.
  if (size == 0) return;
  const std::uint64_t firstSector = offset / SectorDevice::kSectorSize;
  // The last sector is inclusive: with sector size S, 2 bytes at 3S - 1 touch sectors 2 and 3, and
  // so meet a fault on sector 3.
  const std::uint64_t lastSector = (offset + size - 1) / SectorDevice::kSectorSize;
  for (auto& fault : faults_) {
    if (fault.remaining == 0) continue;
    const bool overlaps = firstSector < fault.first + fault.count && fault.first <= lastSector;
    if (!overlaps) continue;
    // A negative count never runs down; a fault with times 2 fails two reads and is then skipped.
    // One read uses up only the first matching fault.
    if (fault.remaining > 0) --fault.remaining;
    ++faultsRaised_;
    throw platform::SystemError(fault.errorNumber, "pread " + path.string() + " (injected)");
  }
}

FaultInjectingSectorDevice::FaultInjectingSectorDevice(std::unique_ptr<SectorDevice> inner,
                                                       std::shared_ptr<SectorFaultPlan> plan)
    : inner_(std::move(inner)), plan_(std::move(plan)) {}

bool FaultInjectingSectorDevice::mediaPresent() const {
  return plan_->mediaPresent() && inner_->mediaPresent();
}

void FaultInjectingSectorDevice::readSectors(std::uint64_t first, std::uint32_t count, std::byte* out) const {
  // Beyond this bound the byte offset would wrap round to a low sector, so the plan is skipped and
  // the inner device gets the request unchanged.
  if (first <= UINT64_MAX / kSectorSize)
    plan_->check(path(), first * kSectorSize, std::size_t{count} * kSectorSize);
  inner_->readSectors(first, count, out);
}

void FaultInjectingSectorDevice::readBytes(std::uint64_t offset, std::size_t size, void* out) const {
  plan_->check(path(), offset, size);
  inner_->readBytes(offset, size, out);
}

std::unique_ptr<SectorDevice> FaultInjectingSectorDevice::clone() const {
  plan_->cloning();
  return std::make_unique<FaultInjectingSectorDevice>(inner_->clone(), plan_);
}

ScopedSectorFaults::ScopedSectorFaults(std::shared_ptr<SectorFaultPlan> plan, std::filesystem::path path) {
  SectorDevice::setOpenInterposer([plan = std::move(plan), path = std::move(path)](
                                      std::unique_ptr<SectorDevice> device) -> std::unique_ptr<SectorDevice> {
    std::error_code ec;
    // Compares the files themselves, not their spelling; if the comparison fails with an error,
    // the device stays unwrapped.
    if (!path.empty() && !std::filesystem::equivalent(device->path(), path, ec)) return device;
    return std::make_unique<FaultInjectingSectorDevice>(std::move(device), plan);
  });
}

// Devices already wrapped keep following the plan, which they co-own.
ScopedSectorFaults::~ScopedSectorFaults() { SectorDevice::setOpenInterposer({}); }

}  // namespace testsupport
