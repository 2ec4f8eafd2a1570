// The test build's check that the window's thread never calls a card (platform/card_call_check.h): a
// call that reaches a card from the window's thread ends the test that made it, naming the call;
// the same call from another thread, and a call on a folder that is no card, pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/ui/application.h"
#include "testing/support/temp_dir.h"

namespace platform::ui {
namespace {

class CardCallCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* on = std::getenv("ORLIQUE_TEST_CARD_CALL_CHECK");
    if (!on || std::string(on) != "1") GTEST_SKIP() << "the check is off (ORLIQUE_TEST_CARD_CALL_CHECK)";
    ensureApplication();
    std::ofstream(card_.path() / "CARDEL.IND") << "card";
    std::ofstream(disk_.path() / "NOTES.TXT") << "not a card";
    setCurrentDrives(DriveTable({{'E', DriveKind::Removable, card_.path(), {}},
                                 {'C', DriveKind::Fixed, disk_.path(), {}}}));
  }
  void TearDown() override { reloadDrives(); }

  testsupport::TempDir card_;
  testsupport::TempDir disk_;
};

TEST_F(CardCallCheck, ACardCallOnTheWindowsThreadEndsTheTestNamingTheCall) {
  // Off the window's thread, and on a folder that is no card: no card call of the window's thread.
  std::thread([&] { EXPECT_EQ(currentFileSystem()->status(card_.path() / "CARDEL.IND").kind, EntryKind::kFile); }).join();
  EXPECT_EQ(currentFileSystem()->status(disk_.path() / "NOTES.TXT").kind, EntryKind::kFile);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(currentFileSystem()->status(card_.path() / "CARDEL.IND"),
               "the window's thread called the card: stat .*CARDEL.IND");
  EXPECT_DEATH(currentFileSystem()->list(card_.path()), "the window's thread called the card: list ");
  // A card's root held: the call to the card that holding it is.
  EXPECT_DEATH(holdCard('E'), "the window's thread called the card: hold the card's root");
}

}  // namespace
}  // namespace platform::ui
