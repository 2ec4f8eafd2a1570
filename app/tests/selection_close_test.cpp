// Closing the map (a disc taken out, 最初に戻す, another map chosen) while another thread is in a
// call on the converter: the start of a run and the question for its size on the export manager's
// thread, the start-position file written by the converter's own worker at the end of a write, and a
// category code asked for by the search-data export. The caller is held inside that very call, as a
// card that does not answer holds it: the close returns at once all the same, never waiting for the
// caller on the window's thread, and the converter goes once the call has returned; a converter
// destroyed while the call still runs fails the test, whatever the timing.
#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <string>
#include <thread>

#include "gated_converter.h"
#include "selection/export_messages.h"
#include "selection_fixture.h"
#include "testing/support/event_wait.h"

namespace apptest {
namespace {

class ClosingTheMapFixture : public SelectionFixture {
 protected:
  // Opens the map with its converter behind a gate that holds `call`.
  void OpenWithTheCallHeld(const std::string& call) {
    gate_.emplace(call);
    manager_->SetConverterFactory([this](TerravaObjectByteStream* stream) -> KDF2MapManager* {
      KDF2MapManager* real = KDF2MapManager::Create(stream);
      return real ? new GatedConverter(real, *gate_) : nullptr;
    });
    manager_->SetLoansAwaitedHook([this] {
      // Waited for on the window's thread, the caller is let go, so that the test fails rather than
      // hangs.
      if (QThread::currentThread() != qApp->thread()) return;
      awaitedOnTheWindowsThread_ = true;
      gate_->open();
    });
    ASSERT_TRUE(OpenMap());
  }
  void TearDown() override {
    if (gate_) gate_->open();
    SelectionFixture::TearDown();
  }
  // Queued to this (the user-interface) thread: once the caller is held in its call, the map is
  // closed here, and the caller let go once the close has returned.
  void CloseTheMapOnceHeld() {
    QMetaObject::invokeMethod(
        &panel_,
        [this] {
          ASSERT_TRUE(gate_->waitUntilHolding()) << "no caller came into the call";
          manager_->CloseVolume();
          closed_ = true;
          inTheCallAfterTheClose_ = gate_->inTheCall();
          gate_->open();
        },
        Qt::QueuedConnection);
  }
  void ExpectTheCloseWentOnAndTheConverterWentAfterTheCall() {
    EXPECT_TRUE(closed_);
    EXPECT_FALSE(awaitedOnTheWindowsThread_) << "the close waited for the caller on the window's thread";
    EXPECT_TRUE(inTheCallAfterTheClose_) << "the close returned only once the call had";
    EXPECT_TRUE(testsupport::waitFor([this] { return gate_->destroyed(); }, std::chrono::seconds(10)))
        << "the closed map's converter never went";
    EXPECT_FALSE(gate_->destroyedInTheCall()) << "the converter was destroyed while the call still ran on it";
    EXPECT_EQ(manager_->GetKDF2MapManager(), nullptr);
  }

  std::optional<CallGate> gate_;
  bool awaitedOnTheWindowsThread_ = false;
  bool closed_ = false;
  bool inTheCallAfterTheClose_ = false;
};

struct HeldCall {
  const char* call;
  bool write;  // a write run, else a size run
};

class ClosingTheMap : public ClosingTheMapFixture, public ::testing::WithParamInterface<HeldCall> {};

TEST_P(ClosingTheMap, WhileACallerIsInACallOnTheConverterGoesOnAndTheConverterGoesAfterTheCall) {
  OpenWithTheCallHeld(GetParam().call);
  Reserve(1, 1);
  RunOnWorker([&] {
    CloseTheMapOnceHeld();
    return GetParam().write ? manager_->CopyAndDeleteMap(&panel_) : manager_->CalculateSize(&panel_);
  });
  ExpectTheCloseWentOnAndTheConverterWentAfterTheCall();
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

TEST_F(ClosingTheMapWhileLent, GoesOnAndTheConverterGoesAfterTheCall) {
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
  ExpectTheCloseWentOnAndTheConverterWentAfterTheCall();
  EXPECT_FALSE(
      manager_->WithKDF2MapManager(call, [](KDF2MapManager&) { ADD_FAILURE() << "no map is open"; }));
}

}  // namespace
}  // namespace apptest
