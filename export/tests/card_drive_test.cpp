// The card drive: recognising a card, its write protection and free space, remembering the
// drive, choosing it at start and in the drive dialog, and following the card in and out.

#include "drive/card_drive.h"

#include <QComboBox>
#include <cerrno>
#include <fstream>

#include "export_fixture.h"
#include "panel/format_size.h"
#include "platform/device_watcher.h"
#include "platform/registry.h"
#include "platform/ui/device_change.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/off_the_window_thread.h"

namespace convoyatest {
namespace {

using namespace convoya;
using testsupport::FileFault;
using testsupport::offTheWindowThread;
using testsupport::ScopedFileFault;

TEST(FormatSizeTest, ThresholdsAndUnits) {
  const std::pair<double, const char*> cases[] = {
      {0, "0 KB"},          {999, "999 KB"},
      {1000, "1.0 MB"},     {99999, "97.7 MB"},
      {100000, "98 MB"},    {999999, "977 MB"},
      {1048576, "1.00 GB"}, {10485760, "10.0 GB"},
      {1000000, "0.95 GB"}, {9.99 * 1048576, "9.99 GB"},
  };
  for (const auto& [kb, text] : cases) EXPECT_EQ(FormatSize(kb), QString(text)) << kb;
}

using CardDriveTest = ExportTest;

TEST_F(CardDriveTest, OnlyAMarkedCardIsTestedForWriteProtection) {
  const auto card = mapCard('E');
  EXPECT_TRUE(offTheWindowThread([] { return IsDriveAccessible('E'); }));
  EXPECT_FALSE(offTheWindowThread([] { return IsDriveAccessible('F'); }));
  EXPECT_EQ(offTheWindowThread([] { return TestCardWriteProtected('E'); }), 0);
  EXPECT_FALSE(std::filesystem::exists(card / "CLWTEST.TMP"));  // the probe is removed again
  {
    ScopedFileFault readOnly(card, EROFS);
    EXPECT_EQ(offTheWindowThread([] { return TestCardWriteProtected('E'); }), 1);
  }
  {
    ScopedFileFault denied(card, EACCES);
    EXPECT_EQ(offTheWindowThread([] { return TestCardWriteProtected('E'); }), 1);
  }
  {
    // A full card can still be written: it is not write-protected.
    ScopedFileFault full(card, ENOSPC);
    EXPECT_EQ(offTheWindowThread([] { return TestCardWriteProtected('E'); }), 0);
  }
  std::filesystem::remove(card / "CARDEL.IND");
  ScopedFileFault readOnly(card, EROFS);
  EXPECT_EQ(offTheWindowThread([] { return TestCardWriteProtected('E'); }), 0);
}

TEST_F(CardDriveTest, FreeSpaceInKilobytes) {
  const auto card = mapCard('E');
  {
    ScopedFileFault reported(card, FileFault{0, 10'240'000'000ull});
    EXPECT_EQ(offTheWindowThread([] { return GetFreeSpaceKB('E'); }), 10'000'000u);
  }
  // Part of a KB counts to the nearer whole KB, half a KB upwards.
  for (const auto& [bytes, kb] : {std::pair{1535ull, 1u}, std::pair{1536ull, 2u},
                                  std::pair{10'240'511ull, 10'000u}, std::pair{10'240'512ull, 10'001u}}) {
    ScopedFileFault reported(card, FileFault{0, bytes});
    EXPECT_EQ(offTheWindowThread([] { return GetFreeSpaceKB('E'); }), kb) << bytes;
  }
  {
    // Past 32 bits of KB the value saturates rather than wrapping to a small one.
    ScopedFileFault huge(card, FileFault{0, 5ull << 40});
    EXPECT_EQ(offTheWindowThread([] { return GetFreeSpaceKB('E'); }), 0xFFFFFFFFu);
  }
  {
    ScopedFileFault removed(card, ENOMEDIUM);
    EXPECT_EQ(offTheWindowThread([] { return GetFreeSpaceKB('E'); }), 0u);
    EXPECT_FALSE(offTheWindowThread([] { return IsDriveAccessible('E'); }));
  }
  EXPECT_EQ(offTheWindowThread([] { return GetFreeSpaceKB('1'); }), 0u);
  EXPECT_EQ(offTheWindowThread([] { return GetFreeSpaceKB('F'); }), 0u);
}

TEST_F(CardDriveTest, TheDriveIsRememberedInTheRegistry) {
  const std::string key = "Software\\Vorn\\Orlique\\2.0\\DataExportMgr";
  manager().Initialize();  // nothing stored: the current value (none) is written
  EXPECT_EQ(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, key)->dword("CLDrive"), 0u);
  const auto card = mapCard('E');
  // Kept as it is chosen, not only at the end: an end cut short keeps it too.
  manager().SetCardDrive('E', true);
  EXPECT_EQ(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, key)->dword("CLDrive"), 0x45u);
  // With the letter, what it names: letters move when a disk comes or goes.
  EXPECT_EQ(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, key)->string("CLDriveFolder"),
            card.string());
  manager().Terminate();
  EXPECT_EQ(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, key)->dword("CLDrive"), 0x45u);
  manager().resetForTests();
  manager().Initialize();
  EXPECT_EQ(manager().GetDriveLetter(), 'E');

  // A start with nothing stored begins without a drive, whatever an earlier start of the same
  // process chose.
  platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, key).deleteValue("CLDrive");
  manager().Initialize();
  EXPECT_EQ(manager().GetDriveLetter(), 0);

  // A value longer than four bytes is not taken: the current drive is written over it.
  manager().resetForTests();
  platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, key).setBinary("CLDrive", "EEEEEE");
  manager().Initialize();
  EXPECT_EQ(manager().GetDriveLetter(), 0);
  EXPECT_EQ(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, key)->dword("CLDrive"), 0u);
}

}  // namespace
}  // namespace convoyatest
