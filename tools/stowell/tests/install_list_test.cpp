#include "install_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <fstream>
#include <functional>
#include <utility>

#include "install_messages.h"
#include "platform/drive_table.h"
#include "platform/system_error.h"
#include "string_ids.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/cut_off_file_system.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/open_descriptors.h"
#include "testing/support/parts_needed.h"
#include "testing/support/pulled_card_file_system.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace stowell;
using testsupport::changesBetween;
using testsupport::folderContents;
using testsupport::FolderContents;

class FakeDriveUi : public CardDriveUi {
 public:
  void showMessage(int id) override { messages.push_back(id); }
  std::string chooseDrive(const std::vector<std::string>&, const std::string&) override { return {}; }
  std::vector<int> messages;
};

class FakePrompter : public Prompter {
 public:
  void message(const std::string& text, Icon) override {
    whileOpen();
    shown.push_back(text);
  }
  Answer askYesNo(const std::string& text) override {
    whileOpen();
    asked.push_back(text);
    if (answers.empty()) return Answer::kNo;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::string> shown, asked;
  std::deque<Answer> answers;
  // Done while the next box is open, as a user may do before answering it.
  std::function<void()> whileNextBoxIsOpen;

 private:
  void whileOpen() {
    if (whileNextBoxIsOpen) std::exchange(whileNextBoxIsOpen, nullptr)();
  }
};

std::string palmFile(const std::string& creator, std::size_t size) {
  std::string bytes(size, 'x');
  bytes.replace(64, 4, creator);
  return bytes;
}

class InstallListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(clfiles_);
    platform::setCurrentDrives(platform::DriveTable({{'E', platform::DriveKind::Removable, card_, {}}}));
  }
  void TearDown() override { platform::reloadDrives(); }

  std::string source(const std::string& name, const std::string& creator = "dict", std::size_t size = 1500) {
    fs::create_directories(dir_ / "src");
    const fs::path path = dir_ / "src" / name;
    std::ofstream(path, std::ios::binary) << palmFile(creator, size);
    return path.string();
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv ini_{"ORLIQUE_WININI", (dir_ / "win.ini").string()};
  fs::path card_ = dir_ / "card";
  fs::path clfiles_ = card_ / "PALM" / "PROGRAMS" / "CLFILES";
  CAssocTable table_;
  FakeDriveUi driveUi_;
  std::vector<std::string> handheld_{"E:"};
  CardDriveFinder drives_{driveUi_, [this] { return handheld_; }};
  FakePrompter prompter_;
  InstallList list_{table_, drives_, prompter_};
};

TEST_F(InstallListTest, AddsARowWithSizeAndDestination) {
  list_.AddInstallFile(source("Dict.pdb"));
  ASSERT_EQ(list_.rows().size(), 1u);
  EXPECT_EQ(list_.rows()[0], (InstallRow{"Dict.pdb", "1", "E:\\PALM\\PROGRAMS\\CLFILES"}));
  EXPECT_EQ(list_.GetPathAt(0), (dir_ / "src" / "Dict.pdb").string());
  EXPECT_EQ(list_.GetPathAt(1), "");

  list_.AddInstallFile(source("DICT.PDB"));
  EXPECT_EQ(prompter_.shown, std::vector<std::string>{"DICT.PDB は既に登録済みです。"});
  list_.AddInstallFile(source("readme.txt"));
  EXPECT_EQ(prompter_.shown.back(), loadString(IDS_NOT_PALM));
  // A name with ".prc" before another extension is no handheld file.
  prompter_.shown.clear();
  list_.AddInstallFile(source("tool.prc.bak"));
  EXPECT_EQ(prompter_.shown, std::vector<std::string>{loadString(IDS_NOT_PALM)});
  EXPECT_EQ(list_.rows().size(), 1u);
  EXPECT_THROW(list_.AddInstallFile((dir_ / "missing.prc").string()), platform::SystemError);
}

TEST_F(InstallListTest, WithoutACardOnlyTheFirstAddOfAnActionSaysSo) {
  handheld_.clear();
  list_.setQuiet(false);
  for (const char* name : {"a.prc", "b.prc", "c.prc"}) list_.AddInstallFile(source(name));
  EXPECT_EQ(driveUi_.messages, std::vector<int>{IDS_NO_CARDEL});
  EXPECT_TRUE(list_.rows().empty());
  EXPECT_TRUE(list_.quiet());
}

TEST_F(InstallListTest, AMissingFolderIsCreatedOnlyWhenTheUserAgrees) {
  table_.Append("Game", "\\PALM\\PROGRAMS\\GAME", "Game");
  // No, then Yes to cancelling the file: not added.
  prompter_.answers = {Answer::kNo, Answer::kYes};
  list_.AddInstallFile(source("game.prc", "Game"));
  EXPECT_TRUE(list_.rows().empty());
  ASSERT_EQ(prompter_.asked.size(), 2u);
  EXPECT_EQ(prompter_.asked[0], loadString(IDS_CREATE_FOLDER) + "E:\\PALM\\PROGRAMS\\GAME");
  EXPECT_EQ(prompter_.asked[1], "game.prc" + loadString(IDS_CANCEL_ASK));

  // A write-protected card: the folder cannot be made, the user gives up.
  {
    testsupport::ScopedFileFault fault(card_, EROFS);
    prompter_.answers = {Answer::kYes, Answer::kNo};
    list_.AddInstallFile(source("game.prc", "Game"));
    EXPECT_TRUE(list_.rows().empty());
    EXPECT_EQ(prompter_.shown.back(), loadString(IDS_CREATE_FAILED));
    EXPECT_EQ(prompter_.asked.back(), loadString(IDS_RETRY_ASK));
  }
  prompter_.answers = {Answer::kYes};
  std::vector<std::string> changes;
  {
    testsupport::ScopedFileSystemJournal journal;
    list_.AddInstallFile(source("game.prc", "Game"));
    changes = journal.entries();
  }
  EXPECT_EQ(list_.rows().size(), 1u);
  EXPECT_TRUE(fs::is_directory(card_ / "PALM" / "PROGRAMS" / "GAME"));
  // The folder the user agreed to is on the card, synced, when the file is added.
  EXPECT_EQ(testsupport::lastUnsyncedChange(changes), "");
}

// A card folder is written with "\\" or "/" between its names, as the card's own file system takes
// both: either way a missing folder is asked about before it is made, and shown with "\\".
TEST_F(InstallListTest, AFolderWrittenWithSlashesIsAskedAboutLikeAnyOther) {
  table_.Append("Game", "/PALM/PROGRAMS/GAME", "Game");
  table_.Append("Tool", "\\PALM/PROGRAMS\\TOOL/", "Tool");
  for (const std::string name : {"GAME", "TOOL"}) {
    prompter_.asked.clear();
    prompter_.answers = {Answer::kYes};
    list_.AddInstallFile(source(name + ".prc", name == "GAME" ? "Game" : "Tool"));
    const std::string destination = "E:\\PALM\\PROGRAMS\\" + name;
    EXPECT_EQ(prompter_.asked, std::vector<std::string>{loadString(IDS_CREATE_FOLDER) + destination});
    ASSERT_FALSE(list_.rows().empty());
    EXPECT_EQ(list_.rows().back().destination, destination);
    EXPECT_TRUE(fs::is_directory(card_ / "PALM" / "PROGRAMS" / name));
  }
}

TEST_F(InstallListTest, InstallCopiesEachRowFromItsOwnPath) {
  for (const char* name : {"one.pdb", "two.pdb", "three.pdb"}) list_.AddInstallFile(source(name));
  std::ofstream(dir_ / "src" / "one.pdb", std::ios::app) << "1";
  list_.RemoveRows({1});
  ASSERT_EQ(list_.rows().size(), 2u);
  EXPECT_EQ(list_.GetPathAt(1), (dir_ / "src" / "three.pdb").string());

  std::string shownAt;
  list_.setShowCardFolder([&](const std::string& folder) { shownAt = folder; });
  list_.InstallFiles();
  EXPECT_TRUE(list_.rows().empty());
  EXPECT_EQ(fs::file_size(clfiles_ / "one.pdb"), 1501u);
  EXPECT_EQ(fs::file_size(clfiles_ / "three.pdb"), 1500u);
  EXPECT_FALSE(fs::exists(clfiles_ / "two.pdb"));
  EXPECT_EQ(prompter_.shown.back(), loadString(IDS_INSTALLED) +
                                        "one.pdb -> E:\\PALM\\PROGRAMS\\CLFILES\n"
                                        "three.pdb -> E:\\PALM\\PROGRAMS\\CLFILES\n");
  EXPECT_EQ(shownAt, "E:\\PALM\\PROGRAMS\\CLFILES");

  list_.RemoveRows({});
  EXPECT_EQ(prompter_.shown.back(), loadString(IDS_SELECT_FILES));
}

TEST_F(InstallListTest, AFailedCopyKeepsItsRow) {
  list_.AddInstallFile(source("big.pdb", "dict", 5000));
  testsupport::ScopedFileFault full(card_, testsupport::FileFault{0, 100});
  bool shown = false;
  list_.setShowCardFolder([&](const std::string&) { shown = true; });
  list_.InstallFiles();
  EXPECT_EQ(list_.rows().size(), 1u);
  EXPECT_FALSE(shown);
  EXPECT_NE(prompter_.shown.back().find("big.pdb"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(clfiles_));
}

TEST_F(InstallListTest, AFileAlreadyOnTheCardIsReplacedOnlyWhenTheUserSaysYes) {
  std::ofstream(clfiles_ / "dict.PDB") << "old";
  list_.AddInstallFile(source("Dict.pdb"));
  prompter_.answers = {Answer::kNo};
  list_.InstallFiles();
  ASSERT_EQ(prompter_.asked.size(), 1u);
  EXPECT_EQ(prompter_.asked[0], loadString(IDS_FILE_EXISTS) + "E:\\PALM\\PROGRAMS\\CLFILES\\dict.PDB" +
                                    loadString(IDS_OVERWRITE_ASK));
  EXPECT_EQ(list_.rows().size(), 1u);
  EXPECT_EQ(fs::file_size(clfiles_ / "dict.PDB"), 3u);

  prompter_.answers = {Answer::kYes};
  list_.InstallFiles();
  EXPECT_EQ(prompter_.asked.size(), 2u);
  EXPECT_TRUE(list_.rows().empty());
  EXPECT_EQ(fs::file_size(clfiles_ / "dict.PDB"), 1500u);
  EXPECT_EQ(std::distance(fs::directory_iterator(clfiles_), fs::directory_iterator()), 1);
}

TEST_F(InstallListTest, ABackslashInASourceNameIsKept) {
  list_.AddInstallFile(source("back\\slash.prc"));
  ASSERT_EQ(list_.rows().size(), 1u);
  EXPECT_EQ(list_.rows()[0].name, "back\\slash.prc");
  list_.InstallFiles();
  EXPECT_TRUE(list_.rows().empty());
  EXPECT_TRUE(fs::exists(clfiles_ / "back\\slash.prc"));
  EXPECT_FALSE(fs::exists(clfiles_ / "slash.prc"));
}

TEST_F(InstallListTest, AFailedCopyIsToldInJapaneseWithTheFileAndTheCause) {
  const std::string source = this->source("big.pdb", "dict", 5000);
  list_.AddInstallFile(source);
  const std::string head = loadString(IDS_COPY_FAILED) + "big.pdb -> E:\\PALM\\PROGRAMS\\CLFILES\n\n";
  struct Case {
    testsupport::FileFault fault;
    int cause;
  } cases[] = {
      {{0, 100}, IDS_CAUSE_CARD_FULL},
      {{EROFS, {}}, IDS_CAUSE_WRITE_PROTECTED},
      {{EIO, {}, testsupport::FileFault::Scope::kFileSyncs}, IDS_CAUSE_CARD_GONE},
  };
  for (const Case& c : cases) {
    testsupport::ScopedFileFault fault(clfiles_, c.fault);
    list_.InstallFiles();
    EXPECT_EQ(prompter_.shown.back(), head + loadString(c.cause));
  }
  fs::remove(source);
  list_.InstallFiles();
  EXPECT_EQ(prompter_.shown.back(), head + source + " が見つかりません。");
  EXPECT_EQ(list_.rows().size(), 1u);
}

// An install pays for its syncs once for all its files, not once a file: each file is written
// whole under a temporary name, one sync puts all their bytes on the card before any takes its
// name, and one more their names, before the install says it is done.
TEST_F(InstallListTest, AnInstallSyncsTheCardOnceForAllItsFiles) {
  for (const char* name : {"one.pdb", "two.pdb", "three.pdb"}) list_.AddInstallFile(source(name));
  // Notes every file that took its name before its bytes were on the medium.
  const auto promises = std::make_shared<testsupport::CutOffFileSystem>(platform::hostFileSystem());
  platform::setCurrentFileSystem(promises);
  std::vector<std::string> changes;
  {
    testsupport::ScopedFileSystemJournal journal;
    list_.InstallFiles();
    changes = journal.entries();
  }
  platform::setCurrentFileSystem(nullptr);
  EXPECT_TRUE(list_.rows().empty());
  EXPECT_EQ(prompter_.shown.back(), installedMessage({"one.pdb -> E:\\PALM\\PROGRAMS\\CLFILES",
                                                      "two.pdb -> E:\\PALM\\PROGRAMS\\CLFILES",
                                                      "three.pdb -> E:\\PALM\\PROGRAMS\\CLFILES"}));
  EXPECT_EQ(promises->violations(), std::vector<std::string>{});
  EXPECT_EQ(testsupport::syncCount(changes), 2u);
  EXPECT_EQ(testsupport::lastUnsyncedChange(changes), "");
  for (const char* name : {"one.pdb", "two.pdb", "three.pdb"}) EXPECT_EQ(fs::file_size(clfiles_ / name), 1500u);
}

// A copy cut off by a pulled card leaves its temporary file; the next install sweeps those of
// handheld files, and leaves alone those another program may be writing.
TEST_F(InstallListTest, AnInstallSweepsTheLeftoversOfEarlierCopies) {
  const fs::path lmp2 = card_ / "PALM" / "PROGRAMS" / "LMP2";
  fs::create_directories(lmp2);
  std::ofstream(clfiles_ / ".old.prc.partial") << "cut off";
  std::ofstream(lmp2 / ".LMPMAP.dat.partial") << "being written";
  list_.AddInstallFile(source("one.pdb"));
  list_.InstallFiles();
  EXPECT_FALSE(fs::exists(clfiles_ / ".old.prc.partial"));
  EXPECT_TRUE(fs::exists(lmp2 / ".LMPMAP.dat.partial"));
}

// An install holds the card it began on. Another card put in its place meanwhile, holding files of
// the same names, is left byte for byte as it was, whatever the user answers; the install stops
// as the card is gone, says so and keeps the rows it did not install.
class SwapDuringInstallTest : public InstallListTest {
 protected:
  void SetUp() override {
    InstallListTest::SetUp();
    list_.AddInstallFile(source("one.pdb", "dict", 200000));
    list_.AddInstallFile(source("two.pdb", "dict", 200000));
    ASSERT_EQ(list_.rows().size(), 2u);
    prompter_.answers.assign(8, Answer::kYes);  // replace whatever is there
  }
  void TearDown() override {
    platform::setCurrentFileSystem(nullptr);
    InstallListTest::TearDown();
  }
  // The other card's files: the names the install writes, with bytes of its own.
  static void fillOtherCard(const fs::path& card) {
    const fs::path folder = card / "PALM" / "PROGRAMS" / "CLFILES";
    fs::create_directories(folder);
    std::ofstream(folder / "one.pdb") << "the other card's one";
    std::ofstream(folder / "two.pdb") << "the other card's two";
  }
  // Installs with `swap` made right after the n-th file was opened for writing on the card.
  void installSwappingAt(int nthFile, std::function<void()> swap) {
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        platform::hostFileSystem(),
        testsupport::nthCall(nthFile,
                             [](const std::string& call, const fs::path&) { return call == "openForWrite"; }),
        std::move(swap)));
    list_.InstallFiles();
    platform::setCurrentFileSystem(nullptr);
  }
  // What the user is told when the card went after `installed` of the two files.
  std::string stoppedMessage(std::size_t installed) const {
    std::string text = loadString(IDS_INSTALL_STOPPED);
    const char* names[] = {"one.pdb", "two.pdb"};
    for (std::size_t i = installed; i < 2; ++i)
      text += std::string(names[i]) + " -> E:\\PALM\\PROGRAMS\\CLFILES\n";
    if (installed == 0) return text;
    text += "\n" + loadString(IDS_INSTALLED);
    for (std::size_t i = 0; i < installed; ++i)
      text += std::string(names[i]) + " -> E:\\PALM\\PROGRAMS\\CLFILES\n";
    return text;
  }

  fs::path away_ = dir_ / "card-out";
};

// Folder cards: the card's folder renamed away and another put at its path, in the middle of the
// first file's copy or of the second's. Either way the card went before the install's sync: no
// file was installed, on either card.
TEST_F(SwapDuringInstallTest, AFolderCardPutInItsPlaceIsLeftAsItWas) {
  const fs::path other = dir_ / "other";
  for (const int nthFile : {1, 2}) {
    SCOPED_TRACE(nthFile);
    if (nthFile == 2) {
      fs::remove_all(card_);
      fs::rename(away_, card_);
      fs::remove_all(clfiles_);
      fs::create_directories(clfiles_);
      prompter_.answers.assign(8, Answer::kYes);
    }
    fillOtherCard(other);
    const FolderContents before = folderContents(other);
    prompter_.shown.clear();
    installSwappingAt(nthFile, [&] {
      fs::rename(card_, away_);
      fs::rename(other, card_);
    });
    EXPECT_EQ(changesBetween(before, folderContents(card_)), std::vector<std::string>{});
    EXPECT_EQ(list_.rows().size(), 2u);
    // Told once, as the card went: no failure of a file as it went.
    EXPECT_EQ(prompter_.shown, std::vector<std::string>{stoppedMessage(0)});
    EXPECT_TRUE(fs::is_empty(away_ / "PALM" / "PROGRAMS" / "CLFILES"));
    fs::rename(card_, other);
  }
}

// Another card put in while a box of the install is open: the answer acts on the card the box
// was about. Asked whether to replace a file on the card, or told that a file could not be read
// (the next file's folder is looked for on the card the install holds, not on the other one,
// which has none).
TEST_F(SwapDuringInstallTest, AnswersActOnTheCardTheyWereAskedAbout) {
  const fs::path other = dir_ / "other";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> shown;
  };
  const std::string notRead =
      copyFailureMessage("one.pdb", "E:\\PALM\\PROGRAMS\\CLFILES", list_.GetPathAt(0), [] {
        CopyResult failed;
        failed.errorNumber = ENOENT;
        failed.sourceFailed = true;
        return failed;
      }());
  const Case cases[] = {
      {"replace a file", [&] { std::ofstream(clfiles_ / "one.pdb") << "old"; }, {stoppedMessage(0)}},
      {"a file not read",
       [&] {
         fs::remove(list_.GetPathAt(0));
         fs::remove_all(other / "PALM" / "PROGRAMS" / "CLFILES");
         std::ofstream(other / "PALM" / "PROGRAMS" / "ANOTHER.pdb") << "the other card's";
       },
       {notRead, stoppedMessage(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(clfiles_);
    fs::create_directories(clfiles_);
    fillOtherCard(other);
    c.prepare();
    const FolderContents before = folderContents(other);
    prompter_.shown.clear();
    prompter_.whileNextBoxIsOpen = [&] {
      fs::rename(card_, away_);
      fs::rename(other, card_);
    };
    list_.InstallFiles();
    EXPECT_EQ(changesBetween(before, folderContents(card_)), std::vector<std::string>{});
    EXPECT_EQ(prompter_.shown, c.shown);
    EXPECT_EQ(list_.rows().size(), 2u);
    fs::rename(card_, other);
    fs::rename(away_, card_);
  }
}

// A card pulled before the install's last sync has not had its files installed, whatever moment
// it was pulled at: the user is told that none of them was, and each stays in the list.
TEST_F(SwapDuringInstallTest, ACardPulledBeforeTheLastSyncIsToldAsNotFinished) {
  for (std::size_t at = 1;; ++at) {
    SCOPED_TRACE("pulled at change " + std::to_string(at));
    fs::remove_all(clfiles_);
    fs::create_directories(clfiles_);
    prompter_.answers.assign(8, Answer::kYes);
    prompter_.shown.clear();
    const auto pull = std::make_shared<testsupport::PulledCardFileSystem>(
        'E', card_, at, testsupport::CardPull::kFolderGone, testsupport::CardOperations::kChanges);
    platform::setCurrentFileSystem(pull);
    list_.InstallFiles();
    platform::setCurrentFileSystem(nullptr);
    pull->putBack();
    if (!pull->pulled()) {
      EXPECT_TRUE(list_.rows().empty());
      EXPECT_EQ(prompter_.shown, std::vector<std::string>{installedMessage(
                                     {"one.pdb -> E:\\PALM\\PROGRAMS\\CLFILES", "two.pdb -> E:\\PALM\\PROGRAMS\\CLFILES"})});
      break;
    }
    EXPECT_EQ(prompter_.shown, std::vector<std::string>{stoppedMessage(0)});
    ASSERT_EQ(list_.rows().size(), 2u);
    ASSERT_LT(at, 20u);
  }
}

// Adding a file whose card folder is missing asks whether to make it. Nothing of the card is held
// while the question is open, and the answer acts only on the card it was about, found again in
// its drive: another card put in its place, or none, is told as it is and left as it was, nothing
// is made on the first card wherever it went, and the user may try again; the same card put
// back takes the folder.
TEST_F(SwapDuringInstallTest, AFolderAgreedToIsMadeOnlyOnTheCardAskedAbout) {
  const fs::path other = dir_ / "other";
  table_.Append("Game", "\\PALM\\PROGRAMS\\GAME", "Game");
  const std::string notMade = "フォルダ作成に失敗しました。    \n";
  struct Case {
    const char* what;
    std::function<void()> inTheBox;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"another card",
       [&] {
         fs::rename(card_, away_);
         fs::rename(other, card_);
       },
       {notMade + "Cardelが入れ替えられたか、内容が変更されました。"}},
      {"no card",
       [&] { fs::rename(card_, away_); },
       {notMade + "Cardelが取り外されたか、読み書き出来ません。"}},
      {"the same card put back",
       [&] {
         fs::rename(card_, away_);
         fs::rename(away_, card_);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The other card holds a folder of its own where the first has none.
    fillOtherCard(other);
    fs::create_directories(other / "PALM" / "PROGRAMS" / "OTHER");
    const FolderContents before = folderContents(other);
    prompter_.shown.clear();
    prompter_.asked.clear();
    prompter_.answers = {Answer::kYes, Answer::kNo};  // make it; then no retry
    std::vector<std::string> heldInTheBox;
    prompter_.whileNextBoxIsOpen = [&] {
      heldInTheBox = testsupport::descriptorsUnder(card_);
      c.inTheBox();
    };
    list_.AddInstallFile(source("game.prc", "Game"));
    EXPECT_EQ(heldInTheBox, std::vector<std::string>{});
    EXPECT_EQ(prompter_.shown, c.shown);
    const bool made = c.shown.empty();
    EXPECT_EQ(list_.rows().size(), made ? 3u : 2u);
    if (made) {
      EXPECT_TRUE(fs::is_directory(card_ / "PALM" / "PROGRAMS" / "GAME"));
      EXPECT_EQ(prompter_.asked,
                std::vector<std::string>{loadString(IDS_CREATE_FOLDER) + "E:\\PALM\\PROGRAMS\\GAME"});
      continue;
    }
    EXPECT_EQ(prompter_.asked,
              (std::vector<std::string>{loadString(IDS_CREATE_FOLDER) + "E:\\PALM\\PROGRAMS\\GAME",
                                        loadString(IDS_RETRY_ASK)}));
    if (fs::exists(card_)) {
      EXPECT_EQ(changesBetween(before, folderContents(card_)), std::vector<std::string>{});
      fs::rename(card_, other);
    }
    fs::rename(away_, card_);
    EXPECT_FALSE(fs::exists(card_ / "PALM" / "PROGRAMS" / "GAME"));
  }
}

// A folder that cannot be made is told by what kept it from being made.
TEST_F(InstallListTest, AFolderThatCannotBeMadeIsToldByItsCause) {
  table_.Append("Game", "\\PALM\\PROGRAMS\\GAME", "Game");
  const std::string notMade = "フォルダ作成に失敗しました。    \n";
  using Scope = testsupport::FileFault::Scope;
  const struct {
    testsupport::FileFault fault;
    std::string shown;
  } cases[] = {
      {{EROFS, std::nullopt, Scope::kEverything}, notMade + "書き込み許可がありません。"},
      {{EACCES, std::nullopt, Scope::kEverything}, notMade + "書き込み許可がありません。"},
      {{EPERM, std::nullopt, Scope::kEverything}, notMade + "書き込み許可がありません。"},
      {{ENOSPC, std::nullopt, Scope::kNewFolders}, notMade + "Cardelの空き容量が足りません。"},
      {{EIO, std::nullopt, Scope::kNewFolders}, notMade + "Cardelが取り外されたか、読み書き出来ません。"},
      {{ENAMETOOLONG, std::nullopt, Scope::kNewFolders}, notMade + "このファイル名はCardelでは使えません。"},
      {{EMLINK, std::nullopt, Scope::kNewFolders},
       notMade + "Cardelの読み書き中にエラーが発生しました。(エラー番号 " + std::to_string(EMLINK) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown + " " + std::to_string(c.fault.errorNumber));
    const testsupport::ScopedFileFault fault(card_ / "PALM" / "PROGRAMS", c.fault);
    prompter_.shown.clear();
    prompter_.answers = {Answer::kYes, Answer::kNo};
    list_.AddInstallFile(source("game.prc", "Game"));
    EXPECT_EQ(prompter_.shown, std::vector<std::string>{c.shown});
    EXPECT_TRUE(list_.rows().empty());
  }
  // A file of the folder's name is in the way: told before the question, and as the cause after.
  const std::string destination = "E:\\PALM\\PROGRAMS\\GAME";
  std::ofstream(card_ / "PALM" / "PROGRAMS" / "GAME") << "a file";
  prompter_.shown.clear();
  prompter_.answers = {Answer::kYes, Answer::kNo};
  list_.AddInstallFile(source("game.prc", "Game"));
  EXPECT_EQ(prompter_.shown, (std::vector<std::string>{loadString(IDS_FILE_EXISTS) + destination,
                                                       notMade + loadString(IDS_FILE_EXISTS) + destination}));
}

// Cards as file systems mounted one after the other at the card's folder from one loop device.
TEST_F(SwapDuringInstallTest, ACardMountedInItsPlaceIsLeftAsItWas) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  const fs::path first = dir_ / "first.img", second = dir_ / "second.img";
  ASSERT_TRUE(testsupport::makeCardImage(first, why) && testsupport::makeCardImage(second, why)) << why;
  testsupport::CardReader reader(card_);
  ASSERT_TRUE(reader.insert(second));
  fillOtherCard(card_);
  const FolderContents before = folderContents(card_);
  ASSERT_TRUE(reader.insert(first));
  fs::create_directories(clfiles_);
  installSwappingAt(1, [&] {
    reader.pull();
    ASSERT_TRUE(reader.insert(second));
  });
  EXPECT_EQ(changesBetween(before, folderContents(card_)), std::vector<std::string>{});
  EXPECT_EQ(list_.rows().size(), 2u);
  EXPECT_EQ(prompter_.shown, std::vector<std::string>{stoppedMessage(0)});
}

}  // namespace
