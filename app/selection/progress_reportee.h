#pragma once
// The converter's progress sink: relays a run's progress to the export panel, records the run's
// result with the export manager, writes the start-position file at the successful end of a
// write, and wakes the thread that waits for the run's end — on every path, also when any of
// this fails, so that no waiter is left behind.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/event.h"
#include "tilewright/tilewright.h"

namespace orlique {

class MapSelectManagerImpl;

class MapManageProgressReporteeImpl final : public MapManageProgressReportee {
 public:
  static constexpr int kSizeRun = 1;
  static constexpr int kWriteRun = 2;

  void ReportProgress(std::uint8_t percent, std::int32_t code) override;

  void SetOwner(MapSelectManagerImpl* owner) { owner_ = owner; }
  void BeginOperation(int mode, std::shared_ptr<platform::Event> done);
  // Sets the run's done event when there is one.
  void SignalDone();
  void PostProgress(std::uint8_t value);
  int runMode() const { return mode_; }
  // The code the run begun last ended with (its final report), none before it ends.
  std::int32_t endCode() const { return endCode_; }

 private:
  void reportResult(std::uint8_t percent, std::int32_t code);

  MapSelectManagerImpl* owner_ = nullptr;
  std::atomic<int> mode_{0};
  std::mutex doneLock_;
  std::shared_ptr<platform::Event> done_;
  std::atomic<std::uint8_t> lastPosted_{0};
  std::atomic<std::int32_t> endCode_{0};
};

}  // namespace orlique
