#pragma once
// The volume manager under test: a stand-in for the main program (its volume callbacks, its
// map document and its main window, which forwards device notices as the main frame does),
// discs from the disc builder in the drives of a test drive table, data packs in the install
// folder's pack folder, and answered message boxes.

#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "discora/volume_manager.h"
#include "orlique/app_services.h"
#include "pack_index_fixture.h"
#include "platform/device_watcher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "testing/discbuilder/disc_builder.h"

namespace voltest {

// What the main program does on the volume manager's callbacks: it keeps one map document open
// through OpenVolume and closes it through CloseVolume, and logs every call.
class FakeProgram : public orlique::VolumeCallbacks {
 public:
  void willOpenVolume(unsigned short discCode) override;
  void willCloseVolume(short mapHandle) override;
  void volumeEjected(short mapHandle) override;
  void volumeReverted(short mapHandle) override;

  bool openDisc(unsigned short discCode);
  bool openPack(const std::string& mapPath, const std::string& infoPath);
  void closeDocument();

  bool documentOpen = false;
  short kind = 0;
  unsigned short discCode = 0;
  short mapHandle = -1;
  short infoHandle = -1;
  std::vector<std::string> log;
};

// The main frame's part: a volume notice is answered, posted again as a private message, and
// handed to the volume manager from there. WM_CLOSE is counted.
class MainWindow : public platform::ui::MessageTarget<QWidget> {
 public:
  static constexpr platform::ui::UINT kForwardedDeviceChange = platform::ui::WM_USER + 100;
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;
  int closeRequests = 0;
};

class VolumeTest : public packtest::PackFolderTest {
 protected:
  VolumeTest();
  ~VolumeTest() override;
  static void SetUpTestSuite();

  // A disc with that title, as a root map file "Terrava.map" in a folder of its own that a
  // CD-ROM letter can name as its root.
  std::filesystem::path makeDisc(const std::string& title, bool searchData = false);
  // Writes the disc as a pack file in the install folder's pack folder.
  std::filesystem::path makePack(const std::string& fileName, const std::string& title,
                                 bool searchData = false);
  // Writes the pack folder's index with these packs (name, file name) in this order.
  void writePackIndex(const std::vector<std::pair<std::string, std::string>>& packs);

  // CD-ROM letters with their root folders (an empty path: a drive without a disc).
  void setDrives(const std::vector<std::pair<char, std::filesystem::path>>& drives);
  // The disc code that detection gives the disc in this drive.
  unsigned short codeOf(char letter);
  // Broadcasts a device notice for the letters and lets the event loop deliver it.
  void notice(std::uint32_t event, const std::string& letters);
  static void pump();

  VolumeManager& manager() { return VolumeManager::SoleInstance; }

  FakeProgram program_;
  orlique::ScopedVolumeCallbacks callbacks_{program_};
  MainWindow mainWindow_;
  std::vector<platform::ui::MessageBoxRequest> boxes_;
  platform::ui::ScopedMessageBoxHandler boxHandler_;
  std::filesystem::path discs_;
  // Pack identities come from the reader, as the index's own reader takes them.
  discora::ScopedPackIdentityReader identityReader_;
};

}  // namespace voltest
