#include "card_browser.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/drive_table.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using stowell::CardEntry;

TEST(CardBrowser, SizeColumn) {
  EXPECT_EQ(stowell::sizeColumnText({"f", false, 500}), "1");
  EXPECT_EQ(stowell::sizeColumnText({"f", false, 0}), "0");
  EXPECT_EQ(stowell::sizeColumnText({"f", false, 2048}), "2");
  EXPECT_EQ(stowell::sizeColumnText({"d", true, 0}), "");
  EXPECT_EQ(stowell::sizeColumnText({"f", false, 5000000000ull}), "4882812");
}

TEST(CardBrowser, IconKeys) {
  EXPECT_EQ(stowell::iconKey("Game.PRC", false), ".prc");
  EXPECT_EQ(stowell::iconKey("LMP2", true), "foldertype");
  EXPECT_EQ(stowell::iconKey("README", false), "");
}

TEST(CardBrowser, ListsFoldersAndNoticesChanges) {
  testsupport::TempDir dir;
  const fs::path programs = dir / "card" / "PALM" / "PROGRAMS";
  fs::create_directories(programs / "CLFILES" / "sub");
  fs::create_directories(programs / "LMP2");
  std::ofstream(programs / "CLFILES" / "a.pdb") << std::string(500, 'a');
  // What a copy cut off by a pulled card leaves is no file of the card's; the temporary file of
  // another kind of file is not Stowell's to sweep, so the user sees it and may delete it.
  std::ofstream(programs / "CLFILES" / ".b.prc.partial") << "cut off";
  std::ofstream(programs / "CLFILES" / ".c.txt.partial") << "not ours";
  // A name holding a separator cannot be named in a card path: it is no card folder.
  fs::create_directories(programs / "A\\B");
  std::ofstream(programs / "A\\B" / "inner.prc") << "inner";
  platform::setCurrentDrives(platform::DriveTable({{'E', platform::DriveKind::Removable, dir / "card", {}}}));

  auto folders = stowell::cardSubfolders("E:\\palm\\programs");
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"E:\\palm\\programs\\CLFILES", "E:\\palm\\programs\\LMP2"}));

  auto entries = stowell::listCardFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, ".c.txt.partial");
  EXPECT_EQ(stowell::sizeColumnText((*entries)[1]), "1");
  EXPECT_EQ(stowell::sizeColumnText((*entries)[2]), "");
  EXPECT_FALSE(stowell::listCardFolder("E:\\PALM\\NONE"));
  EXPECT_FALSE(stowell::listCardFolder("Q:\\PALM"));

  stowell::FolderSnapshot snapshot;
  const auto changed = [&] { return snapshot.FolderChanged(stowell::listCardFolder("E:\\PALM\\PROGRAMS\\CLFILES")); };
  EXPECT_TRUE(changed());
  EXPECT_FALSE(changed());
  std::ofstream(programs / "CLFILES" / "b.pdb") << "b";
  EXPECT_TRUE(changed());
  EXPECT_FALSE(changed());
  fs::remove_all(dir / "card" / "PALM");
  EXPECT_TRUE(changed());
  EXPECT_TRUE(changed());
  platform::reloadDrives();
}

}  // namespace
