// What the user's screen shows of the dialogs a start brings up, on a desktop as the user has one
// (an X server and a window manager): each dialog and box as it paints itself, the moment it is
// there, though it is shown before the program's own event loop runs, from another dialog's loop,
// or over the main window.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>
#include <string>

#include "../end_to_end/user_path_fixture.h"
#include "frame/main_frame.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/ui/dialog_template.h"
#include "testing/screen/virtual_desktop.h"
#include "testing/support/event_wait.h"
#include "testing/support/parts_needed.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

constexpr int kDriveList = 4254;

class StartDialogsOnTheScreen : public UserPathTest {
 protected:
  StartDialogsOnTheScreen() : UserPathTest(Disc::StationMap), home_(root_ / "home") {
    fs::create_directories(home_);
    fs::create_directories(root_ / "no-disc");
    // A desktop without a card reader: the start asks which drive is the card drive.
    drives(disc_);
  }

  static void SetUpTestSuite() { unavailable() = testsupport::useVirtualDesktop(); }
  void SetUp() override {
    if (!unavailable().empty()) ORLIQUE_CANNOT_SET_UP(unavailable());
  }
  static std::string& unavailable() {
    static std::string reason;
    return reason;
  }

  void drives(const fs::path& discInQ) {
    platform::setCurrentDrives(
        platform::DriveTable::parse("C=fixed:" + home_.string() + ";Q=cdrom:" + discInQ.string()));
  }

  void check(QWidget& window) {
    shown_[window.windowTitle().toStdString()] = testsupport::screenDifference(window);
  }

  // The next modal window over `dialog` is checked and then closed, as its close box does.
  void checkTheBoxOver(QDialog& dialog) {
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, &dialog] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box || box == &dialog) return;
      poll->stop();
      check(*box);
      box->close();
    });
    poll->start(20);
  }

  fs::path home_;
  // How the screen differs from each dialog and box, by title: empty where it shows it as painted.
  std::map<std::string, std::string> shown_;
};

TEST_F(StartDialogsOnTheScreen, EachDialogAndBoxIsOnTheScreenAsItPaintsItself) {
  modal_ = [&](QDialog& dialog) {
    check(dialog);
    if (platform::ui::findControl(&dialog, kDriveList)) {
      // OK with no drive chosen: a box says so, over the dialog, from inside the dialog's loop.
      const platform::ui::ScopedMessageBoxHandler onTheScreen({});
      checkTheBoxOver(dialog);
      qobject_cast<QPushButton*>(platform::ui::findControl(&dialog, platform::ui::IDOK))->click();
    } else if (dialog.windowTitle() == u8("地図排出")) {
      dialog.done(platform::ui::IDOK);  // close the map
    }
  };
  start();
  ASSERT_NE(app_->mainFrame()->activeView(), nullptr) << "the map did not open";
  ASSERT_TRUE(app_->mainFrame()->isVisible());
  // The export bar looks for the card a moment after it is made, and asks then.
  ASSERT_TRUE(testsupport::waitFor([&] { return shown_.contains("ドライブ未指定"); }, 10s))
      << "the start did not ask for the card drive";

  // The map's disc is taken out: the notice shows over the main window.
  drives(root_ / "no-disc");
  notice(platform::DBT_DEVICEREMOVECOMPLETE, "Q");

  const std::map<std::string, std::string> asPainted = {
      {"Welcome to Orlique 2.0", ""}, {"Cardelドライブの指定", ""}, {"ドライブ未指定", ""}, {"地図排出", ""}};
  EXPECT_EQ(shown_, asPainted);
}

}  // namespace
}  // namespace apptest
