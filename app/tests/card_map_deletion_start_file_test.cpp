// The start-position file goes with the map data or the deletion fails: left behind unnoticed, it
// would name a start position in no map while the user is told the maps are deleted.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/drive_table.h"
#include "selection/card_map_deletion.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using orlique::CardDeleteResult;

TEST(CardMapDeletionStartFile, AStartPositionFileThatCannotBeRemovedFailsTheDeletion) {
  struct Case {
    const char* what;
    int errorNumber;
    CardDeleteResult result;
  };
  const Case cases[] = {
      {"refused by a write-protected card", EROFS, CardDeleteResult::kWriteProtected},
      {"failed by a card that has gone", ENOMEDIUM, CardDeleteResult::kCardRemoved},
  };
  testsupport::TempDir card;
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.path().string()));
  const fs::path start = card / "PALM/PROGRAMS/LMP2/LMPMAP.dat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* file : {"POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT",
                             "POSITION/VCTMAP/QRVKDF2/1/5/3/3/2/1/45.MAP", "PALM/PROGRAMS/LMP2/LMPMAP.dat"}) {
      fs::create_directories((card / file).parent_path());
      std::ofstream(card / file) << "bytes";
    }
    {
      testsupport::ScopedFileFault fault(start, c.errorNumber);
      EXPECT_EQ(orlique::deleteCardMapData('E', "QRVKDF2"), c.result);
    }
    EXPECT_TRUE(fs::exists(start));
  }
  platform::setCurrentDrives(platform::DriveTable());
}

}  // namespace
