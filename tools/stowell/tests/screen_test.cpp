// What the user's screen shows of the questions Stowell asks at its start, on a desktop as the user
// has one (an X server and a window manager): each over the main window, as it paints itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "assoc_table.h"
#include "card_drive.h"
#include "main_frame.h"
#include "platform/drive_table.h"
#include "qt_prompter.h"
#include "testing/screen/virtual_desktop.h"
#include "testing/support/event_wait.h"
#include "testing/support/parts_needed.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

using namespace stowell;
using namespace stowell::ui;

class StowellOnTheScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { unavailable() = testsupport::useVirtualDesktop(); }
  void SetUp() override {
    if (!unavailable().empty()) ORLIQUE_CANNOT_SET_UP(unavailable());
    std::ofstream(dir_ / "app.prc") << "prc";
    std::filesystem::create_directories(dir_ / "E");
    std::filesystem::create_directories(dir_ / "F");
    platform::setCurrentDrives(platform::DriveTable({{'E', platform::DriveKind::Removable, dir_ / "E", {}},
                                                     {'F', platform::DriveKind::Removable, dir_ / "F", {}}}));
  }
  void TearDown() override { platform::reloadDrives(); }
  static std::string& unavailable() {
    static std::string reason;
    return reason;
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv ini_{"ORLIQUE_WININI", (dir_ / "win.ini").string()};
};

TEST_F(StowellOnTheScreen, TheStartsQuestionsAreOnTheScreenAsTheyPaintThemselves) {
  struct Case {
    const char* what;
    std::vector<std::string> drives;
  };
  for (const Case& c : {Case{"no card drive: the box that says so", {}},
                        Case{"two handheld drives: the dialog that asks which", {"E:", "F:"}}}) {
    SCOPED_TRACE(c.what);
    CAssocTable table;
    QtPrompter prompter;
    CardDriveFinder drives(prompter, [&] { return c.drives; });
    // A file named on the command line, as a desktop's "open with" gives it: the window's first
    // look, in the program's loop, asks for the card to put it on.
    CMainFrame frame(table, drives, prompter, {(dir_ / "app.prc").string()});
    std::optional<std::string> difference;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* question = QApplication::activeModalWidget();
      if (!question) return;
      poll.stop();
      difference = testsupport::screenDifference(*question);
      question->close();
    });
    poll.start(20);
    frame.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return difference.has_value(); }, 10s)) << "nothing was asked";
    EXPECT_EQ(*difference, "");
  }
}

}  // namespace
