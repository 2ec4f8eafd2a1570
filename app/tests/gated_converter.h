#pragma once
// The real converter behind a gate that holds one chosen call inside it, as a card that does not
// answer holds a caller, until the test lets it go; the gate notes whether the converter was
// destroyed while that call still ran.

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/support/held_gate.h"
#include "tilewright/tilewright.h"

namespace apptest {

// Holds the first call named `held` inside the converter until the gate opens, and notes whether
// the converter is destroyed while that call still runs; it then lets the call finish before the
// real converter goes, so that the test fails rather than crashes.
class CallGate {
 public:
  explicit CallGate(std::string held) : held_(std::move(held)) {}
  ~CallGate() { open(); }
  bool waitUntilHolding() { return gate_.waitUntilHeld(std::chrono::seconds(10)); }
  void open() { gate_.letGo(); }
  bool destroyedInTheCall() const {
    std::lock_guard lock(mutex_);
    return destroyedInCall_;
  }
  // Whether the held call still runs; whether the converter has gone.
  bool inTheCall() const {
    std::lock_guard lock(mutex_);
    return inCall_;
  }
  bool destroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
  }

  // The call `name` runs through the gate.
  template <class Call>
  auto pass(std::string_view name, Call call) {
    enter(name);
    struct Leave {
      CallGate& gate;
      std::string_view name;
      ~Leave() { gate.leave(name); }
    } leave{*this, name};
    return call();
  }
  // A call that takes the converter's own lock, which a look at the card holds across its calls to
  // the card: noted when the window's thread makes it.
  void lockingCall(const char* name) {
    if (QThread::currentThread() != qApp->thread()) return;
    std::lock_guard lock(mutex_);
    onTheWindowsThread_.emplace_back(name);
  }
  std::vector<std::string> lockingCallsOnTheWindowsThread() const {
    std::lock_guard lock(mutex_);
    return onTheWindowsThread_;
  }
  // Before the converter goes.
  void destroying() {
    {
      std::lock_guard lock(mutex_);
      destroyed_ = true;
      if (!inCall_) return;
      destroyedInCall_ = true;
    }
    gate_.letGo();
    std::unique_lock lock(mutex_);
    left_.wait(lock, [this] { return !inCall_; });
  }

 private:
  void enter(std::string_view call) {
    {
      std::lock_guard lock(mutex_);
      if (call != held_ || used_) return;
      used_ = inCall_ = true;
    }
    gate_.holdHere();
  }
  void leave(std::string_view call) {
    std::lock_guard lock(mutex_);
    if (call != held_ || !inCall_) return;
    inCall_ = false;
    left_.notify_all();
  }

  const std::string held_;
  testsupport::HeldGate gate_;
  mutable std::mutex mutex_;
  std::condition_variable left_;
  bool used_ = false, inCall_ = false, destroyedInCall_ = false, destroyed_ = false;
  std::vector<std::string> onTheWindowsThread_;
};

// The real converter with its calls through a gate.
class GatedConverter final : public KDF2MapManager {
 public:
  GatedConverter(KDF2MapManager* real, CallGate& gate) : real_(real), gate_(gate) {}

  void Destroy() override {
    gate_.destroying();
    real_->Destroy();
    delete this;
  }
  void SelectCardelDrive(char drive) override { real_->SelectCardelDrive(drive); }
  void SelectKDF2Directory(std::string name) override { real_->SelectKDF2Directory(std::move(name)); }
  int GetMaxKDF2Level() override { return real_->GetMaxKDF2Level(); }
  void GetKDF2MeshesInRect(MapRectangle area, std::int16_t level, std::vector<KDF2Mesh>& out) override {
    gate_.pass("GetKDF2MeshesInRect", [&] { real_->GetKDF2MeshesInRect(area, level, out); });
  }
  void GetKDF2MeshesOnCard(std::int16_t level, std::vector<KDF2Mesh>& out) override {
    gate_.pass("GetKDF2MeshesOnCard", [&] { real_->GetKDF2MeshesOnCard(level, out); });
  }
  bool CardContentsRead() override {
    gate_.lockingCall("CardContentsRead");
    return real_->CardContentsRead();
  }
  void SpecifyTerravaMeshTilingExponent(std::uint8_t exponent) override {
    real_->SpecifyTerravaMeshTilingExponent(exponent);
  }
  void SelectMeshByTerravaZuyou(std::int16_t sheet, std::uint8_t column, std::uint8_t row) override {
    gate_.lockingCall("SelectMeshByTerravaZuyou");
    real_->SelectMeshByTerravaZuyou(sheet, column, row);
  }
  void DeselectMeshByTerravaZuyou(std::int16_t sheet, std::uint8_t column, std::uint8_t row) override {
    gate_.lockingCall("DeselectMeshByTerravaZuyou");
    real_->DeselectMeshByTerravaZuyou(sheet, column, row);
  }
  void SelectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) override {
    real_->SelectMeshByKDF2Mesh(rect, level);
  }
  void DeselectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) override {
    real_->DeselectMeshByKDF2Mesh(rect, level);
  }
  bool StartCalculateSize() override {
    return gate_.pass("StartCalculateSize", [&] { return real_->StartCalculateSize(); });
  }
  void CancelCalculateSize() override { real_->CancelCalculateSize(); }
  int GetCalculatedSize() override {
    return gate_.pass("GetCalculatedSize", [&] { return real_->GetCalculatedSize(); });
  }
  bool StartCopyAndDeleteMap() override {
    return gate_.pass("StartCopyAndDeleteMap", [&] { return real_->StartCopyAndDeleteMap(); });
  }
  void CancelCopyAndDeleteMap() override { real_->CancelCopyAndDeleteMap(); }
  void SetProgressReportee(MapManageProgressReportee* reportee) override {
    real_->SetProgressReportee(reportee);
  }
  int KDF2CategoryCodeFromTerravaLayerNumber(std::uint8_t layer) override {
    return gate_.pass("KDF2CategoryCodeFromTerravaLayerNumber",
                      [&] { return real_->KDF2CategoryCodeFromTerravaLayerNumber(layer); });
  }
  bool GetFirstWrittenKDF2Mesh(MapRectangle* out, std::int16_t* level) override {
    return gate_.pass("GetFirstWrittenKDF2Mesh", [&] { return real_->GetFirstWrittenKDF2Mesh(out, level); });
  }
  void ReadCardAgain(char drive) override {
    gate_.pass("ReadCardAgain", [&] { real_->ReadCardAgain(drive); });
  }

 private:
  KDF2MapManager* real_;
  CallGate& gate_;
};

}  // namespace apptest
