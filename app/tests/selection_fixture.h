#pragma once
// The selection manager on the real converter: a synthetic map disc opened in the reader, a card
// folder on the removable drive E:, a stand-in for the card export manager and a panel that
// records what the manager posts to it. Runs go on a thread of their own while the test's thread
// delivers the messages, as the user-interface thread does.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "selection/card_export_side.h"
#include "selection/map_select_manager_impl.h"
#include "selection/selection_view.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace apptest {

// The card export manager as the selection manager sees it.
class FakeExport final : public orlique::CardExportSide {
 public:
  char driveLetter() override { return drive; }
  bool cardPresent() override { return present; }
  void setResult(int r) override { result = r; }
  bool interrupted() override { return result == orlique::kExportInterrupted; }
  bool failed() override { return result == orlique::kExportFailed; }
  void closeProgressDialog() override { ++progressClosed; }
  void setErrorShown(bool shown) override { errorShown = shown; }
  void showCardNotInserted() override { ++noCardShown; }
  // The wait dialog's modal loop: messages are delivered until the task ends it.
  bool runModalTask(int, std::function<void()> task) override;
  // Off the window's thread, as the export manager reads the card, and returns once it has.
  void readTheCard(std::function<void()> read, std::function<void()> then) override;
  void endModalTask() override { taskEnded = true; }

  char drive = 'E';
  bool present = true;
  std::atomic<int> result{0};
  int progressClosed = 0;
  bool errorShown = false;
  int noCardShown = 0;
  bool refuseTasks = false;  // another wait dialog is showing
  std::atomic<bool> taskEnded{false};
};

// The open map's view: records what the manager asks of it.
class FakeView final : public orlique::SelectionView {
 public:
  void ClearAllMesh() override { ++cleared; }
  void RefreshMap() override { ++refreshed; }
  void SetMode(int m) override { mode = m; }
  void SetKDF2MeshTilingExponent(std::uint8_t e) override { exponent = e; }
  void EnableReadKDF2Mesh(bool on) override { reading = on; }
  int GetSelectedMeshCount() override { return 0; }

  int cleared = 0, refreshed = 0, mode = -1, exponent = -1;
  bool reading = true;
};

// The export panel: every message it receives.
class RecordingPanel final : public platform::ui::MessageTarget<QWidget> {
 public:
  struct Message {
    platform::ui::UINT message;
    platform::ui::WPARAM wParam;
    platform::ui::LPARAM lParam;
    bool operator==(const Message&) const = default;
  };
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override {
    messages.push_back({message, wParam, lParam});
    return 0;
  }
  std::vector<platform::ui::LPARAM> values(platform::ui::UINT message) const {
    std::vector<platform::ui::LPARAM> out;
    for (const Message& m : messages)
      if (m.message == message) out.push_back(m.lParam);
    return out;
  }
  std::vector<Message> messages;
};

class SelectionFixture : public ::testing::Test {
 protected:
  // Level-0 sheets are a 4 x 4 grid, each cut 2 x 2 into detail sheets, with units in every one.
  static discbuilder::MapDiscSpec Recipe();

  void SetUp() override;
  void TearDown() override;

  // Opens the disc in the reader and the manager on it.
  bool OpenMap(const discbuilder::MapDiscSpec& recipe = Recipe());
  std::int16_t Sheet(int column, int row) const;
  // Reserves (or releases) a level-0 sheet as the view does.
  void Reserve(int column, int row, bool select = true);
  // Runs `run` on a thread of its own, delivering messages here until it returns (fails the test
  // after a minute); its result.
  bool RunOnWorker(const std::function<bool()>& run);
  bool CalculateSize() {
    return RunOnWorker([this] { return manager_->CalculateSize(&panel_); });
  }
  bool Write() {
    return RunOnWorker([this] { return manager_->CopyAndDeleteMap(&panel_); });
  }  // The delete-all command, once it has ended.
  orlique::MapDeletion DeleteAllMapData();

  // Delivers what is queued for this thread.
  static void Deliver();

  std::filesystem::path CardPath(const std::string& relative) const { return card_.path() / relative; }
  std::filesystem::path StartFile() const { return CardPath("PALM/PROGRAMS/LMP2/LMPMAP.dat"); }
  std::vector<std::uint8_t> StartFileBytes() const;
  // The write whose record the card holds noted as the program notes its own (a cut made again from a
  // write's log), and the card looked at next as seen anew: as at the program's next start, or the
  // card put back.
  void TakeTheRecordOnTheCardForTheProgramsOwn();

  // The application comes before the widgets below.
  struct Application {
    Application();
  } application_;
  testsupport::TempDir card_;
  testsupport::TempDir discDir_;
  // The program's settings, where it notes its card writes, the test's own.
  testsupport::ScopedEnv registry_{"ORLIQUE_REGISTRY_DIR", (discDir_.path() / "registry").string()};
  // Every box the manager shows, answered with OK unless a test answers it itself.
  std::vector<platform::ui::MessageBoxRequest> boxes_;
  platform::ui::ScopedMessageBoxHandler boxHandler_{[this](const platform::ui::MessageBoxRequest& request) {
    boxes_.push_back(request);
    return platform::ui::IDOK;
  }};
  testsupport::ScopedEnv params_{"ORLIQUE_PARAM_DIR", TILEWRIGHT_DEFAULT_PARAM_DIR};
  std::optional<discbuilder::MapDisc> map_;
  std::int16_t handle_ = -1;
  FakeExport export_;
  FakeView view_;
  RecordingPanel panel_;
  QWidget mainWindow_;
  std::unique_ptr<orlique::MapSelectManagerImpl> manager_;
};

}  // namespace apptest
