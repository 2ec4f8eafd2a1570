#pragma once
// Read failures on demand for code that reads discs: a decorator around a SectorDevice whose
// reads of chosen sectors throw SystemError (EIO by default), and a guard that wraps every
// device SectorDevice::open() creates while it lives. Clones share their original's plan, so a
// reader that clones its stream meets the same faults.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sector_device.h"

namespace testsupport {

class SectorFaultPlan {
 public:
  static constexpr int kForever = -1;

  // Reads touching sectors [first, first + count) fail with `errorNumber`, `times` times.
  void failSectors(std::uint64_t first, std::uint64_t count = 1, int errorNumber = EIO, int times = kForever);
  // Every read fails with ENOMEDIUM and mediaPresent() answers false ("drive not ready").
  void ejectMedium(bool ejected = true);
  void clear();
  // Called before every read with its byte range, outside the plan's lock, so that a test can
  // hold a reader on another thread at a read of its choice. Null: none.
  void setReadHook(std::function<void(std::uint64_t offset, std::size_t size)> hook);
  // Called before every clone of a device, the same way. Null: none.
  void setCloneHook(std::function<void()> hook);
  // Runs the clone hook; by the devices.
  void cloning();

  int readAttempts() const { return readAttempts_; }
  int faultsRaised() const { return faultsRaised_; }

  // Throws when a read of the byte range [offset, offset + size) meets a fault.
  void check(const std::filesystem::path& path, std::uint64_t offset, std::size_t size);
  bool mediaPresent() const;

 private:
  struct Fault {
    std::uint64_t first;
    std::uint64_t count;
    int errorNumber;
    int remaining;
  };
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  bool ejected_ = false;
  std::function<void(std::uint64_t, std::size_t)> readHook_;
  std::function<void()> cloneHook_;
  std::atomic<int> readAttempts_{0};
  std::atomic<int> faultsRaised_{0};
};

class FaultInjectingSectorDevice final : public platform::SectorDevice {
 public:
  FaultInjectingSectorDevice(std::unique_ptr<platform::SectorDevice> inner,
                             std::shared_ptr<SectorFaultPlan> plan);

  std::uint64_t sectorCount() const override { return inner_->sectorCount(); }
  bool mediaPresent() const override;
  void readSectors(std::uint64_t first, std::uint32_t count, std::byte* out) const override;
  void readBytes(std::uint64_t offset, std::size_t size, void* out) const override;
  std::unique_ptr<platform::SectorDevice> clone() const override;
  const std::filesystem::path& path() const override { return inner_->path(); }

 private:
  std::unique_ptr<platform::SectorDevice> inner_;
  std::shared_ptr<SectorFaultPlan> plan_;
};

// While alive, SectorDevice::open() of `path` (every path when empty) returns a
// FaultInjectingSectorDevice following `plan`.
class ScopedSectorFaults {
 public:
  explicit ScopedSectorFaults(std::shared_ptr<SectorFaultPlan> plan, std::filesystem::path path = {});
  ~ScopedSectorFaults();
  ScopedSectorFaults(const ScopedSectorFaults&) = delete;
  ScopedSectorFaults& operator=(const ScopedSectorFaults&) = delete;
};

}  // namespace testsupport
