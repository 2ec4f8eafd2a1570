#pragma once
// The search data export under test: a synthetic disc with address and facility indexes read
// into an index set, a manager of its own with a fake worker whose "card" is a list the test
// fills, a stand-in main window and export panel that record what reaches them, and message
// boxes answered by the test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "../disc/disc_index_fixture.h"
#include "export/export_page.h"
#include "export/export_panel.h"
#include "export/search_data_export_impl.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "search/terrava_srch.h"
#include "search/terrava_srch_exception.h"
#include "testing/support/scoped_env.h"

namespace exporttest {

using namespace searchexport;
using disctest::sj;
using disctest::u8;

// Records the private messages it gets: the main window, and the card export manager's panel.
class Recorder : public platform::ui::MessageTarget<QWidget> {
 public:
  struct Message {
    platform::ui::UINT message;
    platform::ui::WPARAM wParam;
    platform::ui::LPARAM lParam;
  };
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override {
    messages.push_back({message, wParam, lParam});
    return 0;
  }
  int count(platform::ui::UINT message) const;
  // The lParams of the size states posted for `pane`, in order.
  std::vector<long long> sizeStates(int pane) const;
  std::vector<Message> messages;
};

// The program's side of the search library while it lives: the main window that the library's
// notices go to, as the program gives it.
class ProgramMainWindow final : public search::MapPresenter {
 public:
  explicit ProgramMainWindow(QWidget& mainWindow)
      : mainWindow_(mainWindow), previous_(search::setMapPresenter(this)) {}
  ~ProgramMainWindow() override { search::setMapPresenter(previous_); }
  ProgramMainWindow(const ProgramMainWindow&) = delete;
  ProgramMainWindow& operator=(const ProgramMainWindow&) = delete;
  QWidget* mainWindow() override { return &mainWindow_; }
  bool showPosition(const MapCoord&) override { return false; }

 private:
  QWidget& mainWindow_;
  search::MapPresenter* previous_;
};

// Makes the manager's panel as the program does: in the map's frame, while that frame is not yet in
// the main window, which it joins afterwards. The frame belongs to the main window.
QWidget* createPanelInAMapFrame(SearchDataExportImpl& manager, QWidget& mainWindow);

// The worker's stand-in: its card is two lists of records; sizes are fixed per reservation; an
// export "writes" by moving reservations to the card, last first, as the real one does.
class FakeWorker : public SrchExportWork {
 public:
  void SetOwner(SrchExportOwner* owner) override { owner_ = owner; }
  void ReportProgress(int step, unsigned value, unsigned) override { progress.emplace_back(step, value); }
  bool CalcAddrSize(std::uint32_t& size) override;
  bool CalcInstSize(std::uint32_t& size) override;
  void ExportAddrSrchData() override;
  void ExportInstSrchData() override;
  void DeleteAddrSrchData() override;
  void DeleteInstSrchData() override;
  std::uint64_t LeftoverSize(bool) override { return 0; }
  void ListAddrSrchFiles(AddrSrchFileList& out) override;
  void ListInstSrchFiles(InstSrchFileList& out) override;
  bool IsInstSrchFileOutdated(const std::string&, const std::string&, const std::string&) override {
    if (outdatedThrows) throw TerravaSrchException(outdatedThrows, "terrava_newBOBS");
    return outdated;
  }
  void RequestCancel(platform::Event* acknowledge) override {
    cancelEvent = acknowledge;
    state = kWorkerCancelRequested;
  }
  int GetState() override { return state; }
  void SetState(int value) override { state = value; }
  void ClearState() override { state = kWorkerIdle; }

  std::vector<AddrSrchFileInfo> cardAddr;
  std::vector<InstSrchFileInfo> cardInst;
  std::uint32_t sizePerFile = 20000;
  std::int32_t throwCode = 0;  // an export or delete throws TerravaSrchException with it
  bool outdated = true;
  std::uint32_t outdatedThrows = 0;  // the disc cannot be read to compare (taken out)
  bool honourCancel = true;          // checkpoints see a cancel
  bool cardOut = false;              // the card cannot be listed (taken out)
  std::function<void()> duringWork;  // runs inside each step, before its work
  std::vector<std::pair<int, unsigned>> progress;
  std::atomic<int> state{0};
  std::atomic<platform::Event*> cancelEvent{nullptr};
  std::atomic<int> works{0};

 private:
  bool checkpoint();
  SrchExportOwner* owner_ = nullptr;
};

class ExportTest : public disctest::DiscIndexTest {
 protected:
  ExportTest();
  ~ExportTest() override;
  static void SetUpTestSuite() { platform::ui::ensureApplication(); }

  // The sample indexes on a disc titled `title` with the data date `date`, read into `set`.
  std::int16_t openDisc(const std::string& title = "SAMPLE MAP", const std::string& date = "04/04/01");
  // The manager's panel, in a map frame of the main window as the program makes it.
  void createPanel() { createPanelInAMapFrame(*manager_, *main_); }
  // The manager told of the disc and of a present card, with its panel in the main window.
  void openPanel();
  // The card export manager's card drive, kept in the settings as the program keeps it, and the
  // card there read; 0: none.
  static void useExportManagerDrive(char letter);
  ExportPage& addressPage() { return *panel()->addressPage(); }
  ExportPage& facilityPage() { return *panel()->facilityPage(); }
  ExportPanel* panel() { return static_cast<ExportPanel*>(manager_->GetExportPanel()); }
  static void pump(int ms = 0);
  // Selects the disc-side rows with these (UTF-8) texts and clicks the reserve button.
  void reserve(ExportPage& page, const std::vector<std::string>& names);
  void selectCardRows(ExportPage& page, const std::vector<std::string>& names);
  static std::vector<std::string> rowTexts(QTreeWidget* list, int column = 0);
  static std::vector<int> rowImages(QTreeWidget* list);
  static AddrSrchFileInfo cardCity(const std::string& prefecture, const std::string& city,
                                   const std::string& title, const std::string& date,
                                   std::uint32_t size = 30000);
  static InstSrchFileInfo cardCategory(const std::string& name, const std::string& category,
                                       std::uint32_t size = 30000);

  testsupport::ScopedEnv registryEnv_;
  std::unique_ptr<Recorder> main_;
  std::unique_ptr<ProgramMainWindow> program_;
  std::unique_ptr<Recorder> exportPanel_;
  std::unique_ptr<SearchDataExportImpl> manager_;
  FakeWorker* worker_ = nullptr;
  std::int16_t handle_ = -1;
  std::vector<platform::ui::MessageBoxRequest> boxes_;
  int answer_ = platform::ui::IDYES;
  platform::ui::ScopedMessageBoxHandler boxHandler_;
};

}  // namespace exporttest
