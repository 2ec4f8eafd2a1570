// A write of the program's cut off (the card pulled) and the card then met again by the program: the
// put-right takes its way from the card (finished only where the card holds the write's commit, the
// map set file as the write put it in place or took it off), takes nothing off that the card held
// before the write, and tells the user what it did. A backup of the card from before the write, put
// back with its files' times kept, stays whole.
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "palette/map_select_home_dlg.h"
#include "platform/ui/message_box.h"
#include "testing/support/event_wait.h"
#include "testing/support/brake_limits.h"
#include "testing/support/card_change.h"
#include "testing/support/fault_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Palette = orlique::MapSelectHomeDlg;

class CutWritePutRight : public UserPathTest {
 protected:
  // The write of what is reserved, with the card pulled right after the call `when` picks; the
  // program ends then, as a user who pulls the card and quits leaves it.
  void writeCutOffAfter(const testsupport::ChangeAtCall::When& when) {
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    const auto pulled = std::make_shared<testsupport::FileFaultPlan>();
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        std::make_shared<testsupport::FaultInjectingFileSystem>(host, pulled), when,
        [&] { pulled->inject(card_, {ENOMEDIUM, std::nullopt}); }));
    runFromExportBar(u8("書き込み実行"));
    platform::setCurrentFileSystem(host);
    stop();
  }
  // Sheets written, then a give-back of every sheet cut off once its commit was made (the map set
  // taken off), as it began to take the tiles off; the program has ended.
  void leaveAGiveBackOfEverySheetCutAfterItsCommit() {
    startOnTheSampleMap();
    reserveAroundTheCentre();
    runFromExportBar(u8("書き込み実行"));
    bandAroundTheCentre(Palette::kErase, 280);
    ASSERT_TRUE(pendingChanges());
    writeCutOffAfter(testsupport::nthCall(1, [](const std::string& call, const fs::path& path) {
      return call == "remove" && path.extension() == ".MAP";
    }));
    ASSERT_TRUE(recordOnCard());
  }
  bool recordOnCard() const { return fs::exists(card_ / "POSITION/VCTMAP/QRVKDF2/WRITING.DAT"); }
  // The boxes that told of a put-right, since the `from`th box shown.
  std::vector<QString> putRightsTold(std::size_t from = 0) const {
    std::vector<QString> told;
    for (std::size_t i = from; i < boxes_.size(); ++i)
      if (boxes_[i].caption == u8("中断された書き込み")) told.push_back(boxes_[i].text);
    return told;
  }
};

// A give-back of one sheet, and of every sheet, cut before its commit, at its commit, and once it
// has begun to take tiles off; the backup of the card taken before that write is put back over the
// card with its files' times kept (as cp -a, rsync -a or a file manager that keeps times does), the
// write's record left where the cut left it. At its next start the program undoes the write: every
// file put back is there byte for byte, the record is gone, and the user is told.
TEST_F(CutWritePutRight, ABackupFromBeforeACutGiveBackPutBackWithItsTimesStaysAndTheUserIsTold) {
  const struct {
    const char* what;
    int eraseHalfSize;  // the erase tool's band around the view's centre
  } giveBacks[] = {{"one sheet given back", 2}, {"every sheet given back", 280}};
  const struct {
    const char* what;
    testsupport::ChangeAtCall::When when;
  } cuts[] = {
      {"before its commit", testsupport::nthCall(1,
                                                 [](const std::string& call, const fs::path& path) {
                                                   return call == "rename" && path.filename() == "WRITING.DAT";
                                                 })},
      {"at its commit", testsupport::nthCall(1,
                                             [](const std::string& call, const fs::path& path) {
                                               return (call == "rename" || call == "remove") &&
                                                      path.filename() == "MAPMNG.DAT";
                                             })},
      {"as its tiles go", testsupport::nthCall(1,
                                               [](const std::string& call, const fs::path& path) {
                                                 return call == "remove" && path.extension() == ".MAP";
                                               })},
  };
  const fs::path backup = root_ / "card-backup";
  for (const auto& giveBack : giveBacks) {
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(giveBack.what) + ", cut " + cut.what);
      for (const auto& entry : fs::directory_iterator(card_))
        if (entry.path().filename() != "CARDEL.IND") fs::remove_all(entry.path());
      startOnTheSampleMap();
      reserveAroundTheCentre();
      runFromExportBar(u8("書き込み実行"));
      ASSERT_FALSE(tileFiles().empty());
      fs::remove_all(backup);
      testsupport::copyTreeKeepingTimes(card_, backup);
      const testsupport::FolderContents backedUp = testsupport::folderContents(backup);

      bandAroundTheCentre(Palette::kErase, giveBack.eraseHalfSize);
      ASSERT_TRUE(pendingChanges());
      writeCutOffAfter(cut.when);
      ASSERT_TRUE(recordOnCard());
      testsupport::copyTreeKeepingTimes(backup, card_);

      boxes_.clear();
      startOnTheSampleMap();
      EXPECT_EQ(testsupport::changesBetween(backedUp, testsupport::folderContents(card_)),
                std::vector<std::string>{});
      EXPECT_FALSE(recordOnCard());
      const std::vector<QString> told = putRightsTold();
      ASSERT_EQ(told.size(), 1u);
      EXPECT_TRUE(told[0].contains(u8("書き込み前の状態に戻しました"))) << told[0].toStdString();
      EXPECT_TRUE(told[0].contains(u8("Cardelに残っています"))) << told[0].toStdString();
      stop();
      if (HasFailure()) return;
    }
  }
}

// A give-back of every sheet cut off once its commit was made (the map set taken off): at the next
// start the program finishes it on its own, the card having stood still, and says so in a box that
// names when the write began and its map, what was done and what the card now holds.
TEST_F(CutWritePutRight, ACutWritePutRightAtTheNextStartIsToldInABox) {
  leaveAGiveBackOfEverySheetCutAfterItsCommit();
  ASSERT_FALSE(HasFailure());

  boxes_.clear();
  startOnTheSampleMap();
  EXPECT_FALSE(recordOnCard());
  EXPECT_TRUE(tileFiles().empty());
  EXPECT_FALSE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
  const std::vector<QString> told = putRightsTold();
  ASSERT_EQ(told.size(), 1u);
  const QString& text = told[0];
  // When the write began, and the map it wrote as its vendor record names it.
  EXPECT_TRUE(text.contains(QRegularExpression(
      u8("^\\d{4}年\\d{1,2}月\\d{1,2}日 \\d{1,2}:\\d{2}に始まった「Copyright Morvex sample map data」のCardelへの"
         "書き込みが、途中で中断されていました。"))))
      << text.toStdString();
  EXPECT_TRUE(text.contains(u8("中断されていた書き込みを、最後まで行いました。"))) << text.toStdString();
  EXPECT_TRUE(text.contains(u8("メッシュを、Cardelから削除しました。"))) << text.toStdString();
  EXPECT_TRUE(text.contains(u8("現在、Cardelにはこの地図の0メッシュが書き込まれています。"))) << text.toStdString();
}

// A give-back of every sheet cut off once its commit was made, and the card then copied off and back
// by a copier that keeps no times (cp -r). At the next start the program, whose write it was, finds
// the card no longer as the write left it: it takes nothing off on its own, keeps the record and says
// so in its offer, which names every file the put-right takes off. On はい the put-right is made, the
// card left without the map's files, its vendor record and the start-position file, and the box that
// tells it counts what the card holds: the sheets taken off, and none left.
TEST_F(CutWritePutRight, ACutCardCopiedBackWithoutItsTimesIsOfferedAndToldAsTheCardShows) {
  leaveAGiveBackOfEverySheetCutAfterItsCommit();
  ASSERT_FALSE(HasFailure());
  const fs::path off = root_ / "card-copied-off";
  testsupport::copyTreeAnew(card_, off);
  for (const auto& entry : fs::directory_iterator(card_)) fs::remove_all(entry.path());
  testsupport::copyTreeAnew(off, card_);
  const testsupport::FolderContents copied = testsupport::folderContents(card_);

  std::vector<QString> offers;
  const platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& box) {
    boxes_.push_back(box);
    if ((box.type & platform::ui::MB_TYPEMASK) != platform::ui::MB_YESNO) return platform::ui::IDOK;
    offers.push_back(box.text);
    return platform::ui::IDYES;
  });
  boxes_.clear();
  startOnTheSampleMap();
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        seeTheCardNow();
        return !recordOnCard();
      },
      30s));
  settleTheCard();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_TRUE(offers[0].contains(u8("中断された後で、Cardel内のファイルが書き直されているため"))) << offers[0].toStdString();
  std::vector<std::string> gone;
  for (const std::string& change : testsupport::changesBetween(copied, testsupport::folderContents(card_)))
    if (change.back() != '/' && change.rfind("gone ", 0) == 0 && change.find("WRITING.DAT") == std::string::npos)
      gone.push_back(change.substr(5));
  ASSERT_FALSE(gone.empty());
  for (std::string name : gone) {
    if (name == "POSITION/VCTMAP/VENDER.DAT") continue;  // told as the map's record
    std::replace(name.begin(), name.end(), '/', '\\');
    if (!offers[0].contains(QString::fromStdString(name)) && !offers[0].contains(u8("ほか"))) {
      ADD_FAILURE() << name << " went, and the offer did not name it";
    }
  }
  EXPECT_TRUE(tileFiles().empty());
  EXPECT_FALSE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
  EXPECT_FALSE(fs::exists(card_ / "POSITION/VCTMAP/VENDER.DAT"));
  const std::vector<QString> told = putRightsTold();
  ASSERT_EQ(told.size(), 2u);  // the offer, and the box after the put-right
  const QString& done = told[1];
  EXPECT_TRUE(done.contains(u8("中断されていた書き込みを、最後まで行いました。"))) << done.toStdString();
  EXPECT_TRUE(done.contains(QRegularExpression(u8("削除予約されていた[1-9]\\d*メッシュを、Cardelから削除しました。"))))
      << done.toStdString();
  EXPECT_FALSE(done.contains(u8("Cardelに残っています"))) << done.toStdString();
  EXPECT_TRUE(done.contains(u8("現在、Cardelにはこの地図の0メッシュが書き込まれています。"))) << done.toStdString();
}

// A give-back of every sheet cut off once its commit was made, and then one of the tiles it had
// still to take off written over with other bytes of the same size (a file of the user's, or a
// copy from another card): finishing the give-back would leave that tile on the card without its
// map set. At the next start nothing is taken off and the record stays; the user is told, in a box
// that asks nothing, that the card changed since and which file it is.
TEST_F(CutWritePutRight, ATileChangedSinceTheCutIsToldAndTheCardIsLeftAsItIs) {
  leaveAGiveBackOfEverySheetCutAfterItsCommit();
  ASSERT_FALSE(HasFailure());
  std::string changed;
  for (const std::string& file : tileFiles())
    if (fs::path(file).extension() == ".MAP") changed = file;
  ASSERT_FALSE(changed.empty());
  {
    const auto size = fs::file_size(card_ / changed);
    std::ofstream(card_ / changed, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
  }
  const testsupport::FolderContents before = testsupport::folderContents(card_);

  boxes_.clear();
  startOnTheSampleMap();
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        seeTheCardNow();
        return !putRightsTold().empty();
      },
      30s));
  settleTheCard();
  EXPECT_TRUE(recordOnCard());
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card_)), std::vector<std::string>{});
  const std::vector<QString> told = putRightsTold();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].contains(u8("後始末をすると地図データの一部だけがCardelに残ってしまいます。後始末をしていません。")))
      << told[0].toStdString();
  std::string named = changed;
  std::replace(named.begin(), named.end(), '/', '\\');
  EXPECT_TRUE(told[0].contains(QString::fromStdString(named))) << told[0].toStdString();
  for (const auto& box : boxes_) {
    if (box.caption != u8("中断された書き込み")) continue;
    EXPECT_EQ(box.type & platform::ui::MB_TYPEMASK, platform::ui::MB_OK) << "a put-right that cannot be made is asked";
  }
}

}  // namespace
}  // namespace apptest
