// A replacing file puts its bytes in place of the target only once they are whole and synced;
// until then, and after any failure before the rename, the target is the earlier file.
#include "platform/replacing_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::ReplacingFile;
using platform::ReplacingFileBatch;
using testsupport::FileFault;
using testsupport::systemErrorOf;

// Gives each test a folder of its own, a target in it and a file system that fails on request. A
// test arms plan, and files, which wraps the host's file system, follows that same plan.
class ReplacingFileTest : public ::testing::Test {
 protected:
  // Reads straight from the host, not through files, so an armed fault does not disturb the check.
  // A file that cannot be opened reads as an empty string.
  std::string Contents(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The folder's names besides the target.
  bool OnlyTheTarget() const { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) == 1; }

  testsupport::TempDir dir;
  fs::path target = dir / "A.DAT";
  std::shared_ptr<testsupport::FileFaultPlan> plan = std::make_shared<testsupport::FileFaultPlan>();
  // Shares the plan declared above, so a fault injected later still reaches it; the plan must be
  // declared first because members are initialised in order.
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
    // Leaves its block without a commit, so the destructor must drop the temporary file and leave
    // the target alone.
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
  // The first two faults strike before the rename. The third strikes after it, when the new bytes
  // already have the target's name, so "new" stands although the commit reports an error.
  const Case cases[] = {
      {"the file cannot be synced", {EIO, std::nullopt, FileFault::Scope::kFileSyncs}, "old"},
      {"the card is full", {ENOSPC, std::nullopt}, "old"},
      {"the folder cannot be synced", {EIO, std::nullopt, FileFault::Scope::kFolderSyncs}, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target, std::ios::trunc) << "old";
    plan->inject(dir.path(), c.fault);
    // The file is made, written and destroyed inside the call, so an error from any of these steps
    // counts, and the temporary is cleaned up while the fault is still in force.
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

// Adds three targets in two folders, A.DAT in one and B.DAT and C.DAT together in the other, so
// that tests can see both the order of the renames and how folder syncs are shared.
class ReplacingFileBatchTest : public ReplacingFileTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "x");
    for (const fs::path& target : targets) std::ofstream(target) << "old";
  }
  // Writes every target's new bytes into the batch.
  void Write(ReplacingFileBatch& batch, std::shared_ptr<platform::FileSystem> through) {
    for (const fs::path& target : targets) {
      ReplacingFile file(through, target, batch);
      file.write("new", 3);
      // For a file made with a batch, this only hands the finished temporary to the batch; the
      // target keeps its old bytes until batch.commit().
      file.commit();
    }
  }
  std::vector<std::string> AllContents() const {
    std::vector<std::string> out;
    for (const fs::path& target : targets) out.push_back(Contents(target));
    return out;
  }
  std::size_t Temporaries() const {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      n += ReplacingFile::isTemporaryName(entry.path().filename().string()) ? 1 : 0;
    return n;
  }

  std::vector<fs::path> targets{dir / "A.DAT", dir / "x" / "B.DAT", dir / "x" / "C.DAT"};
};

TEST_F(ReplacingFileBatchTest, TargetsChangeOnlyAtTheCommitWithOneSyncForTheFilesAndOneForTheirFolders) {
  // This test goes through currentFileSystem() rather than the fixture's files, because that is
  // where the journal sees the operations.
  testsupport::ScopedFileSystemJournal journal;
  {
    ReplacingFileBatch batch(platform::currentFileSystem());
    Write(batch, platform::currentFileSystem());
    EXPECT_EQ(batch.size(), 3u);
    EXPECT_EQ(AllContents(), std::vector<std::string>(3, "old"));
    EXPECT_EQ(Temporaries(), 3u);
    batch.commit();
    EXPECT_EQ(batch.size(), 0u);
    // placed() keeps the targets in the order they were written, even though the batch itself is
    // now empty.
    EXPECT_EQ(batch.placed(), targets);
  }
  EXPECT_EQ(AllContents(), std::vector<std::string>(3, "new"));
  EXPECT_EQ(Temporaries(), 0u);
  std::vector<std::string> syncs;
  // rfind with position 0 can match only at the start, so this keeps the entries that begin with
  // "flush".
  for (const std::string& entry : journal.entries())
    if (entry.rfind("flush", 0) == 0) syncs.push_back(entry);
  // Three files cost two syncs: one names every temporary, the other names each folder once,
  // although "x" holds two targets.
  EXPECT_EQ(syncs, (std::vector<std::string>{"flush together .A.DAT.partial .B.DAT.partial .C.DAT.partial",
                                             "flush together " + dir.path().filename().string() + " x"}));
  // The renames come after the files' sync and before the folders'.
  const auto entries = journal.entries();
  const auto at = [&](const std::string& entry) { return std::find(entries.begin(), entries.end(), entry); };
  EXPECT_LT(at(syncs[0]), at("rename .A.DAT.partial A.DAT"));
  EXPECT_LT(at("rename .C.DAT.partial C.DAT"), at(syncs[1]));
}

TEST_F(ReplacingFileBatchTest,
       ALaterStageIsNamedOnlyOnceTheEarlierNamesAreSyncedAndNothingStopsItAfterItsLastRename) {
  testsupport::ScopedFileSystemJournal journal;
  {
    ReplacingFileBatch batch(platform::currentFileSystem());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // A.DAT and B.DAT form the first stage and C.DAT the second.
      if (i == 2) batch.startStage();
      ReplacingFile file(platform::currentFileSystem(), targets[i], batch);
      file.write("new", 3);
      file.commit();
    }
    // A stop asked for after the last rename would undo a batch that is already in place.
    int between = 0;
    // The callback runs between renames, so three targets give two calls and the throw prepared
    // for a third is never reached.
    batch.commit([&] {
      if (++between == 3) throw std::runtime_error("stop after the last rename");
    });
    EXPECT_EQ(between, 2);
  }
  std::vector<std::string> relevant;
  for (const std::string& entry : journal.entries())
    if (entry.rfind("flush", 0) == 0 || entry.rfind("rename", 0) == 0) relevant.push_back(entry);
  // All temporaries are synced together at the start, whatever their stage. The first stage's
  // folders are then synced before C.DAT is renamed, so C.DAT cannot appear under its new name
  // ahead of the other two, and its own folder is synced last.
  EXPECT_EQ(relevant, (std::vector<std::string>{"flush together .A.DAT.partial .B.DAT.partial .C.DAT.partial",
                                                "rename .A.DAT.partial A.DAT", "rename .B.DAT.partial B.DAT",
                                                "flush together " + dir.path().filename().string() + " x",
                                                "rename .C.DAT.partial C.DAT", "flush together x"}));
  EXPECT_EQ(AllContents(), std::vector<std::string>(3, "new"));
}

TEST_F(ReplacingFileBatchTest, FailuresLeaveWholeFilesAndNoTemporaryOnes) {
  struct Case {
    const char* what;
    fs::path folder;
    FileFault fault;
    std::vector<std::string> afterwards;
    std::size_t placed;
  };
  // Renames go in the order A, B, C. A failed file sync stops the batch before the first of them
  // (0 placed), a failure at B.DAT leaves A.DAT replaced and C.DAT untouched (1), and a failed
  // folder sync comes when all are in place (3).
  const Case cases[] = {
      {"the files cannot be synced",
       dir.path(),
       {EIO, std::nullopt, FileFault::Scope::kFileSyncs},
       {"old", "old", "old"},
       0},
      {"a later file cannot be renamed",
       dir / "x" / "B.DAT",
       {EROFS, std::nullopt},
       {"new", "old", "old"},
       1},
      {"the folders cannot be synced",
       dir.path(),
       {EIO, std::nullopt, FileFault::Scope::kFolderSyncs},
       {"new", "new", "new"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& target : targets) std::ofstream(target, std::ios::trunc) << "old";
    ReplacingFileBatch batch(files);
    // Runs before the fault is armed, so that only the commit meets it.
    Write(batch, files);
    plan->inject(c.folder, c.fault);
    EXPECT_EQ(systemErrorOf([&] { batch.commit(); }), c.fault.errorNumber);
    plan->clear();
    EXPECT_EQ(batch.placed().size(), c.placed);
    // The batch is still alive here, so it is the failed commit, not the destructor, that has to
    // empty it and remove the temporaries.
    EXPECT_EQ(batch.size(), 0u);
    EXPECT_EQ(AllContents(), c.afterwards);
    EXPECT_EQ(Temporaries(), 0u);
  }
}

TEST_F(ReplacingFileBatchTest, DiscardingDropsTheLaterFilesAndTheRestStillCommits) {
  {
    ReplacingFileBatch batch(files);
    Write(batch, files);
    // The argument is how many files to keep from the front: A.DAT stays, B.DAT and C.DAT go.
    batch.discard(1);
    EXPECT_EQ(batch.size(), 1u);
    EXPECT_EQ(Temporaries(), 1u);
    batch.commit();
  }
  EXPECT_EQ(AllContents(), (std::vector<std::string>{"new", "old", "old"}));
  {
    ReplacingFileBatch batch(files);
    Write(batch, files);
  }  // never committed
  // A.DAT already held "new" from the first block, so it is B.DAT and C.DAT that show nothing was
  // placed.
  EXPECT_EQ(AllContents(), (std::vector<std::string>{"new", "old", "old"}));
  EXPECT_EQ(Temporaries(), 0u);
}

TEST_F(ReplacingFileTest, TemporaryNames) {
  // The temporary sits in the target's own folder because a rename can replace a file in one step
  // only within one file system.
  EXPECT_EQ(ReplacingFile::temporaryPathFor(target), dir / ".A.DAT.partial");
  EXPECT_TRUE(ReplacingFile::isTemporaryName(".A.DAT.partial"));
  EXPECT_TRUE(ReplacingFile::isTemporaryName(".55.MAP.partial"));
  EXPECT_FALSE(ReplacingFile::isTemporaryName("A.DAT.partial"));
  // Both the leading dot and the ending are there, but no target name stands between them.
  EXPECT_FALSE(ReplacingFile::isTemporaryName(".partial"));
  EXPECT_FALSE(ReplacingFile::isTemporaryName(".A.DAT"));
}

// A file system takes names of at most 255 bytes: a target whose name fits must get a temporary
// name that fits too, still known as temporary, keeping the extension, and distinct for distinct
// targets that share a long start.
TEST_F(ReplacingFileTest, TargetsWithLongNamesGetTemporaryNamesThatFit) {
  // Whether the UTF-8 text holds only whole characters (a name cut inside one is refused by a
  // card's file system).
  const auto wholeCharacters = [](const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte gives the character's length, as 0xE3 gives 3 for the kana below. A length
      // of 0 marks a byte from 0x80 to 0xBF, which can only continue a character, so text starting
      // there was cut.
      const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
      // The second test catches a character whose last bytes were cut off at the end of the text.
      if (length == 0 || i + length > text.size()) return false;
      for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
      }
      i += length;
    }
    return true;
  };
  // With "a.prc" this makes a name of 248 bytes, which fits, but the leading dot and ".partial"
  // would bring it to 257, so it has to be shortened.
  const std::string stem(243, 'n');
  const std::string kana = "\xe3\x81\x82";  // three bytes in UTF-8
  // The loop stops at 83 characters, 249 bytes, and ".pdb" makes 253. A cut at a fixed byte could
  // fall inside one of these three-byte characters.
  std::string japanese;
  while (japanese.size() + kana.size() <= 251) japanese += kana;
  for (const std::string& name : {stem + "a.prc", stem + "b.prc", japanese + ".pdb", std::string(255, 'x')}) {
    SCOPED_TRACE(name.size());
    const std::string temporary = ReplacingFile::temporaryPathFor(dir / name).filename().string();
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_TRUE(ReplacingFile::isTemporaryName(temporary));
    EXPECT_TRUE(wholeCharacters(temporary)) << temporary;
    if (name.find('.') != std::string::npos) {
      EXPECT_NE(temporary.find(name.substr(name.rfind('.')) + ".partial"), std::string::npos);
    }

    // A real commit shows that the file system accepts the shortened name and that the target
    // still gets its full one.
    ReplacingFile file(files, dir / name);
    file.write("new", 3);
    file.commit();
    EXPECT_EQ(Contents(dir / name), "new");
    fs::remove(dir / name);
  }
  // The names differ only in their 244th byte. If shortening merely dropped the end of the stem,
  // both would share one temporary file and overwrite each other.
  EXPECT_NE(ReplacingFile::temporaryPathFor(dir / (stem + "a.prc")),
            ReplacingFile::temporaryPathFor(dir / (stem + "b.prc")));
}

}  // namespace
