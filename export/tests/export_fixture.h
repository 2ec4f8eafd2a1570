#pragma once
// The export library under test: card folders mapped as removable drives, a private registry, a
// stand-in main window that records what reaches it, answered message boxes and modal dialogs,
// and fakes of the map and search-data exporters.

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "convoya/convoya.h"
#include "manager/data_export_manager_impl.h"
#include "platform/card_hold.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace convoyatest {

// The program's main window as far as the export library sees it: it records the private
// messages it gets and passes device notices on as the program's main frame does.
class FakeMainWindow : public platform::ui::MessageTarget<QMainWindow> {
 public:
  FakeMainWindow();
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;
  std::vector<platform::ui::UINT> messages;
  std::vector<platform::ui::WPARAM> wParams;  // of each message, in the same order
  int count(platform::ui::UINT message) const;
  QWidget* frame;  // where the export bar goes (a box layout)
};

// One step of a fake run: the progress values it posts, then its end.
struct FakeStep {
  std::vector<int> progress;  // values posted before the end (1..99)
  int end = 100;              // 100, 101 or 102 (0: posts no end)
  long long size = -1;        // a size state to post before the end (-1: none)
};

// The map side: pending flags, and size and write runs that post what they are told. A run can
// be held at a gate so that a test acts while it runs; cancelling releases it with 101.
class FakeMapExport : public convoya::MapExport {
 public:
  bool CalculateSize(QWidget* notify) override;
  void CancelCalculateSize() override;
  bool CopyAndDeleteMap(QWidget* notify) override;
  void CancelCopyAndDeleteMap() override;
  bool HasPendingChanges() override {
    if (auto asked = std::exchange(whenPendingAsked, {})) asked();
    return pending;
  }
  bool IsMapExportPending() override { return pending; }
  KDF2MapManager* GetKDF2MapManager() override { return nullptr; }
  bool WithKDF2MapManager(const char*, const std::function<void(KDF2MapManager&)>&) override { return false; }
  void SetNotifyWnd(QWidget* window) override { notify = window; }
  void SetCardelDrive(char drive, bool present) override;
  void OnCardRemoved(char drive) override { driveCalls.push_back(std::string(1, drive) + " out"); }
  void OnCardInserted(char drive) override { driveCalls.push_back(std::string(1, drive) + " in"); }
  void ShowErrorMsg(const KDF2MapManagerException&, const char*) override {}

  // Lets a held run go on.
  void release();
  // Waits (up to 10 s, longer under the brakes) until a run is held at the gate.
  bool waitUntilHeld();
  bool isHeld();

  std::atomic<bool> pending{false};
  // Called once, at the next question whether anything is pending (on the thread that asks).
  std::function<void()> whenPendingAsked;
  std::atomic<bool> hold{false};       // runs wait at the gate after their first progress value
  std::atomic<bool> holdWrite{false};  // only write runs do
  // A write cancelled at the gate ends done all the same, as a write whose last tile was made
  // before the cancel came.
  std::atomic<bool> writeDoneWhenCancelled{false};
  FakeStep sizeRun{{50}, 100, 4 * 1024 * 1024};
  FakeStep writeRun{{50}, 100, -1};
  // Where the write run puts a file (a host path through the current file system), or empty.
  std::filesystem::path writeTarget;
  // The same as a path below the card drive's root ("\\MAP.DAT"), put on the drive the export
  // manager names when the run writes; empty for none.
  std::string writeOnCard;
  // Called on a write run's thread after the run posted its end (a step that goes on with the
  // card after its dialog has closed); set before the run.
  std::function<void()> afterEnd;
  std::atomic<int> sizeRuns{0}, writeRuns{0}, sizeCancels{0}, writeCancels{0};
  // The card hold each run ran under (platform::currentCardHold on the run's thread).
  std::vector<std::shared_ptr<const platform::CardHold>> holds;
  // "E 1", "E 0" (the drive chosen, a card that is another); "E out", "E in" (the card went, and
  // the same card came back)
  std::vector<std::string> driveCalls;
  // The wait dialog's text at each drive call ("" when none showed).
  std::vector<QString> waitTexts;
  // Called at each SetCardelDrive, after it was noted (on the user-interface thread).
  std::function<void(char drive, bool present)> whenCardSet;
  // SetCardelDrive reads the card of a drive chosen off the user-interface thread, as the program's
  // map side does, and waits for that.
  bool readsTheCard = false;
  QWidget* notify = nullptr;

 private:
  bool run(FakeStep& step, int stepNumber, QWidget* notify, bool write);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool cancelled_ = false;
};

// The search data: what is pending, and runs of its size, export and delete steps that post one
// progress value and their end (or throw, when told).
class FakeSearchExport : public convoya::SearchExport {
 public:
  bool CalcAddrSrchDataSize(QWidget* notify) override { return step(notify, convoya::kStepAddressSize, 1); }
  bool CalcInstSrchDataSize(QWidget* notify) override { return step(notify, convoya::kStepFacilitySize, 2); }
  bool ExportAddrSrchData(char, QWidget* notify) override {
    return step(notify, convoya::kStepAddressWrite, 1);
  }
  bool ExportInstSrchData(char, QWidget* notify) override {
    return step(notify, convoya::kStepFacilityWrite, 2);
  }
  bool DeleteAddrSrchData(char, QWidget* notify) override {
    return step(notify, convoya::kStepAddressDelete, 1);
  }
  bool DeleteInstSrchData(char, QWidget* notify) override {
    return step(notify, convoya::kStepFacilityDelete, 2);
  }
  void CancelExport() override { ++cancels; }
  bool HasAddrSrchDataWork() override { return addressExport || addressDelete; }
  bool HasInstSrchDataWork() override { return facilityExport; }
  bool HasAddrSrchDataToExport() override { return addressExport; }
  bool HasInstSrchDataToExport() override { return facilityExport; }
  bool HasAddrSrchDataToDelete() override { return addressDelete; }
  bool HasInstSrchDataToDelete() override { return false; }
  void SetNotifyWnd(QWidget* window) override { notify = window; }
  void SetCardDrive(char drive, bool present) override;
  void OnCardRemoved(char drive) override;
  void OnCardInserted(char drive) override;

  std::atomic<bool> addressExport{false};
  std::atomic<bool> addressDelete{false};
  std::atomic<bool> facilityExport{false};
  std::atomic<int> throwAtStep{-1};  // the step that throws SrchDataExportException
  // Called as each step starts, on the run's thread; false: the step was cancelled and ends with
  // 101. Set before the run.
  std::function<bool(int step)> gate;
  std::atomic<int> cancels{0};
  long long addressSize = 2 * 1024 * 1024;
  long long facilitySize = 1024 * 1024;
  std::vector<int> steps;                                        // the steps run, in order
  std::vector<std::shared_ptr<const platform::CardHold>> holds;  // each step's, as the map side's
  std::vector<std::string> driveCalls;
  QWidget* notify = nullptr;

 private:
  // Facility data has no deletions in these fakes.
  bool step(QWidget* notify, int stepNumber, int kind);
};

class ExportTest : public ::testing::Test {
 protected:
  ExportTest();
  ~ExportTest() override;
  static void SetUpTestSuite();

  convoya::DataExportManagerImpl& manager() { return convoya::DataExportManagerImpl::instance(); }
  // A card folder (with the card marker unless told) mapped as removable drive `letter`,
  // replacing the drive table.
  std::filesystem::path mapCard(char letter, bool marker = true);
  void setDrives(const std::string& table);
  // The export bar in the fake main window; its start choice is made at once.
  convoya::DataExportPanel* createBar();
  // The manager looks at the card drive now, as the presence poll does, and has handled what it
  // saw: a test that changed the card calls this rather than waiting for the poll.
  void seeTheCardNow();
  static void pump(int ms = 0);
  // Pumps until `done` or 10 s (longer under the brakes).
  static bool pumpUntil(const std::function<bool()>& done);
  // A button of the export panel pressed, and gone on from: a run starts once the card has been
  // looked at off this thread, and is on the screen until it ends.
  static void press(convoya::DataExportPanel* panel, int button);
  QString labelText(int id);

  testsupport::TempDir root_;
  testsupport::ScopedEnv registryEnv_;
  std::unique_ptr<FakeMainWindow> main_;
  FakeMapExport map_;
  std::vector<platform::ui::MessageBoxRequest> boxes_;
  std::vector<QString> dialogs_;
  std::function<void(QDialog&)> modal_;
  int modalRuns_ = 0;
  platform::ui::ScopedMessageBoxHandler boxHandler_;
  platform::ui::ScopedModalHook modalHook_;
};

}  // namespace convoyatest
