#pragma once
// The program under test: a recording stand-in for the library calls, a map disc from the disc
// builder on a CD-ROM letter, private registry, runtime and data folders, and answered message
// boxes and modal dialogs.

#include <gtest/gtest.h>

#include <QDialog>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/library_services.h"
#include "application/orlique_app.h"
#include "platform/ui/message_box.h"
#include "testing/discbuilder/disc_builder.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace apptest {

// Logs every library call by name and makes it as the program does.
class RecordingLibraries : public orlique::LibraryServices {
 public:
  void initializePreferences() override;
  void initializeExport() override;
  void startupSearch() override;
  void initializeVolumes(QWidget* mainWindow) override;
  void initializeMapObjects() override;
  void shutdownSearch() override;
  void finalizePostalSearch() override;
  void terminateVolumes() override;
  void terminatePreferences() override;
  void terminateExport() override;
  bool openVolume(std::int16_t kind, std::uint16_t discCode, char* mapPath, char* infoPath,
                  std::int16_t* mapHandle, std::int16_t* infoHandle) override;
  PictoraInterface* createDrawing(std::int16_t mapHandle) override;
  CategoryList* createCategoryList(pictora::CategoryTable* table) override;
  void openSearch(std::int16_t mapHandle, std::int16_t infoHandle) override;
  void openSelection(std::int16_t mapHandle) override;
  void setSelectionView(orlique::DocumentView* view) override;
  void closeSearch(std::int16_t mapHandle, std::int16_t infoHandle) override;
  void destroyCategoryList(CategoryList* list) override;
  void destroyDrawing(PictoraInterface* drawing) override;
  void closeSelection() override;
  void closeVolume(std::int16_t kind, std::int16_t mapHandle, std::int16_t infoHandle) override;
  void volumeDeviceChange(platform::ui::WPARAM event, platform::ui::LPARAM data) override;
  void exportDeviceChange() override;
  bool createExportBar(QWidget* dock) override;
  bool createSearchExportPanel(QWidget* parent) override;
  void showDriveDialog() override;
  void deleteAllSearchData() override;
  void destroyExportBar() override;
  void destroySearchExportPanel() override;
  void destroySelectionPalette() override;
  void cancelExport() override;
  bool isExporting() override { return exporting; }
  void showWaitDialog(int kind) override;
  void hideWaitDialog() override;
  void setSelectMode(int mode) override;

  // The calls since the last clear, and the part from the first call named `from` on.
  std::vector<std::string> log;
  std::vector<std::string> since(const std::string& from) const;
  bool exporting = false;
  // Thrown by openSearch when set.
  std::function<void()> searchFailure;
  // The export bar or the search data's export panel cannot be made.
  bool exportBarFails = false;
  // The card drive dialog was made: the export manager's end takes it away again, before the
  // application goes.
  bool driveDialogMade = false;
  bool exportPanelFails = false;
};

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();
  ~ProgramTest() override;
  static void SetUpTestSuite();

  // The root folder of a disc with that title (format 2.2 unless said) and a root map file;
  // `addToDisc` may write more onto the disc before it is saved.
  std::filesystem::path makeDisc(const std::string& name, const std::string& title, int minorVersion = 2,
                                 const std::function<void(discbuilder::DiscBuilder&)>& addToDisc = {});
  // A data pack with that title in the install folder's pack folder (the install folder is made
  // the test's own).
  std::filesystem::path makePack(const std::string& fileName, const std::string& title);
  // CD-ROM letters and their root folders (an empty path: no disc in the drive).
  void setDrives(const std::vector<std::pair<char, std::filesystem::path>>& drives);
  // Broadcasts a volume notice for the letters and lets it be handled.
  void notice(std::uint32_t event, const std::string& letters);

  orlique::StartupOptions options(std::vector<std::string> arguments = {});
  // Starts a program; the welcome dialog (and any other modal dialog) is closed with `modal`.
  orlique::OrliqueApp& start(std::vector<std::string> arguments = {});
  // How long the program lets a card holding the record of a write cut off stand still before it
  // puts it right, from the next map opened on (none in the tests, unless they ask).
  static void cardStillTime(std::chrono::milliseconds still);
  // Closes the main window as the user does and runs the end of the program.
  void stop();
  static void pump(int ms = 0);
  // Waits until the active map view's map window has drawn everything asked of it, the view has
  // handled what it was told of each picture, and has shown the newest.
  void settleView();

  testsupport::TempDir root_;
  testsupport::ScopedEnv registryEnv_;
  testsupport::ScopedEnv runtimeEnv_;
  testsupport::ScopedEnv dataEnv_;
  RecordingLibraries libraries_;
  // The libraries the program under test calls: the recording stand-in unless a test hands it
  // the real ones.
  orlique::LibraryServices* services_ = &libraries_;
  std::unique_ptr<orlique::OrliqueApp> app_;
  std::vector<platform::ui::MessageBoxRequest> boxes_;
  std::vector<QString> dialogs_;  // window titles of the modal dialogs shown, in order
  // Runs on every modal dialog; closes it (rejects) unless it ends it itself.
  std::function<void(QDialog&)> modal_;
  platform::ui::ScopedMessageBoxHandler boxHandler_;
  platform::ui::ScopedModalHook modalHook_;
};

}  // namespace apptest
