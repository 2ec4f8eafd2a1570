#pragma once
// Waits for the converter's final report of a run and gives its code.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "testing/support/brake_limits.h"
#include "tilewright/tilewright.h"

class EndOfRun : public MapManageProgressReportee {
 public:
  void ReportProgress(std::uint8_t percent, std::int32_t code) override {
    if (percent != 100) return;
    std::lock_guard lock(lock_);
    code_ = code;
    ended_ = true;
    changed_.notify_all();
  }
  // The final code, or -999 when no run ended within a minute (longer under the brakes).
  std::int32_t wait() {
    std::unique_lock lock(lock_);
    if (!changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(60)), [&] { return ended_; }))
      return -999;
    ended_ = false;
    return code_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::int32_t code_ = 0;
};
