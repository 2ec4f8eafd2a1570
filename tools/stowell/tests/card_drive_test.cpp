/*
 * Checks how CardDriveFinder settles on one drive out of a table of temporary folders and a list
 * of handheld drives. A drive is a candidate when it is on the handheld list, is removable and is
 * neither A: nor Z:. One candidate is taken directly, several go to the dialog, and the drive
 * found is remembered for later calls. The fake dialog shows whether the user was asked or told
 * anything on the way.
 */
#include "card_drive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/drive_table.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using stowell::CardDriveFinder;

// Plays the user: it records what is shown and answers every dialog with `choice`, where an empty
// string means that no drive was picked.
class FakeUi : public stowell::CardDriveUi {
 public:
  void showMessage(int id) override { messages.push_back(id); }
  std::string chooseDrive(const std::vector<std::string>& candidates, const std::string& previous) override {
    shown.push_back(candidates);
    previousSeen = previous;
    return choice;
  }
  std::vector<int> messages;
  std::vector<std::vector<std::string>> shown;
  std::string previousSeen;
  std::string choice;
};

class CardDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* card : {"a", "e", "f", "z", "x"}) {
      fs::create_directories(dir_ / card / "PALM");
    }
    // C: has a PALM folder like the others, so only its kind rules it out.
    platform::setCurrentDrives(platform::DriveTable({
        {'A', platform::DriveKind::Removable, dir_ / "a", {}},
        {'C', platform::DriveKind::Fixed, dir_ / "x", {}},
        {'E', platform::DriveKind::Removable, dir_ / "e", {}},
        {'F', platform::DriveKind::Removable, dir_ / "f", {}},
        {'Z', platform::DriveKind::Removable, dir_ / "z", {}},
    }));
  }
  void TearDown() override { platform::reloadDrives(); }

  CardDriveFinder finder(std::vector<std::string> handheld) {
    // The list is captured by value, since the finder may call the function after this parameter
    // is gone.
    return CardDriveFinder(ui_, [handheld] { return handheld; });
  }

  testsupport::TempDir dir_;
  FakeUi ui_;
};

TEST_F(CardDriveTest, OneHandheldDriveIsTakenWithoutADialogAndRemembered) {
  // A:, C: (not removable) and Z: are never candidates.
  auto cards = finder({"A:", "C:", "E:", "Z:"});
  EXPECT_EQ(cards.GetCardDrive(stowell::kInteractive), "E:");
  EXPECT_EQ(cards.rememberedDrive(), "E:");
  EXPECT_TRUE(ui_.shown.empty());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_FALSE(cards.busy());

  // The card taken out: quiet mode says nothing, interactive mode says so.
  fs::remove_all(dir_ / "e" / "PALM");
  EXPECT_EQ(cards.GetCardDrive(stowell::kQuiet), "");
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(cards.GetCardDrive(stowell::kInteractive), "");
  EXPECT_EQ(ui_.messages, std::vector<int>{stowell::IDS_NO_CARDEL_ROOT});
  EXPECT_EQ(cards.rememberedDrive(), "E:");
}

TEST_F(CardDriveTest, NoHandheldDriveGivesTheMessageOnlyInInteractiveMode) {
  auto cards = finder({});
  EXPECT_EQ(cards.GetCardDrive(stowell::kQuiet), "");
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(cards.GetCardDrive(stowell::kInteractive), "");
  EXPECT_EQ(ui_.messages, std::vector<int>{stowell::IDS_NO_CARDEL});
}

TEST_F(CardDriveTest, SeveralDrivesAreOfferedInTheDialog) {
  auto cards = finder({"E:", "F:"});
  // Quiet mode holds back messages but not the dialog. With nothing picked no drive is remembered,
  // so the next call asks again.
  EXPECT_EQ(cards.GetCardDrive(stowell::kQuiet), "");
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0], (std::vector<std::string>{"E:", "F:"}));
  EXPECT_EQ(cards.rememberedDrive(), "");

  ui_.choice = "F:";
  EXPECT_EQ(cards.GetCardDrive(stowell::kQuiet), "F:");
  EXPECT_EQ(cards.GetCardDrive(stowell::kQuiet), "F:");
  // Two dialogs for three calls: the last one returned the remembered F: without asking.
  EXPECT_EQ(ui_.shown.size(), 2u);
}

TEST_F(CardDriveTest, ChoosingAgainKeepsThePreviousDriveWhenNothingIsChosen) {
  auto cards = finder({"E:", "F:"});
  cards.SetRememberedDrive("E:");
  EXPECT_EQ(cards.ChooseDriveAgain(), "E:");
  EXPECT_EQ(ui_.previousSeen, "E:");
  EXPECT_FALSE(cards.takeFolderListReset());

  ui_.choice = "F:";
  EXPECT_EQ(cards.ChooseDriveAgain(), "F:");
  // The change from E: to F: makes a reset due, and taking it clears it, so the second call
  // returns false.
  EXPECT_TRUE(cards.takeFolderListReset());
  EXPECT_FALSE(cards.takeFolderListReset());

  // The dialog is shown even with a single candidate.
  auto single = finder({"E:"});
  ui_.shown.clear();
  ui_.choice = "E:";
  EXPECT_EQ(single.ChooseDriveAgain(), "E:");
  EXPECT_EQ(ui_.shown.size(), 1u);
}

TEST_F(CardDriveTest, TheHandheldListIsBuiltOnce) {
  int built = 0;
  CardDriveFinder cards(ui_, [&] {
    ++built;
    return std::vector<std::string>{"E:"};
  });
  EXPECT_TRUE(cards.IsHandheldDrive("E:"));
  EXPECT_FALSE(cards.IsHandheldDrive("F:"));
  EXPECT_EQ(built, 1);
}

TEST_F(CardDriveTest, TheEnvironmentNamesStandInHandheldDrives) {
  // The value is split at the semicolon and the letters are raised to upper case, so "e:" comes
  // back as "E:".
  testsupport::ScopedEnv env("ORLIQUE_HANDHELD_DRIVES", "e:;F:");
  EXPECT_EQ(stowell::detectHandheldDrives(), (std::vector<std::string>{"E:", "F:"}));
}

}  // namespace
