// Closing the map (a disc taken out) while another thread is in a call on the converter: the start
// of a run and the question for its size on the export manager's thread, the start-position file
// written by the converter's own worker at the end of a write, and a category code asked for by
// the search-data export. The caller is held inside that very call until the close is seen
// waiting for it; a converter destroyed while the call still runs fails the test, whatever the
// timing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "selection/export_messages.h"
#include "selection_fixture.h"

namespace apptest {
namespace {

// Holds the first call named `held` inside the converter until the gate opens, and notes whether
// the converter is destroyed while that call still runs; it then lets the call finish before the
// real converter goes, so that the test fails rather than crashes.
class CallGate {
 public:
  explicit CallGate(std::string held) : held_(std::move(held)) {}
  ~CallGate() { open(); }
  bool waitUntilHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }
  bool destroyedInTheCall() const {
    std::lock_guard lock(mutex_);
    return destroyedInCall_;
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
  // Before the converter goes.
  void destroying() {
    std::unique_lock lock(mutex_);
    if (!inCall_) return;
    destroyedInCall_ = opened_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !inCall_; });
  }

 private:
  void enter(std::string_view call) {
    std::unique_lock lock(mutex_);
    if (call != held_ || used_) return;
    used_ = holding_ = inCall_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return opened_; });
  }
  void leave(std::string_view call) {
    std::lock_guard lock(mutex_);
    if (call != held_ || !inCall_) return;
    inCall_ = false;
    changed_.notify_all();
  }

  const std::string held_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool used_ = false, holding_ = false, inCall_ = false, opened_ = false, destroyedInCall_ = false;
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
    real_->GetKDF2MeshesInRect(area, level, out);
  }
  void SpecifyTerravaMeshTilingExponent(std::uint8_t exponent) override {
    real_->SpecifyTerravaMeshTilingExponent(exponent);
  }
  void SelectMeshByTerravaZuyou(std::int16_t sheet, std::uint8_t column, std::uint8_t row) override {
    real_->SelectMeshByTerravaZuyou(sheet, column, row);
  }
  void DeselectMeshByTerravaZuyou(std::int16_t sheet, std::uint8_t column, std::uint8_t row) override {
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
  void ReadCardAgain(char drive) override { real_->ReadCardAgain(drive); }

 private:
  KDF2MapManager* real_;
  CallGate& gate_;
};

class ClosingTheMapFixture : public SelectionFixture {
 protected:
  // Opens the map with its converter behind a gate that holds `call`; closing the map opens the
  // gate once it waits for the caller.
  void OpenWithTheCallHeld(const std::string& call) {
    gate_.emplace(call);
    manager_->SetConverterFactory([this](TerravaObjectByteStream* stream) -> KDF2MapManager* {
      KDF2MapManager* real = KDF2MapManager::Create(stream);
      return real ? new GatedConverter(real, *gate_) : nullptr;
    });
    manager_->SetLoansAwaitedHook([this] {
      awaited_ = true;
      gate_->open();
    });
    ASSERT_TRUE(OpenMap());
  }
  void TearDown() override {
    if (gate_) gate_->open();
    SelectionFixture::TearDown();
  }
  // Queued to this (the user-interface) thread: once the caller is held in its call, the map is
  // closed here; `closed_` is set when the close has returned.
  void CloseTheMapOnceHeld() {
    QMetaObject::invokeMethod(
        &panel_,
        [this] {
          ASSERT_TRUE(gate_->waitUntilHolding()) << "no caller came into the call";
          manager_->CloseVolume();
          closed_ = true;
        },
        Qt::QueuedConnection);
  }
  void ExpectTheCloseWaitedForTheCall() {
    EXPECT_TRUE(closed_);
    EXPECT_FALSE(gate_->destroyedInTheCall()) << "the converter was destroyed while the call still ran on it";
    EXPECT_TRUE(awaited_) << "the close did not wait for the caller";
    EXPECT_EQ(manager_->GetKDF2MapManager(), nullptr);
  }

  std::optional<CallGate> gate_;
  std::atomic<bool> awaited_{false};
  bool closed_ = false;
};

struct HeldCall {
  const char* call;
  bool write;  // a write run, else a size run
};

class ClosingTheMap : public ClosingTheMapFixture, public ::testing::WithParamInterface<HeldCall> {};

TEST_P(ClosingTheMap, WhileACallerIsInACallOnTheConverterLetsTheCallFinishFirst) {
  OpenWithTheCallHeld(GetParam().call);
  Reserve(1, 1);
  RunOnWorker([&] {
    CloseTheMapOnceHeld();
    return GetParam().write ? manager_->CopyAndDeleteMap(&panel_) : manager_->CalculateSize(&panel_);
  });
  ExpectTheCloseWaitedForTheCall();
  if (GetParam().write) {
    // The write had ended when its last report asked for the first tile: its start position is
    // written.
    EXPECT_TRUE(std::filesystem::exists(StartFile()));
  } else {
    const std::vector<platform::ui::LPARAM> sizes = panel_.values(orlique::UM_EXPORT_SIZE_STATE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_NE(sizes.back(), orlique::kSizeCalculating) << "the size step never ended";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ClosingTheMap,
                         ::testing::Values(HeldCall{"StartCalculateSize", false},
                                           HeldCall{"GetCalculatedSize", false},
                                           HeldCall{"GetFirstWrittenKDF2Mesh", true}),
                         [](const auto& info) { return std::string(info.param.call); });

// A caller of the map side on another thread (the search-data export asking for a category code)
// gets the converter lent for its call.
using ClosingTheMapWhileLent = ClosingTheMapFixture;

TEST_F(ClosingTheMapWhileLent, LetsTheCallFinishFirst) {
  const char* call = "KDF2CategoryCodeFromTerravaLayerNumber";
  OpenWithTheCallHeld(call);
  const bool lent = RunOnWorker([&] {
    CloseTheMapOnceHeld();
    return manager_->WithKDF2MapManager(call, [](KDF2MapManager& converter) {
      try {
        converter.KDF2CategoryCodeFromTerravaLayerNumber(1);
      } catch (const KDF2MapManagerException&) {
        // Whether this disc knows the kind is beside the point: the converter answered.
      }
    });
  });
  EXPECT_TRUE(lent);
  ExpectTheCloseWaitedForTheCall();
  EXPECT_FALSE(
      manager_->WithKDF2MapManager(call, [](KDF2MapManager&) { ADD_FAILURE() << "no map is open"; }));
}

}  // namespace
}  // namespace apptest
