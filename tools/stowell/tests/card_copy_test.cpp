/*
 * Copies files into a temporary folder that stands for the card in drive E: and checks both the
 * result and what is left on disk. cardTargetFor first turns a card path and a file name into a
 * real path, matching existing entries without regard to case; copyToCard then writes to that path
 * through a temporary file beside it. Faults and a journal placed around the file system make
 * errors happen and show the order of the writes. Whatever stops a copy, the folder must end as it
 * began.
 */
#include "card_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/drive_table.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using stowell::CopyOutcome;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CardCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(card_ / "Palm" / "Programs" / "ClFiles");
    // Makes E: stand for the temporary card folder. The drive table outlives the test, so TearDown
    // has to load the drives again.
    platform::setCurrentDrives(platform::DriveTable({{'E', platform::DriveKind::Removable, card_, {}}}));
    std::ofstream(source_, std::ios::binary) << std::string(5000, 'p');
  }
  void TearDown() override { platform::reloadDrives(); }

  // Directory order is unspecified, so the result is compared only with lists of at most one name.
  std::vector<fs::path> folderEntries() {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder_)) entries.push_back(e.path().filename());
    return entries;
  }

  testsupport::TempDir dir_;
  fs::path card_ = dir_ / "card";
  fs::path folder_ = card_ / "Palm" / "Programs" / "ClFiles";
  fs::path source_ = dir_ / "Dict.pdb";
  // The folders on disk are Palm/Programs/ClFiles, so this path is found only by a lookup that
  // ignores case.
  const std::string dest_ = "E:\\PALM\\PROGRAMS\\CLFILES";
};

TEST_F(CardCopyTest, CopiesIntoTheExistingFolderWhateverItsCase) {
  const fs::path target = stowell::cardTargetFor(dest_, "Dict.pdb");
  EXPECT_EQ(target, folder_ / "Dict.pdb");
  const auto result = stowell::copyToCard(source_, target);
  ASSERT_EQ(result.outcome, CopyOutcome::kCopied) << result.errorNumber;
  EXPECT_EQ(readFile(folder_ / "Dict.pdb"), std::string(5000, 'p'));
  EXPECT_EQ(folderEntries(), std::vector<fs::path>{"Dict.pdb"});

  // A file already there under another case is the one replaced.
  fs::rename(folder_ / "Dict.pdb", folder_ / "dict.PDB");
  EXPECT_EQ(stowell::cardTargetFor(dest_, "Dict.pdb"), folder_ / "dict.PDB");
}

TEST_F(CardCopyTest, FullOrWriteProtectedCardsLeaveNothingBehind) {
  struct Case {
    testsupport::FileFault fault;
    int error;
  } cases[] = {{{EROFS, {}}, EROFS}, {{ENOSPC, {}}, ENOSPC}, {{0, 4999}, ENOSPC}};
  // The third case sets no error number but limits the room to 4999 bytes, one short of the
  // 5000-byte source, and has to be reported as ENOSPC all the same.
  for (const Case& c : cases) {
    testsupport::ScopedFileFault fault(card_, c.fault);
    const auto result = stowell::copyToCard(source_, folder_ / "Dict.pdb");
    EXPECT_EQ(result.outcome, CopyOutcome::kFailed);
    EXPECT_EQ(result.errorNumber, c.error);
    EXPECT_FALSE(result.sourceFailed);
    EXPECT_TRUE(folderEntries().empty());
  }
  // Exactly enough room is enough.
  testsupport::ScopedFileFault fault(card_, testsupport::FileFault{0, 5000});
  EXPECT_EQ(stowell::copyToCard(source_, folder_ / "Dict.pdb").outcome, CopyOutcome::kCopied);
}

// A replacement is written beside the file it replaces, which stays on the card until the new one
// is whole: the room needed is the new file's, whatever the old one takes. Without it the copy is
// refused before a byte is written.
TEST_F(CardCopyTest, AReplacementNeedsRoomBesideTheFileItReplaces) {
  // The new file needs 1200 KiB and 876 are free. Counting the old file's 1200 as room would give
  // 2076 and let the copy start, so a refusal shows that it is not counted.
  const std::uint64_t kNew = 1200 << 10, kFree = 876 << 10;
  std::ofstream(source_, std::ios::binary) << std::string(kNew, 'n');
  std::ofstream(folder_ / "Dict.pdb", std::ios::binary) << std::string(kNew, 'o');
  testsupport::ScopedFileFault nearlyFull(card_, testsupport::FileFault{0, kFree});
  // Records from before the copy starts: an entry with .partial in it would mean that the
  // temporary file had been touched before the refusal.
  testsupport::ScopedFileSystemJournal journal;
  const auto result = stowell::copyToCard(source_, folder_ / "Dict.pdb");
  EXPECT_EQ(result.outcome, CopyOutcome::kFailed);
  EXPECT_EQ(result.errorNumber, ENOSPC);
  EXPECT_FALSE(result.sourceFailed);
  EXPECT_EQ(readFile(folder_ / "Dict.pdb"), std::string(kNew, 'o'));
  EXPECT_EQ(folderEntries(), std::vector<fs::path>{"Dict.pdb"});
  for (const std::string& entry : journal.journal().entries())
    EXPECT_EQ(entry.find(".partial"), std::string::npos) << entry;
}

TEST_F(CardCopyTest, BadNamesAndSourcesAreRefused) {
  // None of these names a single entry in the folder: nothing, the folder itself, its parent, and
  // a path of two parts.
  for (const char* name : {"", ".", "..", "a/b.prc"}) {
    EXPECT_EQ(testsupport::systemErrorOf([&] { stowell::cardTargetFor(dest_, name); }), EINVAL) << name;
  }
  EXPECT_EQ(testsupport::systemErrorOf([&] { stowell::cardTargetFor("Q:\\PALM", "Dict.pdb"); }), ENODEV);

  const auto missing = stowell::copyToCard(dir_ / "missing.prc", folder_ / "missing.prc");
  EXPECT_EQ(missing.outcome, CopyOutcome::kFailed);
  EXPECT_EQ(missing.errorNumber, ENOENT);
  // Tells a failure to read the source from a failure on the card; the tests with card faults
  // expect false here.
  EXPECT_TRUE(missing.sourceFailed);
  EXPECT_EQ(stowell::copyToCard(dir_.path(), folder_ / "dir.prc").outcome, CopyOutcome::kFailed);
  EXPECT_TRUE(folderEntries().empty());
}

// "\" is a character of a file name here: the name stays whole, one entry in the card folder.
TEST_F(CardCopyTest, ABackslashIsPartOfTheName) {
  EXPECT_EQ(stowell::cardTargetFor(dest_, "back\\slash.prc"), folder_ / "back\\slash.prc");
}

TEST_F(CardCopyTest, ACancelledCopyLeavesNothingAndKeepsTheEarlierFile) {
  std::ofstream(source_, std::ios::binary) << std::string(1 << 20, 'n');
  for (const bool earlier : {false, true}) {
    if (earlier) std::ofstream(folder_ / "Dict.pdb") << "old";
    stowell::CopyControl control;
    std::uint64_t seen = 0;
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
      EXPECT_EQ(total, 1u << 20);
      seen = done;
      // Cancelling at the first progress report means that the copy has begun but is not complete,
      // so `seen` must end strictly between 0 and 1048576.
      control.cancel = true;
    };
    EXPECT_EQ(stowell::copyToCard(source_, folder_ / "Dict.pdb", &control).outcome, CopyOutcome::kCancelled);
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, 1u << 20);
    if (earlier) {
      EXPECT_EQ(folderEntries(), std::vector<fs::path>{"Dict.pdb"});
      EXPECT_EQ(readFile(folder_ / "Dict.pdb"), "old");
    } else {
      EXPECT_TRUE(folderEntries().empty());
    }
  }
}

// A long copy reaches the card as it goes, so that its progress is the card's and a cancel stops
// it within one stretch, not after a sync of the whole file at its end.
TEST_F(CardCopyTest, ALongCopyIsSyncedAsItGoes) {
  std::ofstream(source_, std::ios::binary) << std::string(5 << 16, 'l');  // five pieces
  testsupport::ScopedFileSystemJournal journal;
  stowell::CopyControl control;
  // A sync is due every 131072 bytes, which is two pieces of 65536. Flushes therefore follow
  // pieces 2 and 4, and the odd fifth piece gets its own before the close.
  control.syncEvery = 2 << 16;
  ASSERT_EQ(stowell::copyToCard(source_, folder_ / "Dict.pdb", &control).outcome, CopyOutcome::kCopied);
  std::vector<std::string> writes;
  for (const std::string& entry : journal.journal().entries()) {
    // Keeps the operations on the temporary file except its opening and renaming; the text before
    // the first blank is the operation's name.
    if (entry.find(".Dict.pdb.partial") != std::string::npos && entry.rfind("open", 0) != 0 &&
        entry.rfind("rename", 0) != 0)
      writes.push_back(entry.substr(0, entry.find(' ')));
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"write", "write", "flush", "write", "write", "flush", "write",
                                              "flush", "close"}));
}

TEST_F(CardCopyTest, NamesOfUpTo255BytesAreInstalled) {
  // A temporary name made as in the test above adds 9 bytes, a leading dot and ".partial". 246 + 9
  // still fits in 255, while 247 + 9 is 256, so from 247 on the temporary file needs another name;
  // 255 is the upper end.
  for (const std::size_t length : {247u, 255u}) {
    const std::string name = std::string(length - 4, 'L') + ".prc";
    const auto result = stowell::copyToCard(source_, stowell::cardTargetFor(dest_, name));
    EXPECT_EQ(result.outcome, CopyOutcome::kCopied) << length << ": " << result.errorNumber;
    EXPECT_EQ(folderEntries(), std::vector<fs::path>{name});
    fs::remove(folder_ / name);
  }
}

}  // namespace
