// Closing the map (a disc taken out) while another thread is in a call on the converter: the start
// of a run and the question for its size on the export manager's thread, the start-position file
// written by the converter's own worker at the end of a write, and a category code asked for by
// the search-data export. The caller is held inside that very call until the close is seen
// waiting for it; a converter destroyed while the call still runs fails the test, whatever the
// timing.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gated_converter.h"
#include "selection/export_messages.h"
#include "selection_fixture.h"

namespace apptest {
namespace {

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
