// The export panel: size states and progress as the exporters post them, the pending count,
// the capacity, and the card drive chosen at start, in the drive dialog and followed in and out.

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <string>

#include "dialogs/card_drive_dialog.h"
#include "dialogs/export_progress_dialog.h"
#include "export_fixture.h"
#include "platform/device_watcher.h"
#include "platform/registry.h"
#include "platform/ui/device_change.h"
#include "platform/ui/dialog_template.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_gate.h"

namespace convoyatest {
namespace {

using namespace convoya;
using platform::ui::postMessage;
using testsupport::FileFault;
using testsupport::ScopedFileFault;

QString u8(const char* text) { return QString::fromUtf8(text); }

class PanelTest : public ExportTest {
 protected:
  void sizeState(int kind, long long state) {
    postMessage(panel_, UM_EXPORT_SIZE_STATE, kind, state);
    pump();
  }
  void progress(int step, int value) {
    postMessage(panel_, UM_EXPORT_PROGRESS, step, value);
    pump();
  }
  DataExportPanel* panel_ = nullptr;
};

TEST_F(PanelTest, SizeStatesShowInTheirKindAndTheTotal) {
  mapCard('E');
  panel_ = createBar();
  for (int kind : {0, 1, 2}) sizeState(kind, kSizeCalculating);
  for (int id : {DataExportPanel::kMapSize, DataExportPanel::kAddressSize, DataExportPanel::kFacilitySize,
                 DataExportPanel::kTotalSize})
    EXPECT_EQ(labelText(id), u8("計算中...")) << id;
  sizeState(1, kSizeNotCalculated);
  EXPECT_EQ(labelText(DataExportPanel::kAddressSize), u8("未計算"));
  EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("未計算"));
  sizeState(2, kSizeNothingPending);
  EXPECT_EQ(labelText(DataExportPanel::kFacilitySize), u8("0 KB"));
  sizeState(0, 1000 * 1024);
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("1.0 MB"));
  EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("1.0 MB"));
  // A kind the panel does not know changes no size.
  sizeState(5, 999 * 1024);
  EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("1.0 MB"));
}

TEST_F(PanelTest, ThereIsOneBarAndAFrameAskingWhileItStandsElsewhereGetsNone) {
  mapCard('E');
  panel_ = createBar();
  QWidget other;
  EXPECT_EQ(manager().CreateExportBar(&other), 0);
  EXPECT_EQ(manager().GetPanel(), panel_);
  EXPECT_EQ(panel_->window(), main_->frame->window()) << "the bar stays where it is";
  EXPECT_EQ(manager().CreateExportBar(nullptr), 0);
  // Once its frame has given it up, the next frame gets it.
  manager().DestroyExportBar();
  EXPECT_EQ(manager().CreateExportBar(&other), 1);
  ASSERT_NE(manager().GetPanel(), nullptr);
  EXPECT_TRUE(other.isAncestorOf(manager().GetPanel()));
  manager().DestroyExportBar();
}

TEST_F(PanelTest, TheNeededSizeIsHandedOverWithTheLastRealSize) {
  mapCard('E');
  panel_ = createBar();
  // A calculation started with two items pending (map and address data).
  map_.pending = true;
  FakeSearchExport search;
  search.addressExport = true;
  setSearchExport(&search);
  map_.hold = true;
  modal_ = [&](QDialog& dialog) {
    if (&dialog != static_cast<QDialog*>(panel_->GetProgressDialog())) return;
    ASSERT_TRUE(pumpUntil([&] { return map_.isHeld(); }));
    EXPECT_EQ(panel_->pendingCount(), 2);
    // The map's real size arrives first; a facility state of -3 in between counts nothing.
    sizeState(kMapData, 3 * 1024);
    EXPECT_TRUE(manager().isBusy());
    sizeState(kFacilityData, kSizeNothingPending);
    EXPECT_EQ(panel_->pendingCount(), 1);
    EXPECT_TRUE(manager().isBusy());
    map_.sizeRun.size = -1;  // the map's own size is already in
    map_.release();
  };
  press(panel_, DataExportPanel::kCalculateButton);
  EXPECT_FALSE(manager().isBusy());
  EXPECT_EQ(manager().neededSize(), 3.0 * 1024 + 2.0 * 1024 * 1024);
  setSearchExport(nullptr);
}

TEST_F(PanelTest, AFinishedWriteOrDeleteShowsItsKindEmpty) {
  mapCard('E');
  panel_ = createBar();
  sizeState(kMapData, 5 * 1024);
  sizeState(kAddressData, 7 * 1024);
  progress(kStepMapSize, 100);  // only the capacity is looked at again
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("5 KB"));
  progress(kStepAddressDelete, 100);
  EXPECT_EQ(labelText(DataExportPanel::kAddressSize), u8("0 KB"));
  EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("5 KB"));
  progress(kStepMapWrite, 100);
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("0 KB"));
}

TEST_F(PanelTest, ThePanelIsPaintedInItsColoursWithTheDriveShown) {
  mapCard('E');
  panel_ = createBar();
  main_->resize(400, 700);
  pump(20);
  const QImage picture = panel_->grab().toImage();
  ASSERT_GE(picture.height(), 600);
  // The title band across the top in the button face colour, the rest in the panel's blue.
  EXPECT_EQ(picture.pixelColor(2, 2), panel_->palette().color(QPalette::Button));
  EXPECT_EQ(picture.pixelColor(2, picture.height() - 3), QColor(68, 83, 158));
  // The drive display shows the removable drive's icon: some pixel of the card's own blue.
  const QRect display = platform::ui::findControl(panel_, DataExportPanel::kDriveDisplay)->geometry();
  bool iconSeen = false;
  for (int y = display.top(); y <= display.bottom() && !iconSeen; ++y)
    for (int x = display.left(); x <= display.right() && !iconSeen; ++x)
      iconSeen = picture.pixelColor(x, y) == QColor(70, 90, 170);
  EXPECT_TRUE(iconSeen);
  EXPECT_EQ(panel_->driveDisplayText(), "E:");
  // The buttons are drawn by the panel: a black rectangle around each.
  for (int id : {DataExportPanel::kCalculateButton, DataExportPanel::kWriteButton}) {
    const QRect button = platform::ui::findControl(panel_, id)->geometry();
    EXPECT_EQ(picture.pixelColor(button.topLeft()), QColor(Qt::black)) << id;
    EXPECT_EQ(picture.pixelColor(button.bottomRight()), QColor(Qt::black)) << id;
  }
}

TEST_F(PanelTest, FunctionKeysGoOnToTheMainWindow) {
  mapCard('E');
  panel_ = createBar();
  struct KeyRecorder : QObject {
    std::vector<int> keys;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key >= Qt::Key_F1 && key <= Qt::Key_F12) keys.push_back(key);
      return false;
    }
  } recorder;
  main_->installEventFilter(&recorder);
  QTest::keyClick(panel_, Qt::Key_F1);
  QTest::keyClick(panel_, Qt::Key_F12);
  pump();
  // Each press and release arrives once.
  EXPECT_EQ(recorder.keys, (std::vector<int>{Qt::Key_F1, Qt::Key_F1, Qt::Key_F12, Qt::Key_F12}));
  main_->removeEventFilter(&recorder);
}

TEST_F(PanelTest, TheCapacityIsNinetyFivePercentOfTheFreeSpace) {
  const auto card = mapCard('E');
  panel_ = createBar();
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1000ull * 1024, "950 KB"},
      {10'240'000'000ull, "9.06 GB"},
      {0, "0 KB"},
  };
  for (const auto& [free, text] : cases) {
    ScopedFileFault space(card, FileFault{0, free});
    manager().RefreshCapacity();
    manager().settleLooks();  // measured off the window's thread
    EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8(text)) << free;
    EXPECT_EQ(manager().capacity(), static_cast<std::int64_t>(double(free >> 10) * 0.95) * 1024) << free;
  }
}

// A measure of the card's room still under way when another card is read in is of no card in the
// drive: the capacity shows 未計算 until the card read in is measured, then that card's figure.
TEST_F(PanelTest, AMeasureOfTheCardBeforeIsNotShownForTheCardReadInMeanwhile) {
  const auto card = mapCard('E');
  panel_ = createBar();
  // Each of the next two measures of the card's room reads the free space the test gives then, and
  // waits at a gate of its own.
  struct HeldMeasures final : testsupport::ForwardingFileSystem {
    explicit HeldMeasures(std::filesystem::path folder) : card(std::move(folder)) {}
    platform::FileSystemSpace space(const std::filesystem::path& folder) const override {
      platform::FileSystemSpace space = inner_->space(folder);
      if (folder != card) return space;
      space.freeBytes = freeBytes;
      if (const int call = calls++; call < 2) gates[call].holdHere();
      return space;
    }
    std::filesystem::path card;
    std::atomic<std::uint64_t> freeBytes{0};
    mutable std::atomic<int> calls{0};
    mutable std::array<testsupport::HeldGate, 2> gates;
  };
  const auto measures = std::make_shared<HeldMeasures>(card);
  struct Restore {
    HeldMeasures& measures;
    ~Restore() {
      for (testsupport::HeldGate& gate : measures.gates) gate.letGo();
      DataExportManagerImpl::instance().settleLooks();
      platform::setCurrentFileSystem(nullptr);
    }
  } restore{*measures};
  platform::setCurrentFileSystem(measures);
  measures->freeBytes = 1000 * 1024;
  manager().RefreshCapacity();
  ASSERT_TRUE(pumpUntil([&] { return measures->gates[0].held(); }));
  // The card is read in anew (the drive chosen again) while the measure is under way.
  measures->freeBytes = 2000 * 1024;
  manager().SetCardDrive('E', true);
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未計算"));
  measures->gates[0].letGo();
  // The looks are made one at a time: the next measure starts once the first has been handled.
  ASSERT_TRUE(pumpUntil([&] { return measures->gates[1].held(); }));
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未計算"));
  measures->gates[1].letGo();
  manager().settleLooks();
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("1.9 MB"));  // 95 % of the card read in
}

// --- The card drive at start, in the drive dialog, and in and out --------------------------

// A stored card drive stays the card drive at start, with or without a card, and one without a
// card shows its drive with no card in it ("未挿入"), not as a drive not chosen. A card found in
// another drive meanwhile is offered: the drive dialog opens with that drive chosen.
TEST_F(PanelTest, AStoredDriveWithoutACardStaysAndACardElsewhereIsOffered) {
  mapCard('E');
  const std::string cardE = "E=removable:" + (root_ / "cardE").string();
  QString offered;
  bool take = false;
  modal_ = [&](QDialog& dialog) {
    auto* drives = dynamic_cast<CardDriveDialog*>(&dialog);
    if (!drives) return;
    offered = drives->driveList()->currentText();
    if (take) QTest::keyClick(&dialog, Qt::Key_Return);
  };
  const auto start = [&](const std::string& drives) {
    manager().DestroyExportBar();
    manager().Terminate();
    manager().resetForTests();
    setDrives(drives);
    platform::RegistryKey key = platform::RegistryKey::create(platform::RegistryRoot::CurrentUser,
                                                              "Software\\Vorn\\Orlique\\2.0\\DataExportMgr");
    key.setDword("CLDrive", 'G');
    key.deleteValue("CLDriveFolder");
    map_.driveCalls.clear();
    dialogs_.clear();
    offered.clear();
    manager().Initialize();
    panel_ = createBar();
  };

  // G: a drive without its folder (a card reader with no card), and G: not there at all (a card's
  // mount folder goes with the card). The offer declined, G: stays the card drive.
  for (const std::string& drives : {cardE + ";G=removable:" + (root_ / "nothing").string(), cardE}) {
    SCOPED_TRACE(drives);
    start(drives);
    EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), "CardDriveDialog"), 1);
    EXPECT_EQ(offered, "E:\\");
    EXPECT_EQ(manager().GetDriveLetter(), 'G');
    EXPECT_FALSE(manager().IsCardPresent());
    EXPECT_EQ(panel_->driveDisplayText(), u8("G:"));
    EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未挿入"));
    EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"G 0"});
  }

  // Taken: the card's drive is the card drive.
  take = true;
  start(cardE);
  EXPECT_EQ(manager().GetDriveLetter(), 'E');
  EXPECT_TRUE(manager().IsCardPresent());
  EXPECT_EQ(map_.driveCalls, (std::vector<std::string>{"G 0", "E 1"}));

  // With no card anywhere nothing is offered.
  take = false;
  start("G=removable:" + (root_ / "nothing").string());
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(manager().GetDriveLetter(), 'G');
}

// A CD-ROM drive cannot hold a card: it is never taken as the card drive, found first or stored.
TEST_F(PanelTest, ADriveThatCannotHoldACardIsNeverTheCardDrive) {
  mapCard('E');
  std::filesystem::create_directories(root_ / "disc");
  std::ofstream(root_ / "disc" / "CARDEL.IND") << "a disc that says it is a card";
  const std::string drives =
      "E=removable:" + (root_ / "cardE").string() + ";S=cdrom:" + (root_ / "disc").string();
  setDrives(drives);
  panel_ = createBar();
  EXPECT_EQ(manager().GetDriveLetter(), 'E');
  EXPECT_TRUE(manager().IsCardPresent());
  EXPECT_EQ(panel_->driveDisplayText(), u8("E:"));

  manager().DestroyExportBar();
  manager().resetForTests();
  platform::RegistryKey::create(platform::RegistryRoot::CurrentUser,
                                "Software\\Vorn\\Orlique\\2.0\\DataExportMgr")
      .setDword("CLDrive", 'S');
  manager().Initialize();
  panel_ = createBar();
  EXPECT_EQ(manager().GetDriveLetter(), 'E');
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(PanelTest, AStoredDriveIsTakenOnlyWhileItNamesTheFolderItNamedWhenStored) {
  // A disk that came or went moves the letters after it: the letter stored for the card then
  // names another disk, and taking it would write the maps there.
  const auto card = mapCard('G');
  const auto other = root_ / "data";
  std::filesystem::create_directories(other);
  manager().Initialize();
  panel_ = createBar();
  ASSERT_EQ(manager().GetDriveLetter(), 'G');
  const auto restart = [&](const std::string& drives) {
    manager().DestroyExportBar();
    manager().Terminate();
    manager().resetForTests();
    setDrives(drives);
    map_.driveCalls.clear();
    dialogs_.clear();
    manager().Initialize();
    panel_ = createBar();
  };

  // The same card at the same letter: taken without asking.
  restart("G=removable:" + card.string());
  EXPECT_EQ(manager().GetDriveLetter(), 'G');
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"G 1"});

  // The card moved on to H: G is not taken, the card is found again by its marker.
  restart("G=fixed:" + other.string() + ";H=removable:" + card.string());
  EXPECT_EQ(manager().GetDriveLetter(), 'H');
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"H 1"});
  EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), "CardDriveDialog"), 0);

  // The card's disk is gone and H names another one; no card is anywhere: the user is asked,
  // with no drive chosen.
  const auto usb = root_ / "usb";
  std::filesystem::create_directories(usb);
  QString selected = "unseen";
  modal_ = [&](QDialog& dialog) {
    if (auto* drives = dynamic_cast<CardDriveDialog*>(&dialog)) {
      selected = drives->driveList()->currentText();
      drives->driveList()->setCurrentIndex(0);
      QTest::keyClick(&dialog, Qt::Key_Return);
    }
  };
  restart("G=fixed:" + other.string() + ";H=fixed:" + usb.string());
  EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), "CardDriveDialog"), 1);
  EXPECT_EQ(selected, "");
  EXPECT_EQ(manager().GetDriveLetter(), 'G');
}

TEST_F(PanelTest, WithoutAStoredDriveSIsChosenFirstThenAMarkedCard) {
  std::filesystem::create_directories(root_ / "s");
  mapCard('F');
  setDrives("E=removable:" + (root_ / "e").string() + ";F=removable:" + (root_ / "cardF").string() +
            ";S=fixed:" + (root_ / "nowhere").string());
  panel_ = createBar();
  EXPECT_EQ(manager().GetDriveLetter(), 'S');  // without a card or marker
  EXPECT_FALSE(manager().IsCardPresent());
  // The card in F: is offered; declined, S: stays.
  EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), "CardDriveDialog"), 1);
  dialogs_.clear();
  manager().DestroyExportBar();
  manager().resetForTests();

  setDrives("E=removable:" + (root_ / "e").string() + ";F=removable:" + (root_ / "cardF").string());
  map_.driveCalls.clear();
  map_.waitTexts.clear();
  panel_ = createBar();
  EXPECT_EQ(manager().GetDriveLetter(), 'F');
  EXPECT_TRUE(manager().IsCardPresent());
  EXPECT_FALSE(manager().IsCardWriteProtected());
  EXPECT_EQ(panel_->iconIndex(), 3);  // the removable drive's icon
  EXPECT_TRUE(std::find(dialogs_.begin(), dialogs_.end(), "CardDriveDialog") == dialogs_.end());
  // The exporters read the card behind the wait dialog, which goes again afterwards.
  EXPECT_EQ(map_.waitTexts, std::vector<QString>{u8("Cardelを読み込み中...")});
  EXPECT_EQ(manager().waitDialog(), nullptr);
}

TEST_F(PanelTest, WithNoCardAnywhereTheUserPicksTheDrive) {
  std::filesystem::create_directories(root_ / "e");
  setDrives("C=fixed:" + root_.path().string() + ";E=removable:" + (root_ / "e").string() +
            ";Q=cdrom:" + root_.path().string());
  std::vector<QString> listed;
  modal_ = [&](QDialog& dialog) {
    auto* drives = dynamic_cast<CardDriveDialog*>(&dialog);
    if (!drives) return;
    for (int i = 0; i < drives->driveList()->count(); ++i) listed.push_back(drives->driveList()->itemText(i));
    // OK without a choice keeps the dialog open with its message.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    drives->driveList()->setCurrentIndex(0);
    // A fixed drive holding no card marker: asked, and OK goes on.
    QTest::keyClick(&dialog, Qt::Key_Return);
  };
  panel_ = createBar();
  EXPECT_EQ(listed, (std::vector<QString>{"C:\\", "E:\\"}));  // the optical drive is not listed
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].caption, u8("ドライブ未指定"));
  EXPECT_EQ(boxes_[1].text, u8("指定されたドライブはCardelではない可能性があります。\n処理を続けますか？"));
  EXPECT_EQ(manager().GetDriveLetter(), 'C');
  EXPECT_TRUE(manager().IsCardPresent());
}

// A drive without a card: one without its folder, and a removable drive's folder without the card
// marker (a bare mount folder whose card was unmounted, or another medium).
TEST_F(PanelTest, ADriveWithoutACardChosenInTheDialogBecomesTheCardDrive) {
  mapCard('E');
  std::filesystem::create_directories(root_ / "bare");
  for (const char* folder : {"gone", "bare"}) {
    SCOPED_TRACE(folder);
    setDrives("E=removable:" + (root_ / "cardE").string() + ";H=removable:" + (root_ / folder).string());
    manager().DestroyExportBar();
    manager().resetForTests();
    panel_ = createBar();
    ASSERT_EQ(manager().GetDriveLetter(), 'E');
    modal_ = [&](QDialog& dialog) {
      auto* drives = dynamic_cast<CardDriveDialog*>(&dialog);
      if (!drives) return;
      EXPECT_EQ(drives->driveList()->currentText(), "E:\\");  // the current drive is selected
      drives->driveList()->setCurrentIndex(1);
      QTest::keyClick(&dialog, Qt::Key_Return);
    };
    boxes_.clear();
    manager().ShowDriveDialog(0);
    modal_ = nullptr;
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u8("指定したドライブに記録可能なCardelがありません。"));
    EXPECT_EQ(manager().GetDriveLetter(), 'H');
    EXPECT_FALSE(manager().IsCardPresent());
    EXPECT_EQ(map_.driveCalls.back(), "H 0");
  }
}

// A card taken out keeps what is reserved: when the same card comes back the exporters read it
// again and the write can be repeated; another card resets the reservations. A card whose file
// system has no serial (here a folder standing in for a card) is the same card only while all the
// program reads of it is unchanged, byte for byte.
TEST_F(PanelTest, TheCardIsFollowedInAndOutByDeviceNotices) {
  const auto card = mapCard('E');
  std::filesystem::create_directories(card / "POSITION" / "VCTMAP");
  std::ofstream(card / "POSITION" / "VCTMAP" / "VENDER.DAT") << "the card's vendor list";
  FakeSearchExport search;
  setSearchExport(&search);
  panel_ = createBar();
  ASSERT_TRUE(manager().IsCardPresent());
  map_.driveCalls.clear();
  search.driveCalls.clear();
  const platform::DeviceNotice removal{platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME,
                                       1u << 4};
  const platform::DeviceNotice arrival{platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 4};
  const auto takeOut = [&] {
    ScopedFileFault removed(card, ENOMEDIUM);
    platform::ui::broadcastDeviceNotice(removal);
    ASSERT_TRUE(pumpUntil([&] { return !manager().IsCardPresent(); }));
    EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未挿入"));
    // A second notice for the same removal changes nothing.
    platform::ui::broadcastDeviceNotice(removal);
    pump();
    seeTheCardNow();
  };
  const auto putIn = [&] {
    platform::ui::broadcastDeviceNotice(arrival);
    ASSERT_TRUE(pumpUntil([&] { return manager().IsCardPresent(); }));
    seeTheCardNow();
  };
  takeOut();
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"E out"});
  EXPECT_EQ(search.driveCalls, std::vector<std::string>{"removed E"});

  {
    // The same card back, but now write-protected: the write test runs again and reports it.
    ScopedFileFault readOnly(card, EROFS);
    putIn();
    EXPECT_EQ(map_.driveCalls, (std::vector<std::string>{"E out", "E in"}));
    EXPECT_EQ(search.driveCalls, (std::vector<std::string>{"removed E", "inserted E"}));
    EXPECT_TRUE(manager().IsCardWriteProtected());
    EXPECT_EQ(main_->count(UM_CARD_WRITE_PROTECTED), 1);
  }

  // What the program never reads may change while the card is out: still the same card.
  takeOut();
  map_.driveCalls.clear();
  std::ofstream(card / "NOTES.TXT") << "written on another computer";
  putIn();
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"E in"});

  // Another card: one with a marker of its own, one whose vendor list differs by a byte.
  for (const char* other : {"another marker", "another vendor list"}) {
    SCOPED_TRACE(other);
    takeOut();
    map_.driveCalls.clear();
    search.driveCalls.clear();
    if (other == std::string("another marker"))
      std::ofstream(card / "CARDEL.IND") << "another card";
    else
      std::ofstream(card / "POSITION" / "VCTMAP" / "VENDER.DAT") << "the card's vendor lisT";
    putIn();
    EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"E 1"});
    EXPECT_EQ(map_.waitTexts.back(), u8("Cardelを読み込み中..."));
    EXPECT_EQ(search.driveCalls, std::vector<std::string>{"set E 1"});
  }
  // That card, unchanged, is the same card when it comes back again.
  takeOut();
  map_.driveCalls.clear();
  putIn();
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"E in"});
  setSearchExport(nullptr);
}

// The letters move when a disk comes or goes: the card then has another letter, and the card
// drive follows it there. The same mount is the same card: the exporters go on with it at its new
// letter, what is reserved stays.
TEST_F(PanelTest, ALetterThatMovesResetsNothing) {
  const auto card = mapCard('E');
  const auto disk = root_ / "usb-disk";
  std::filesystem::create_directories(disk);
  FakeSearchExport search;
  setSearchExport(&search);
  panel_ = createBar();
  map_.driveCalls.clear();
  search.driveCalls.clear();
  setDrives("E=fixed:" + disk.string() + ";F=removable:" + card.string());
  platform::ui::broadcastDeviceNotice(
      {platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, (1u << 4) | (1u << 5)});
  ASSERT_TRUE(pumpUntil([&] { return manager().GetDriveLetter() == 'F'; }));
  seeTheCardNow();
  EXPECT_TRUE(manager().IsCardPresent());
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"F in"});
  EXPECT_EQ(search.driveCalls, std::vector<std::string>{"inserted F"});
  // Nor does the next look change anything.
  map_.driveCalls.clear();
  seeTheCardNow();
  EXPECT_TRUE(map_.driveCalls.empty());

  // Moved back to E:, and a write asked for before any look: the write meets the card read, at
  // its letter now, and goes on with what is reserved.
  setDrives("E=removable:" + card.string() + ";F=fixed:" + disk.string());
  map_.pending = true;
  press(panel_, DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.writeRuns, 1);
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"E in"});
  setSearchExport(nullptr);
}

// A device notice changes nothing that is reserved: the map's size reads as it did, "未計算"
// while sheets are reserved and no size was calculated, and "0 KB" only with nothing reserved,
// which a size calculation on the screen does not count as the map's size.
TEST_F(PanelTest, ADeviceNoticeLeavesTheMapSizeAsItWas) {
  mapCard('E');
  panel_ = createBar();
  const auto notice = [&] {
    platform::ui::broadcastDeviceNotice({platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 6});
    pump(20);
    manager().settleLooks();
  };
  map_.pending = true;
  sizeState(kMapData, kSizeNotCalculated);  // a sheet reserved
  notice();
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("未計算"));
  EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("未計算"));
  sizeState(kMapData, 212 * 1024);
  notice();
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("212 KB"));

  map_.pending = false;
  sizeState(kMapData, kSizeNotCalculated);
  const int pending = panel_->pendingCount();
  notice();
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("0 KB"));
  EXPECT_EQ(panel_->pendingCount(), pending);
}

// Maps cut from another kind of disc block both runs only while the same card stays in the same
// drive: a card put in, or another drive chosen, ends the block.
TEST_F(PanelTest, TheDiscKindConflictEndsWithANewCardOrDrive) {
  mapCard('E');
  panel_ = createBar();
  manager().SetErrorShown(1);
  manager().OnCardRemoved('E');
  EXPECT_EQ(manager().GetErrorShown(), 1);  // a card taken out is not yet another card
  manager().OnCardInserted('E');
  EXPECT_EQ(manager().GetErrorShown(), 0);
  manager().SetErrorShown(1);
  manager().SetCardDrive('E', true);
  EXPECT_EQ(manager().GetErrorShown(), 0);
}

TEST_F(PanelTest, ThePanelLooksForTheCardEveryThreeSeconds) {
  const auto card = mapCard('E');
  panel_ = createBar();
  ScopedFileFault removed(card, ENOMEDIUM);
  EXPECT_TRUE(manager().IsCardPresent());
  EXPECT_TRUE(pumpUntil([&] { return !manager().IsCardPresent(); }));
}

}  // namespace
}  // namespace convoyatest
