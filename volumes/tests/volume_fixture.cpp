/*
 * Sets up what the volume manager needs around it during a test: a program that answers its
 * callbacks by closing and opening one document, a window that relays device notices, and discs
 * and packs written as files. A test changes the drive table first and then broadcasts a notice;
 * the window posts it back to itself as a private message and hands that to the manager, whose
 * callbacks end up in the program's log. The manager and the drive table are global, so the
 * constructor and the destructor both reset them.
 */
#include "volume_fixture.h"

#include <QApplication>
#include <sstream>

#include "../manager/disc_detection.h"
#include "platform/drive_table.h"
#include "platform/ui/application.h"
#include "platform/ui/device_change.h"
#include "terrava/disc_detection.h"
#include "terrava/map_info.h"

namespace voltest {

namespace {

std::string hex(unsigned value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

}  // namespace

void FakeProgram::willOpenVolume(unsigned short code) {
  log.push_back("open " + hex(code));
  // Another disc can arrive while the eject dialog still shows, so the dialog goes before the
  // document is replaced.
  VolumeManager::SoleInstance.CloseVolumeDialog();
  closeDocument();
  openDisc(code);
}

void FakeProgram::willCloseVolume(short handle) {
  log.push_back("close " + std::to_string(handle));
  closeDocument();
}

void FakeProgram::volumeEjected(short handle) { log.push_back("ejected " + std::to_string(handle)); }
void FakeProgram::volumeReverted(short handle) { log.push_back("reverted " + std::to_string(handle)); }

bool FakeProgram::openDisc(unsigned short code) {
  kind = kVolumeMapDisc;
  discCode = code;
  documentOpen =
      VolumeManager::SoleInstance.OpenVolume(kind, code, nullptr, nullptr, &mapHandle, &infoHandle);
  return documentOpen;
}

bool FakeProgram::openPack(const std::string& mapPath, const std::string& infoPath) {
  kind = kVolumeDataPack;
  // Copies, because data() on a non-const string gives a writable pointer; an empty path is passed
  // as nullptr, meaning no such pack.
  std::string map = mapPath, info = infoPath;
  documentOpen =
      VolumeManager::SoleInstance.OpenVolume(kind, 0, map.empty() ? nullptr : map.data(),
                                             info.empty() ? nullptr : info.data(), &mapHandle, &infoHandle);
  return documentOpen;
}

void FakeProgram::closeDocument() {
  // Makes closing repeatable: after willCloseVolume has closed the document, the call in
  // willOpenVolume finds nothing to do. A document whose opening failed is not closed either.
  if (!documentOpen) return;
  VolumeManager::SoleInstance.CloseVolume(kind, mapHandle, infoHandle);
  documentOpen = false;
  mapHandle = infoHandle = -1;
}

platform::ui::LRESULT MainWindow::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                                platform::ui::LPARAM lParam) {
  if (message == platform::ui::WM_DEVICECHANGE) {
    platform::DeviceNotice notice = platform::deviceNoticeFromMessage(wParam, lParam);
    if ((notice.event == platform::DBT_DEVICEARRIVAL || notice.event == platform::DBT_DEVICEREMOVECOMPLETE) &&
        notice.deviceType == platform::DBT_DEVTYP_VOLUME) {
      platform::ui::postMessage(this, kForwardedDeviceChange, wParam, lParam);
    }
    // Device messages that were not forwarded get this answer too.
    return 1;
  }
  if (message == kForwardedDeviceChange) VolumeManager::SoleInstance.OnDeviceChange(wParam, lParam);
  if (message == platform::ui::WM_CLOSE) ++closeRequests;
  return 0;
}

VolumeTest::VolumeTest()
    : boxHandler_([this](const platform::ui::MessageBoxRequest& request) {
        boxes_.push_back(request);
        return platform::ui::IDOK;
      }),
      discs_(root_ / "discs"),
      identityReader_([](const std::string& path) -> std::optional<discora::PackMapIdentity> {
        short handle = terrava_open(path.c_str(), TerravaOpenMode::read);
        std::optional<discora::PackMapIdentity> identity;
        // The handle has to go back to the reader on both ways out, or later opens in the test
        // would get other handle numbers.
        try {
          if (TerravaMapInfo* info = terrava_getMapInfo(handle))
            identity = discora::packIdentityOf(info->mapID());
        } catch (...) {
          terrava_close(handle);
          throw;
        }
        terrava_close(handle);
        return identity;
      }) {
  std::filesystem::create_directories(discs_);
  // Comes before Initialize, so the manager does not start with drives that an earlier test left
  // in the table.
  platform::setCurrentDrives(platform::DriveTable());
  manager().Initialize(nullptr, discora::makeDialogPrompter(&mainWindow_));
}

// mainWindow_ is a QWidget member, and Qt needs the application object before a widget is
// constructed.
void VolumeTest::SetUpTestSuite() { platform::ui::ensureApplication(); }

VolumeTest::~VolumeTest() {
  // Messages still queued are delivered while the window and the program exist. The second
  // Initialize then replaces the prompter that was made for mainWindow_, which is about to be
  // destroyed.
  pump();
  program_.closeDocument();
  manager().Terminate();
  manager().Initialize(nullptr, nullptr);
  platform::setCurrentDrives(platform::DriveTable());
}

namespace {

discbuilder::DiscBuilder discFor(const std::string& title, bool searchData) {
  discbuilder::LabelSpec label;
  label.title = title;
  label.text1 = "TEXT ONE";
  label.shortText1 = "SHORT1";
  label.shortText2 = "SHORT2-ABCDEFGH";
  if (searchData) {
    label.searchDataSector = 100;
    label.searchDataValue = 1;
  }
  return discbuilder::DiscBuilder(label);
}

}  // namespace

std::filesystem::path VolumeTest::makeDisc(const std::string& title, bool searchData) {
  std::filesystem::path folder = discs_ / title;
  std::filesystem::create_directories(folder);
  discFor(title, searchData).writeMapFile(folder / "Terrava.map");
  return folder;
}

std::filesystem::path VolumeTest::makePack(const std::string& fileName, const std::string& title,
                                           bool searchData) {
  std::filesystem::create_directories(installPacks_);
  std::filesystem::path path = installPacks_ / fileName;
  discFor(title, searchData).writeMapFile(path);
  return path;
}

void VolumeTest::writePackIndex(const std::vector<std::pair<std::string, std::string>>& packs) {
  PackIndexList list;
  for (const auto& [name, fileName] : packs) {
    auto entry = std::make_unique<PackIndexEntry>();
    std::string path = (installPacks_ / fileName).string();
    // Reads the pack itself, so makePack must have written it before; name and path are set
    // afterwards and win over what was filled in.
    entry->FillFromFile(path);
    entry->name = name;
    entry->path = path;
    list.Append(std::move(entry));
  }
  ASSERT_TRUE(WritePackIndex(list, installPacks_.string()));
}

void VolumeTest::setDrives(const std::vector<std::pair<char, std::filesystem::path>>& drives) {
  std::vector<platform::DriveInfo> infos;
  for (const auto& [letter, root] : drives) {
    // A drive without a disc keeps a root that does not exist.
    infos.push_back({letter, platform::DriveKind::CdRom, root.empty() ? discs_ / "empty-drive" : root, {}});
  }
  // Replaces the whole table, so a letter left out is gone. Nobody is told: the manager hears of
  // the change through notice().
  platform::setCurrentDrives(platform::DriveTable(std::move(infos)));
}

unsigned short VolumeTest::codeOf(char letter) {
  std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter> list(terrava_detectNewDisc());
  for (int i = 0; list && i < list->count; ++i) {
    // The low byte of a disc code is the drive's index from A: for 'Q' it is 16, so a code ending
    // in 0x10 matches.
    if ((list->entries[i].discCode & 0xFF) == static_cast<unsigned>(letter - 'A'))
      return list->entries[i].discCode;
  }
  ADD_FAILURE() << "no disc in drive " << letter;
  return 0;
}

void VolumeTest::notice(std::uint32_t event, const std::string& letters) {
  platform::DeviceNotice n;
  n.event = event;
  // One bit per letter, counted from A: "E" sets bit 4 (0x10), "Q" bit 16 (0x10000). Letters must
  // be capitals.
  for (char letter : letters) n.unitMask |= 1u << (letter - 'A');
  platform::ui::broadcastDeviceNotice(n);
  pump();
}

void VolumeTest::pump() {
  // Handling one message can post the next, as the forwarded notice does. Four rounds are a fixed
  // number, not a wait for a result.
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}

}  // namespace voltest
