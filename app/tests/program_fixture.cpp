#include "program_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <algorithm>

#include "frame/main_frame.h"
#include "pictora/exceptions.h"
#include "pictora/map_window.h"
#include "selection/map_select_manager_impl.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/device_change.h"
#include "testing/support/brake_limits.h"
#include "testing/discbuilder/map_disc.h"
#include "view/map_view.h"
#include "convoya/card_question.h"

namespace apptest {

void RecordingLibraries::initializePreferences() {
  log.push_back("initializePreferences");
  LibraryServices::initializePreferences();
}
void RecordingLibraries::initializeExport() { log.push_back("initializeExport"); }
void RecordingLibraries::startupSearch() {
  log.push_back("startupSearch");
  LibraryServices::startupSearch();
}
void RecordingLibraries::initializeVolumes(QWidget* mainWindow) {
  log.push_back("initializeVolumes");
  LibraryServices::initializeVolumes(mainWindow);
}
void RecordingLibraries::initializeMapObjects() {
  log.push_back("initializeMapObjects");
  LibraryServices::initializeMapObjects();
}
void RecordingLibraries::shutdownSearch() {
  log.push_back("shutdownSearch");
  LibraryServices::shutdownSearch();
}
void RecordingLibraries::finalizePostalSearch() {
  log.push_back("finalizePostalSearch");
  LibraryServices::finalizePostalSearch();
}
void RecordingLibraries::terminateVolumes() {
  log.push_back("terminateVolumes");
  LibraryServices::terminateVolumes();
}
void RecordingLibraries::terminatePreferences() {
  log.push_back("terminatePreferences");
  LibraryServices::terminatePreferences();
}
void RecordingLibraries::terminateExport() {
  log.push_back("terminateExport");
  if (driveDialogMade) LibraryServices::terminateExport();
  driveDialogMade = false;
}
bool RecordingLibraries::openVolume(std::int16_t kind, std::uint16_t discCode, char* mapPath, char* infoPath,
                                    std::int16_t* mapHandle, std::int16_t* infoHandle) {
  log.push_back("openVolume");
  return LibraryServices::openVolume(kind, discCode, mapPath, infoPath, mapHandle, infoHandle);
}
PictoraInterface* RecordingLibraries::createDrawing(std::int16_t mapHandle) {
  log.push_back("createDrawing");
  return LibraryServices::createDrawing(mapHandle);
}
CategoryList* RecordingLibraries::createCategoryList(pictora::CategoryTable* table) {
  log.push_back("createCategoryList");
  return LibraryServices::createCategoryList(table);
}
void RecordingLibraries::openSearch(std::int16_t mapHandle, std::int16_t infoHandle) {
  log.push_back("openSearch");
  LibraryServices::openSearch(mapHandle, infoHandle);
  if (searchFailure) searchFailure();
}
void RecordingLibraries::openSelection(std::int16_t mapHandle) {
  log.push_back("openSelection");
  LibraryServices::openSelection(mapHandle);
}
void RecordingLibraries::setSelectionView(orlique::DocumentView* view) {
  log.push_back("setSelectionView");
  LibraryServices::setSelectionView(view);
}
void RecordingLibraries::closeSearch(std::int16_t mapHandle, std::int16_t infoHandle) {
  log.push_back("closeSearch");
  LibraryServices::closeSearch(mapHandle, infoHandle);
}
void RecordingLibraries::destroyCategoryList(CategoryList* list) {
  log.push_back("destroyCategoryList");
  LibraryServices::destroyCategoryList(list);
}
void RecordingLibraries::destroyDrawing(PictoraInterface* drawing) {
  log.push_back("destroyDrawing");
  LibraryServices::destroyDrawing(drawing);
}
void RecordingLibraries::closeSelection() {
  log.push_back("closeSelection");
  LibraryServices::closeSelection();
}
void RecordingLibraries::closeVolume(std::int16_t kind, std::int16_t mapHandle, std::int16_t infoHandle) {
  log.push_back("closeVolume");
  LibraryServices::closeVolume(kind, mapHandle, infoHandle);
}
void RecordingLibraries::volumeDeviceChange(platform::ui::WPARAM event, platform::ui::LPARAM data) {
  log.push_back("volumeDeviceChange");
  LibraryServices::volumeDeviceChange(event, data);
}
void RecordingLibraries::exportDeviceChange() { log.push_back("exportDeviceChange"); }
bool RecordingLibraries::createExportBar(QWidget*) {
  log.push_back("createExportBar");
  return !exportBarFails;
}
bool RecordingLibraries::createSearchExportPanel(QWidget* parent) {
  return !exportPanelFails && LibraryServices::createSearchExportPanel(parent);
}
void RecordingLibraries::showDriveDialog() {
  log.push_back("showDriveDialog");
  driveDialogMade = true;
  LibraryServices::showDriveDialog();
}
void RecordingLibraries::deleteAllSearchData() {
  log.push_back("deleteAllSearchData");
  LibraryServices::deleteAllSearchData();
}
void RecordingLibraries::destroyExportBar() { log.push_back("destroyExportBar"); }
void RecordingLibraries::destroySearchExportPanel() {
  log.push_back("destroySearchExportPanel");
  LibraryServices::destroySearchExportPanel();
}
void RecordingLibraries::destroySelectionPalette() {
  log.push_back("destroySelectionPalette");
  LibraryServices::destroySelectionPalette();
}
void RecordingLibraries::cancelExport() { log.push_back("cancelExport"); }
void RecordingLibraries::showWaitDialog(int kind) { log.push_back("showWaitDialog " + std::to_string(kind)); }
void RecordingLibraries::hideWaitDialog() { log.push_back("hideWaitDialog"); }
void RecordingLibraries::setSelectMode(int mode) {
  log.push_back("setSelectMode " + std::to_string(mode));
  LibraryServices::setSelectMode(mode);
}

std::vector<std::string> RecordingLibraries::since(const std::string& from) const {
  auto it = std::find(log.begin(), log.end(), from);
  return std::vector<std::string>(it, log.end());
}

ProgramTest::ProgramTest()
    : registryEnv_("ORLIQUE_REGISTRY_DIR", (root_ / "registry").string()),
      runtimeEnv_("XDG_RUNTIME_DIR", (root_ / "runtime").string()),
      dataEnv_("XDG_DATA_HOME", (root_ / "data").string()),
      boxHandler_([this](const platform::ui::MessageBoxRequest& request) {
        boxes_.push_back(request);
        return platform::ui::IDOK;
      }),
      modalHook_([this](QDialog& dialog) {
        dialogs_.push_back(dialog.windowTitle());
        // What a test does in the dialog may take the dialog away with its window.
        const QPointer<QDialog> guarded(&dialog);
        if (modal_) modal_(dialog);
        // What the test's keys asked of the card is looked at off this thread, and the dialog goes
        // on from it: it ends then, or waits for the user.
        (void)QTest::qWaitFor([&] { return !guarded || !guarded->isVisible() || convoya::cardWorkSettled(); },
                              testsupport::underTheBrakes(10'000));
        if (guarded && guarded->isVisible()) guarded->reject();
        // A dialog that refuses to be cancelled still ends: a test never waits for a person.
        if (guarded && guarded->isVisible()) guarded->done(platform::ui::IDCANCEL);
      }) {
  std::filesystem::create_directories(root_ / "runtime");
  std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
  // An install folder of the test's own: the program's folder holds the sample packs that the
  // build made, which would stand in the way of a start without a disc.
  std::filesystem::create_directories(root_ / "install");
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
      .setString("RootPath", (root_ / "install").string());
  setDrives({});
  // A card the test changes only between the program's looks stands still at every look: a write
  // cut off on it is put right at the next look, unless a test asks for the program's own wait.
  cardStillTime(std::chrono::milliseconds(0));
}

void ProgramTest::cardStillTime(std::chrono::milliseconds still) {
  static_cast<orlique::MapSelectManagerImpl&>(orlique::MapSelectManager::GetSoleInstance()).SetCardStillTime(still);
}

ProgramTest::~ProgramTest() {
  if (app_) stop();
  platform::setCurrentDrives(platform::DriveTable());
}

void ProgramTest::SetUpTestSuite() { platform::ui::ensureApplication(); }

std::filesystem::path ProgramTest::makeDisc(const std::string& name, const std::string& title,
                                            int minorVersion,
                                            const std::function<void(discbuilder::DiscBuilder&)>& addToDisc) {
  discbuilder::MapDiscSpec recipe;
  recipe.label.minorVersion = std::uint8_t(minorVersion);
  recipe.label.title = title;
  recipe.label.text1 = "Copyright Morvex test data";
  recipe.label.shortText1 = "98";
  // The disc as detection finds it in a drive: its root holds the root map file.
  const auto folder = root_ / name;
  std::filesystem::create_directories(folder);
  discbuilder::MapDisc disc = discbuilder::buildMapDisc(recipe);
  if (addToDisc) addToDisc(disc.disc);
  disc.disc.writeMapFile(folder / "Terrava.map");
  return folder;
}

std::filesystem::path ProgramTest::makePack(const std::string& fileName, const std::string& title) {
  const auto install = root_ / "install";
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
      .setString("RootPath", install.string());
  const auto folder = install / "VolumeManager";
  std::filesystem::create_directories(folder);
  discbuilder::MapDiscSpec recipe;
  recipe.label.title = title;
  const auto path = folder / fileName;
  discbuilder::buildMapDisc(recipe).disc.writeMapFile(path);
  return path;
}

void ProgramTest::setDrives(const std::vector<std::pair<char, std::filesystem::path>>& drives) {
  std::string text;
  for (const auto& [letter, image] : drives) {
    if (!text.empty()) text += ";";
    // A drive without a disc: an empty folder as its root.
    std::filesystem::path target = image;
    if (target.empty()) {
      target = root_ / (std::string("empty-") + letter);
      std::filesystem::create_directories(target);
    }
    text += std::string(1, letter) + "=cdrom:" + target.string();
  }
  platform::setCurrentDrives(platform::DriveTable::parse(text));
}

void ProgramTest::notice(std::uint32_t event, const std::string& letters) {
  platform::DeviceNotice n;
  n.event = event;
  n.deviceType = platform::DBT_DEVTYP_VOLUME;
  for (char letter : letters) n.unitMask |= 1u << (letter - 'A');
  platform::ui::broadcastDeviceNotice(n);
  pump(50);
}

orlique::StartupOptions ProgramTest::options(std::vector<std::string> arguments) {
  orlique::StartupOptions o;
  o.arguments = std::move(arguments);
  o.globalMutexName = "VornOrlique-test";
  o.runtimeDir = QString::fromStdString((root_ / "runtime").string());
  o.programPath = "/opt/orlique/Orlique";
  o.watchDevices = false;
  o.serveAutomation = false;
  o.watchSession = false;
  return o;
}

orlique::OrliqueApp& ProgramTest::start(std::vector<std::string> arguments) {
  app_ = std::make_unique<orlique::OrliqueApp>(*services_, options(std::move(arguments)));
  app_->InitInstance();
  pump();
  return *app_;
}

void ProgramTest::stop() {
  if (app_->mainFrame()) app_->mainFrame()->close();
  app_->ExitInstance();
  app_.reset();
  pump();
}

void ProgramTest::pump(int ms) {
  QApplication::processEvents();
  if (ms > 0) QTest::qWait(ms);
  QApplication::processEvents();
}

void ProgramTest::settleView() {
  const QPointer<orlique::MapView> view =
      app_ ? dynamic_cast<orlique::MapView*>(app_->mainFrame()->activeView()) : nullptr;
  if (!view || !view->GetLMMapWindowInterface()) return;
  // A wait for the picture returns once every draw asked for has been drawn and handed to the view,
  // and the view has what a picture brings once it has handled every notice given by then. What it
  // does on a notice may ask for another picture: the view has settled when a round brings none.
  const int limit = testsupport::underTheBrakes(30'000);
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    pump();
    if (!view) return;
    const unsigned given = view->noticesGiven();
    LMMapWindowInterface* window = view->GetLMMapWindowInterface();
    try {
      window->UnlockSurface(window->LockSurface(1));
    } catch (const PictoraException&) {
      // No picture to lend: the view has no surfaces yet, and nothing is drawn.
    }
    const bool handled = QTest::qWaitFor(
        [&] { return !view || view->noticesHandled() == view->noticesGiven(); },
        std::max(0, limit - int(clock.elapsed())));
    if (!view) return;
    if (handled && view->noticesGiven() == given) break;
    if (clock.elapsed() > limit) {
      ADD_FAILURE() << "the map view was still drawing after " << limit << " ms";
      break;
    }
  }
  view->repaint();
}

}  // namespace apptest
