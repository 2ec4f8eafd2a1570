#include "platform/look_give_up.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "testing/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SystemError& error) {
    return error.errorNumber();
  }
  return 0;
}

// Told to give up, a look makes no new call to the card, however it reaches it: through the
// process's file system, an open file, or the matching of a drive path's names. What it began it
// finishes: a file it made is removed.
TEST(LookGiveUpTest, ALookToldToGiveUpMakesNoNewCallToTheCard) {
  testsupport::TempDir card;
  fs::create_directories(card / "palm");
  std::ofstream(card / "palm" / "a.pdb") << "a";
  setCurrentDrives(DriveTable::parse("E=removable:" + card.path().string()));
  std::atomic<bool> stop{false};
  const GiveUpScope givingUp(&stop);
  const std::shared_ptr<FileSystem> files = currentFileSystem();
  const std::unique_ptr<ReadableFile> open = files->openForRead(card / "palm" / "a.pdb");
  files->openForWrite(card / "probe")->close();
  stop = true;
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"stat", [&] { files->status(card / "palm"); }},
      {"list", [&] { files->list(card.path()); }},
      {"space", [&] { files->space(card.path()); }},
      {"open", [&] { files->openForRead(card / "palm" / "a.pdb"); }},
      {"read", [&] { char byte; open->read(&byte, 1); }},
      {"create", [&] { files->openForWrite(card / "other"); }},
      {"mkdir", [&] { files->createFolder(card / "new"); }},
  };
  for (const auto& [call, make] : refused) EXPECT_EQ(errorOf(make), ECANCELED) << call;
  EXPECT_TRUE(lookGivenUp());
  EXPECT_TRUE(givingUp.gaveUp());
  EXPECT_TRUE(files->remove(card / "probe"));
  // Its names are taken as written, the card's folders not listed to match them.
  EXPECT_EQ(resolveWindowsPath("E:\\PALM\\A.PDB"), card / "PALM" / "A.PDB");
  stop = false;
  EXPECT_EQ(resolveWindowsPath("E:\\PALM\\A.PDB"), card / "palm" / "a.pdb");
  setCurrentDrives(DriveTable());
}

// Outside a look nothing gives up, and a look that was not told to did not give up.
TEST(LookGiveUpTest, WorkThatIsNotToldGoesOn) {
  testsupport::TempDir card;
  EXPECT_FALSE(lookGivenUp());
  std::atomic<bool> stop{false};
  const GiveUpScope givingUp(&stop);
  EXPECT_EQ(currentFileSystem()->status(card.path()).kind, EntryKind::kFolder);
  EXPECT_FALSE(lookGivenUp());
  EXPECT_FALSE(givingUp.gaveUp());
}

}  // namespace
}  // namespace platform
