// The first start on a machine without a card reader, as most desktops are: no card drive is
// remembered and no drive holds a card, so the start asks which drive is the card drive. The
// drives are the ones detection finds on such a machine: the user's home folder and the sample
// map that comes with the program in the CD-ROM drive. The user gets past the question with the keyboard
// alone and goes on to the map.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <fstream>

#include "convoya/data_export_manager.h"
#include "frame/main_frame.h"
#include "platform/drive_table.h"
#include "platform/registry.h"
#include "platform/ui/dialog_template.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

constexpr int kDriveList = 4254;

class FirstStartWithoutACardReader : public UserPathTest {
 protected:
  FirstStartWithoutACardReader() : UserPathTest(Disc::StationMap), home_(root_ / "home") {
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(root_ / "dev");
    std::ofstream(root_ / "dev/sr0") << "";
    std::ofstream(root_ / "mountinfo")
        << "40 1 11:0 / " << disc_.string() << " ro - iso9660 " << (root_ / "dev/sr0").string() << " ro\n";
    platform::DriveDetectionSources machine;
    machine.mountInfo = root_ / "mountinfo";
    machine.sysBlock = root_ / "sys/block";
    machine.devices = root_ / "dev";
    machine.home = home_;
    platform::setCurrentDrives(platform::DriveTable::detect(machine));
  }

  std::filesystem::path home_;
};

TEST_F(FirstStartWithoutACardReader, TheUserChoosesTheHomeFolderByKeyboardAndReachesTheMap) {
  const platform::DriveTable drives = platform::currentDrives();
  ASSERT_EQ(drives.drives().size(), 2u);
  ASSERT_EQ(drives.find('C')->kind, platform::DriveKind::Fixed);
  ASSERT_EQ(drives.find('D')->kind, platform::DriveKind::CdRom);
  // What the home folder's disk has free, as the card's capacity shows it.
  testsupport::ScopedFileFault freeSpace(home_, testsupport::FileFault{0, 10ull << 20});

  QStringList listed;
  bool stillOpenAfterOk = false;
  modal_ = [&](QDialog& dialog) {
    auto* list = qobject_cast<QComboBox*>(platform::ui::findControl(&dialog, kDriveList));
    if (!list) return;
    for (int i = 0; i < list->count(); ++i) listed << list->itemText(i);
    // The dialog is the active window, as the window manager makes a new dialog.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, testsupport::underTheBrakes(5000)));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, list) << "the drive list does not have the focus";
    QTest::keyClick(focus, Qt::Key_Return);  // nothing chosen yet: asked to choose
    stillOpenAfterOk = dialog.isVisible();
    QTest::keyClick(focus, Qt::Key_Down);
    QTest::keyClick(focus, Qt::Key_Return);  // no card there: asked to confirm, and OK goes on
  };
  start();
  ASSERT_TRUE(testsupport::waitFor([&] { return !listed.isEmpty() && !dialogs_.empty(); }, 10s))
      << "the start did not ask for the card drive";
  pump(50);

  EXPECT_EQ(listed, QStringList{"C:\\"});
  EXPECT_TRUE(stillOpenAfterOk);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].caption, u8("ドライブ未指定"));
  EXPECT_EQ(boxes_[1].caption, u8("ドライブ確認"));
  EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), u8("Cardelドライブの指定")), 1);

  // The panel shows the home folder as the card drive, with its free space.
  DataExportManager& manager = DataExportManager::GetSoleInstance();
  EXPECT_EQ(manager.GetDriveLetter(), 'C');
  EXPECT_TRUE(manager.IsCardPresent());
  // The room is measured off the window's thread: judged once the measure has come.
  EXPECT_TRUE(testsupport::waitFor([&] { return capacityMeasured(); }, 10s))
      << exportValue(u8("記録可能容量：")).toStdString();
  EXPECT_EQ(exportValue(u8("記録可能容量：")), formatKB(10240 * 0.95));

  // The map is there to work on.
  ASSERT_NE(app_->mainFrame()->activeView(), nullptr);
  app_->mainFrame()->resize(1024, 740);
  app_->mainFrame()->show();
  settleView();
  EXPECT_GE(shownColours(3), 12u);
}

TEST_F(FirstStartWithoutACardReader, ATerminationSignalAtTheDriveQuestionEndsTheProgramAsACloseDoes) {
  // The session ends while the start asks for the card drive: the question goes without asking
  // anything more, and the program ends keeping the open map and the window's place.
  const std::string preferenceKey = "Software\\Vorn\\Orlique\\2.0\\Preference";
  bool asked = false, questionGone = false;
  std::size_t boxesBefore = 0;
  modal_ = [&](QDialog& dialog) {
    if (!platform::ui::findControl(&dialog, kDriveList)) return;
    asked = true;
    boxesBefore = boxes_.size();
    ASSERT_EQ(::raise(SIGTERM), 0);
    questionGone = testsupport::waitFor([&] { return !dialog.isVisible(); }, 3s);
  };
  start();
  ASSERT_TRUE(testsupport::waitFor([&] { return asked; }, 10s)) << "the start did not ask for the card drive";
  EXPECT_TRUE(questionGone);
  EXPECT_TRUE(testsupport::waitFor([&] { return !app_->mainFrame()->isVisible(); }, 3s));
  std::vector<std::string> askedAfter;
  for (std::size_t i = boxesBefore; i < boxes_.size(); ++i)
    askedAfter.push_back(boxes_[i].caption.toStdString());
  EXPECT_EQ(askedAfter, std::vector<std::string>{});
  auto preference = platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, preferenceKey);
  ASSERT_TRUE(preference);
  EXPECT_EQ(preference->binary("Restore Map").value_or("").size(), 450u);
  EXPECT_EQ(preference->binary("App Window").value_or("").size(), 44u);
}

}  // namespace
}  // namespace apptest
