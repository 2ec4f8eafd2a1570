#include "card_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/drive_table.h"
#include "testing/support/fault_file_system.h"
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
    platform::setCurrentDrives(platform::DriveTable({{'E', platform::DriveKind::Removable, card_, {}}}));
    std::ofstream(source_, std::ios::binary) << std::string(5000, 'p');
  }
  void TearDown() override { platform::reloadDrives(); }

  std::vector<fs::path> folderEntries() {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder_)) entries.push_back(e.path().filename());
    return entries;
  }

  testsupport::TempDir dir_;
  fs::path card_ = dir_ / "card";
  fs::path folder_ = card_ / "Palm" / "Programs" / "ClFiles";
  fs::path source_ = dir_ / "Dict.pdb";
  const std::string dest_ = "E:\\PALM\\PROGRAMS\\CLFILES";
};

TEST_F(CardCopyTest, CopiesIntoTheExistingFolderWhateverItsCase) {
  const auto result = stowell::copyToCard(source_, dest_, "Dict.pdb", nullptr);
  ASSERT_EQ(result.outcome, CopyOutcome::kCopied) << result.message;
  EXPECT_EQ(readFile(folder_ / "Dict.pdb"), std::string(5000, 'p'));
  EXPECT_EQ(folderEntries(), std::vector<fs::path>{"Dict.pdb"});
}

TEST_F(CardCopyTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
  std::ofstream(folder_ / "dict.PDB") << "old";
  int asked = 0;
  auto answer = false;
  const auto prompt = [&](const fs::path& existing) {
    ++asked;
    EXPECT_EQ(existing, folder_ / "dict.PDB");
    return answer;
  };
  EXPECT_EQ(stowell::copyToCard(source_, dest_, "Dict.pdb", prompt).outcome, CopyOutcome::kDeclined);
  EXPECT_EQ(readFile(folder_ / "dict.PDB"), "old");
  answer = true;
  EXPECT_EQ(stowell::copyToCard(source_, dest_, "Dict.pdb", prompt).outcome, CopyOutcome::kCopied);
  EXPECT_EQ(readFile(folder_ / "dict.PDB"), std::string(5000, 'p'));
  EXPECT_EQ(asked, 2);
}

TEST_F(CardCopyTest, FullOrWriteProtectedCardsLeaveNothingBehind) {
  struct Case {
    testsupport::FileFault fault;
    int error;
  } cases[] = {{{EROFS, {}}, EROFS}, {{ENOSPC, {}}, ENOSPC}, {{0, 4999}, ENOSPC}};
  for (const Case& c : cases) {
    testsupport::ScopedFileFault fault(card_, c.fault);
    const auto result = stowell::copyToCard(source_, dest_, "Dict.pdb", nullptr);
    EXPECT_EQ(result.outcome, CopyOutcome::kFailed);
    EXPECT_EQ(result.errorNumber, c.error) << result.message;
    EXPECT_TRUE(folderEntries().empty());
  }
  // Exactly enough room is enough.
  testsupport::ScopedFileFault fault(card_, testsupport::FileFault{0, 5000});
  EXPECT_EQ(stowell::copyToCard(source_, dest_, "Dict.pdb", nullptr).outcome, CopyOutcome::kCopied);
}

TEST_F(CardCopyTest, BadNamesAndSourcesAreRefused) {
  for (const char* name : {"", ".", "..", "a/b.prc", "a\\b.prc"}) {
    EXPECT_EQ(stowell::copyToCard(source_, dest_, name, nullptr).outcome, CopyOutcome::kFailed) << name;
  }
  const auto missing = stowell::copyToCard(dir_ / "missing.prc", dest_, "missing.prc", nullptr);
  EXPECT_EQ(missing.outcome, CopyOutcome::kFailed);
  EXPECT_EQ(missing.errorNumber, ENOENT);
  EXPECT_EQ(stowell::copyToCard(dir_.path(), dest_, "dir.prc", nullptr).outcome, CopyOutcome::kFailed);
  EXPECT_EQ(stowell::copyToCard(source_, "Q:\\PALM", "Dict.pdb", nullptr).errorNumber, ENODEV);
  EXPECT_TRUE(folderEntries().empty());
}

}  // namespace
