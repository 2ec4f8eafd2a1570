// A replacing file puts its bytes in place of the target only once they are whole and synced;
// until then, and after any failure before the rename, the target is the earlier file.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::ReplacingFile;
using testsupport::FileFault;
using testsupport::systemErrorOf;

class ReplacingFileTest : public ::testing::Test {
 protected:
  std::string Contents(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The folder's names besides the target.
  bool OnlyTheTarget() const { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) == 1; }

  testsupport::TempDir dir;
  fs::path target = dir / "A.DAT";
  std::shared_ptr<testsupport::FileFaultPlan> plan = std::make_shared<testsupport::FileFaultPlan>();
  std::shared_ptr<platform::FileSystem> files =
      std::make_shared<testsupport::FaultInjectingFileSystem>(platform::hostFileSystem(), plan);
};

TEST_F(ReplacingFileTest, TheTargetChangesOnlyAtTheCommit) {
  std::ofstream(target) << "old";
  {
    ReplacingFile file(files, target);
    file.write("new bytes", 9);
    EXPECT_EQ(Contents(target), "old");
    file.commit();
  }
  EXPECT_EQ(Contents(target), "new bytes");
  EXPECT_TRUE(OnlyTheTarget());

  {
    ReplacingFile file(files, target);
    file.write("dropped", 7);
  }
  EXPECT_EQ(Contents(target), "new bytes");
  EXPECT_TRUE(OnlyTheTarget());
}

TEST_F(ReplacingFileTest, FailuresBeforeTheRenameKeepTheEarlierFileAndAfterItTheNewOne) {
  struct Case {
    const char* what;
    FileFault fault;
    const char* afterwards;
  };
  const Case cases[] = {
      {"the file cannot be synced", {EIO, std::nullopt, FileFault::Scope::kFileSyncs}, "old"},
      {"the card is full", {ENOSPC, std::nullopt}, "old"},
      {"the folder cannot be synced", {EIO, std::nullopt, FileFault::Scope::kFolderSyncs}, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target, std::ios::trunc) << "old";
    plan->inject(dir.path(), c.fault);
    EXPECT_EQ(systemErrorOf([&] {
                ReplacingFile file(files, target);
                file.write("new", 3);
                file.commit();
              }),
              c.fault.errorNumber);
    plan->clear();
    EXPECT_EQ(Contents(target), c.afterwards);
    EXPECT_TRUE(OnlyTheTarget());
  }
}

TEST_F(ReplacingFileTest, TemporaryNames) {
  EXPECT_EQ(ReplacingFile::temporaryPathFor(target), dir / ".A.DAT.partial");
  EXPECT_TRUE(ReplacingFile::isTemporaryName(".A.DAT.partial"));
  EXPECT_TRUE(ReplacingFile::isTemporaryName(".55.MAP.partial"));
  EXPECT_FALSE(ReplacingFile::isTemporaryName("A.DAT.partial"));
  EXPECT_FALSE(ReplacingFile::isTemporaryName(".partial"));
  EXPECT_FALSE(ReplacingFile::isTemporaryName(".A.DAT"));
}

}  // namespace
