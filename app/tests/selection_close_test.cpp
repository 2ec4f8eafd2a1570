// Closing the map (a disc taken out) while another thread has the converter in hand: the start of
// a run and the wait for its size on the export manager's thread, and the start-position file
// written by the converter's own worker at the end of a write. The close lets that call finish
// before the converter goes; in the sanitizer build a converter freed under it is a use after
// free.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "selection/export_messages.h"
#include "selection_fixture.h"

namespace apptest {
namespace {

// Holds the first caller that takes the converter for `call` until opened.
class ConverterGate {
 public:
  ConverterGate(orlique::MapSelectManagerImpl& manager, std::string call)
      : manager_(manager), call_(std::move(call)) {
    manager_.SetConverterTakenHook([this](std::string_view call) { hold(call); });
  }
  ~ConverterGate() {
    open();
    if (opener_.joinable()) opener_.join();
    manager_.SetConverterTakenHook(nullptr);
  }
  bool waitUntilHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_; });
  }
  // Posts to `uiThread`'s thread: once the caller holds the converter, the map is closed there
  // while the caller is let go a little later; `closed` is set when the close has returned.
  void closeTheMapOnceHeld(QObject& uiThread, bool& closed) {
    QMetaObject::invokeMethod(
        &uiThread,
        [this, &closed] {
          ASSERT_TRUE(waitUntilHolding());
          openSoon();
          manager_.CloseVolume();
          closed = true;
        },
        Qt::QueuedConnection);
  }
  // Opens from another thread a little later, while this thread closes the map.
  void openSoon() {
    opener_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      open();
    });
  }

 private:
  void hold(std::string_view call) {
    std::unique_lock lock(mutex_);
    if (used_ || call != call_) return;
    used_ = holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return opened_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }

  orlique::MapSelectManagerImpl& manager_;
  const std::string call_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool used_ = false, holding_ = false, opened_ = false;
  std::thread opener_;
};

struct HeldCall {
  const char* call;
  bool write;  // a write run, else a size run
};

class ClosingTheMap : public SelectionFixture, public ::testing::WithParamInterface<HeldCall> {};

TEST_P(ClosingTheMap, WhileACallerHoldsTheConverterLetsTheCallFinishFirst) {
  ASSERT_TRUE(OpenMap());
  Reserve(1, 1);
  ConverterGate gate(*manager_, GetParam().call);
  bool closed = false;
  RunOnWorker([&] {
    gate.closeTheMapOnceHeld(panel_, closed);
    return GetParam().write ? manager_->CopyAndDeleteMap(&panel_) : manager_->CalculateSize(&panel_);
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(manager_->GetKDF2MapManager(), nullptr);
  if (GetParam().write) {
    // The write had ended when its last report took the converter: its start position is written.
    EXPECT_TRUE(std::filesystem::exists(StartFile()));
  } else {
    const std::vector<platform::ui::LPARAM> sizes = panel_.values(orlique::UM_EXPORT_SIZE_STATE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_NE(sizes.back(), orlique::kSizeCalculating) << "the size step never ended";
  }
}

// A caller of the map side on another thread (the search-data export asking for a category code)
// gets the converter lent for its call.
using ClosingTheMapWhileLent = SelectionFixture;

TEST_F(ClosingTheMapWhileLent, LetsTheCallFinishFirst) {
  ASSERT_TRUE(OpenMap());
  const char* call = "KDF2CategoryCodeFromTerravaLayerNumber";
  ConverterGate gate(*manager_, call);
  bool closed = false;
  const bool lent = RunOnWorker([&] {
    gate.closeTheMapOnceHeld(panel_, closed);
    return manager_->WithKDF2MapManager(call, [](KDF2MapManager& converter) {
      try {
        converter.KDF2CategoryCodeFromTerravaLayerNumber(1);
      } catch (const KDF2MapManagerException&) {
        // Whether this disc knows the kind is beside the point: the converter answered.
      }
    });
  });
  EXPECT_TRUE(lent);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(
      manager_->WithKDF2MapManager(call, [](KDF2MapManager&) { ADD_FAILURE() << "no map is open"; }));
}

INSTANTIATE_TEST_SUITE_P(Calls, ClosingTheMap,
                         ::testing::Values(HeldCall{"StartCalculateSize", false},
                                           HeldCall{"GetCalculatedSize", false},
                                           HeldCall{"GetFirstWrittenKDF2Mesh", true}),
                         [](const auto& info) { return std::string(info.param.call); });

}  // namespace
}  // namespace apptest
