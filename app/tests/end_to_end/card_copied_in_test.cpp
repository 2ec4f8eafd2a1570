// A card copied into the card drive's folder while the program runs, as a user copies a card kept
// on disk back onto one: file by file, the program looking at the card drive between the files, or
// moved in whole. Between its files such a card looks like what a cut-off write leaves (tiles
// without their map set, a map set without its tiles, a start-position file without its map); the
// program takes none of it away, and once the copy has ended every file is there byte for byte.
#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convoya/card_question.h"
#include "palette/map_select_home_dlg.h"
#include "selection/map_select_manager_impl.h"
#include "platform/ui/message_box.h"
#include "testing/support/card_change.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;
using Palette = orlique::MapSelectHomeDlg;

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class CardCopiedIn : public UserPathTest {
 protected:
  // A card the program wrote in full: tiles and their map set, address and facility search files
  // and the start-position file.
  testsupport::FolderContents writeAFullCard() {
    startOnTheSampleMap();
    reserveAroundTheCentre();
    showSearchData();
    reserveFrom(page("AddressExportPage"), u8("東京都"));
    reserveFrom(page("FacilityExportPage"), u8("ｻｰﾋﾞｽ"));
    runFromExportBar(u8("書き込み実行"));
    const std::set<std::string> files = cardFiles();
    EXPECT_FALSE(tileFiles().empty());
    EXPECT_TRUE(files.count("PALM/PROGRAMS/LMP2/LMPMAP.dat"));
    EXPECT_TRUE(files.count("POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"));
    return testsupport::folderContents(card_);
  }
  void emptyTheCard() {
    for (const auto& entry : fs::directory_iterator(card_)) fs::remove_all(entry.path());
    seeTheCardNow();
  }
  // One file copied as a file manager copies it: the folders it lies in, then its bytes; the
  // program looks at the card drive after each.
  void copyIn(const std::string& name, const std::string& bytes) {
    const fs::path to = card_ / name;
    if (!fs::exists(to.parent_path())) {
      fs::create_directories(to.parent_path());
      seeTheCardNow();
    }
    std::ofstream(to, std::ios::binary) << bytes;
    seeTheCardNow();
  }
  std::vector<std::string> changedSince(const testsupport::FolderContents& card) {
    return testsupport::changesBetween(card, testsupport::folderContents(card_));
  }
  // A card the program wrote, then a give-back of every sheet cut off at its first tile's removal
  // (the card pulled), its commit made (the map set taken off): the card holds the write's record.
  // The program has ended.
  void leaveAGiveBackCutOff() {
    startOnTheSampleMap();
    reserveAroundTheCentre();
    runFromExportBar(u8("書き込み実行"));
    ASSERT_FALSE(tileFiles().empty());
    bandAroundTheCentre(Palette::kErase, 280);
    ASSERT_TRUE(pendingChanges());
    {
      const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
      const auto pulled = std::make_shared<testsupport::FileFaultPlan>();
      platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
          std::make_shared<testsupport::FaultInjectingFileSystem>(host, pulled),
          testsupport::nthCall(1, [](const std::string& call, const fs::path& path) {
            return call == "remove" && path.extension() == ".MAP";
          }),
          [&] { pulled->inject(card_, {ENOMEDIUM, std::nullopt}); }));
      runFromExportBar(u8("書き込み実行"));
      platform::setCurrentFileSystem(host);
    }
    stop();
    ASSERT_TRUE(fs::exists(card_ / record));
  }
  const std::string record = "POSITION/VCTMAP/QRVKDF2/WRITING.DAT";
};

TEST_F(CardCopiedIn, EveryFileCopiedInFileByFileOrMovedInStays) {
  const testsupport::FolderContents card = writeAFullCard();
  ASSERT_FALSE(HasFailure());
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, bytes] : card)
    if (name.back() != '/') files.emplace_back(name, bytes);

  const std::string maps = "POSITION/VCTMAP/";
  const auto marker = [](const std::string& n) { return n == "CARDEL.IND"; };
  const auto data = [&](const std::string& n) { return startsWith(n, maps + "QRVKDF2/DATA/"); };
  const auto tile = [&](const std::string& n) { return startsWith(n, maps + "QRVKDF2/") && !data(n); };
  const auto vendors = [&](const std::string& n) { return n == maps + "VENDER.DAT"; };
  const auto palm = [](const std::string& n) { return startsWith(n, "PALM/"); };
  using Group = std::function<bool(const std::string&)>;
  const struct {
    const char* what;
    std::vector<Group> groups;  // in the order they are copied
  } orders[] = {
      {"the tiles first", {marker, tile, data, vendors, palm}},
      {"the map set's folder first", {marker, data, vendors, tile, palm}},
      {"the marker and the handheld's folder first, the map last", {marker, palm, vendors, data, tile}},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.what);
    emptyTheCard();
    for (const Group& group : order.groups)
      for (const auto& [name, bytes] : files)
        if (group(name)) copyIn(name, bytes);
    seeTheCardNow();
    EXPECT_EQ(changedSince(card), std::vector<std::string>{});
  }

  // Moved in from a folder on the same disk, as a file manager moves it: each of the card's top
  // entries takes its place in one step, the program looking in between.
  const fs::path elsewhere = root_ / "card-kept";
  for (const auto& [name, bytes] : files) {
    fs::create_directories((elsewhere / name).parent_path());
    std::ofstream(elsewhere / name, std::ios::binary) << bytes;
  }
  emptyTheCard();
  for (const char* top : {"CARDEL.IND", "PALM", "POSITION"}) {
    fs::rename(elsewhere / top, card_ / top);
    seeTheCardNow();
  }
  EXPECT_EQ(changedSince(card), std::vector<std::string>{});
}

// A card copied in part holds, beside the sheets the program wrote whole, a sheet without the coarser
// tile gathered from it and tiles of no sheet of the map. Giving a sheet back with the palette's erase
// tool takes that sheet's tile off the card and leaves every other file as it was; giving back every
// sheet the map shows written leaves the copy's files as they were, and the map's files with them.
TEST_F(CardCopiedIn, AGiveBackOnACardCopiedInPartTakesOffTheSheetsGivenBackAlone) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  runFromExportBar(u8("書き込み実行"));
  // The copy is made while the program is not running: a card whose tiles changed under the running
  // program is read as another card at its next run, which writes nothing.
  stop();
  const std::string map = "POSITION/VCTMAP/QRVKDF2/";
  const auto tile = [&](int level, std::int32_t x, std::int32_t y) {
    std::string name = map + std::to_string(level);
    for (std::int32_t digit = 100000; digit >= 1; digit /= 10)
      name += std::string(1, '/') + char('0' + x / digit % 10) + char('0' + y / digit % 10);
    return name + ".MAP";
  };
  std::set<std::string> written;  // the sheets' own tiles
  for (const std::string& name : cardFiles())
    if (startsWith(name, map + "1/")) written.insert(name);
  ASSERT_GE(written.size(), 2u);

  // The tile of the sheet west of the first written, which lies under a coarser tile the copy has
  // not brought yet, and tiles of no sheet.
  std::int32_t x = 0, y = 0;
  for (std::size_t at = map.size() + 2; at < map.size() + 20; at += 3) {
    x = x * 10 + (written.begin()->at(at) - '0');
    y = y * 10 + (written.begin()->at(at + 1) - '0');
  }
  ASSERT_EQ(tile(1, x, y), *written.begin());
  const std::vector<std::string> copy = {tile(1, x - 1, y), tile(1, 900000, 900000), tile(2, 1, 1),
                                         tile(3, 1, 1)};
  for (const std::string& name : copy) {
    ASSERT_FALSE(fs::exists(card_ / name)) << name;
    fs::create_directories((card_ / name).parent_path());
    std::ofstream(card_ / name, std::ios::binary) << "a tile the program did not write: " << name;
  }
  const testsupport::FolderContents copied = testsupport::folderContents(card_);
  startOnTheSampleMap();
  EXPECT_EQ(changedSince(copied), std::vector<std::string>{});

  // One sheet given back: its tile goes, nothing else (the start position, which names the sheet
  // written first, aside).
  bandAroundTheCentre(Palette::kErase, 2);
  ASSERT_TRUE(pendingChanges());
  runFromExportBar(u8("書き込み実行"));
  std::vector<std::string> changes;
  for (const std::string& change : changedSince(copied))
    if (change.back() != '/' && change != "changed PALM/PROGRAMS/LMP2/LMPMAP.dat") changes.push_back(change);
  ASSERT_EQ(changes.size(), 1u) << ::testing::PrintToString(changes);
  EXPECT_TRUE(startsWith(changes[0], "gone ") && written.count(changes[0].substr(5))) << changes[0];

  // Every sheet the map shows given back: the copy's tiles stay as they were, and the map's files
  // with them.
  bandAroundTheCentre(Palette::kErase, 280);
  ASSERT_TRUE(pendingChanges());
  runFromExportBar(u8("書き込み実行"));
  const testsupport::FolderContents left = testsupport::folderContents(card_);
  for (const std::string& name : written) EXPECT_FALSE(left.count(name)) << name;
  for (const std::string& name : copy) {
    const auto found = left.find(name);
    EXPECT_TRUE(found != left.end() && found->second == copied.at(name)) << name;
  }
  for (const char* file : {"DATA/MAPMNG.DAT", "DATA/ICONDEF.DAT"}) {
    const auto found = left.find(map + file);
    EXPECT_TRUE(found != left.end() && found->second == copied.at(map + file)) << file;
  }
}

// A card holding the record of a give-back of every sheet that was cut off (the card pulled as its
// tiles went, its commit made), copied back into the card's folder folder first, its files keeping
// their times (a backup put back), while the program runs and looks at the card. The record appears on
// a card the program has been looking at: it was copied in, and the program takes nothing off on its
// own. The copy pauses after the record and after a tile for longer than the program waits for a card
// to stand still (until the program, the card having stood still, has offered the put-right, which
// the user, still copying, declines): no file is taken off during the copy, and every file is there
// byte for byte once it has ended. The card having stood still once more, the program offers the
// put-right again; on the user's word it is made as the record says (the give-back finished, the
// start-position file with it), the user is told, and the card is a valid one.
TEST_F(CardCopiedIn, ACutCardCopiedInIsPutRightOnlyOnTheUsersWord) {
  cardStillTime(std::chrono::milliseconds(300));
  leaveAGiveBackCutOff();
  ASSERT_FALSE(HasFailure());
  const fs::path kept = root_ / "card-kept";
  testsupport::copyTreeKeepingTimes(card_, kept);
  const testsupport::FolderContents card = testsupport::folderContents(kept);
  // The card's marker stays: the program knows the drive holds a card before the copy begins.
  for (const auto& entry : fs::directory_iterator(card_))
    if (entry.path().filename() != "CARDEL.IND") fs::remove_all(entry.path());

  int offers = 0;
  bool yes = false;
  const platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& box) {
    boxes_.push_back(box);
    if ((box.type & platform::ui::MB_TYPEMASK) != platform::ui::MB_YESNO ||
        box.caption != u8("中断された書き込み"))
      return platform::ui::IDOK;
    ++offers;
    return yes ? platform::ui::IDYES : platform::ui::IDNO;
  });
  // Until the program offers the put-right once more, having seen the card stand still since, and is
  // done with the card for now.
  const auto pauseUntilOffered = [&] {
    const int before = offers;
    const bool offered = testsupport::waitFor([&] { return offers > before; }, 60s);
    settleTheCard();
    return offered;
  };
  startOnTheSampleMap();
  std::vector<fs::path> files = testsupport::folderFirst(kept);
  std::erase(files, fs::path("CARDEL.IND"));
  std::vector<fs::path> copied;
  bool pausedAtATile = false;
  for (const fs::path& file : files) {
    testsupport::copyKeepingTime(kept, card_, file);
    if (fs::is_directory(kept / file)) continue;
    copied.push_back(file);
    const bool tile = file.extension() == ".MAP";
    if (file.filename() == "WRITING.DAT" || (tile && !pausedAtATile)) {
      pausedAtATile |= tile;
      EXPECT_TRUE(pauseUntilOffered()) << "paused after " << file;
    }
    for (const fs::path& name : copied)
      ASSERT_TRUE(fs::exists(card_ / name)) << name << " taken off while " << file << " was the last copied";
  }
  EXPECT_TRUE(pausedAtATile);
  EXPECT_TRUE(fs::exists(card_ / record));
  EXPECT_EQ(changedSince(card), std::vector<std::string>{});

  yes = true;
  boxes_.clear();
  ASSERT_TRUE(pauseUntilOffered());
  EXPECT_TRUE(testsupport::waitFor([&] { return !fs::exists(card_ / record); }, 30s));
  settleTheCard();
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        for (const auto& box : boxes_)
          if (box.text.contains(u8("中断されていた書き込みを、最後まで行いました。"))) return true;
        return false;
      },
      10s))
      << "the put-right was not told";
  EXPECT_FALSE(fs::exists(card_ / "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"));
  EXPECT_TRUE(tileFiles().empty());
  EXPECT_FALSE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
  EXPECT_TRUE(fs::exists(card_ / "CARDEL.IND"));
}

// A cut card copied in folder first that pauses after its record, as a copier waits at a question:
// the card stands still, and the put-right of what it then holds (half of the card) is offered. The
// copy goes on while that offer waits for its answer, and the card stands still again, whole: no
// second offer opens over the first. はい to the first, which the card no longer matches, is not acted
// on; the offer for the whole card comes next, alone, and on its はい the put-right is made.
TEST_F(CardCopiedIn, OneOfferForTheCardIsUpAtATime) {
  cardStillTime(std::chrono::milliseconds(300));
  leaveAGiveBackCutOff();
  ASSERT_FALSE(HasFailure());
  const fs::path kept = root_ / "card-kept";
  testsupport::copyTreeKeepingTimes(card_, kept);
  for (const auto& entry : fs::directory_iterator(card_))
    if (entry.path().filename() != "CARDEL.IND") fs::remove_all(entry.path());
  std::vector<fs::path> files = testsupport::folderFirst(kept);
  std::erase(files, fs::path("CARDEL.IND"));
  const auto record = std::find(files.begin(), files.end(), fs::path("POSITION/VCTMAP/QRVKDF2/WRITING.DAT"));
  ASSERT_NE(record, files.end());
  const std::vector<fs::path> first(files.begin(), record + 1), rest(record + 1, files.end());
  ASSERT_FALSE(rest.empty());

  auto& manager = static_cast<orlique::MapSelectManagerImpl&>(orlique::MapSelectManager::GetSoleInstance());
  std::vector<QString> offers;
  int up = 0, mostUp = 0;
  const platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& box) {
    boxes_.push_back(box);
    if ((box.type & platform::ui::MB_TYPEMASK) != platform::ui::MB_YESNO || box.caption != u8("中断された書き込み"))
      return platform::ui::IDOK;
    offers.push_back(box.text);
    mostUp = std::max(mostUp, ++up);
    if (offers.size() == 1) {
      // Unanswered, as the user still copies: the rest of the card comes in, and the program looks at
      // it until it has stood still again and the program is done with it.
      for (const fs::path& file : rest) {
        testsupport::copyKeepingTime(kept, card_, file);
        convoya::seeTheCardNow();
      }
      EXPECT_TRUE(testsupport::waitFor(
          [&] {
            convoya::seeTheCardNow();
            return !manager.WaitsForTheCardToStandStill() && convoya::cardWorkSettled();
          },
          60s));
      QCoreApplication::processEvents();
    }
    --up;
    return platform::ui::IDYES;
  });
  startOnTheSampleMap();
  for (const fs::path& file : first) testsupport::copyKeepingTime(kept, card_, file);
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        seeTheCardNow();
        return offers.size() >= 2;
      },
      60s))
      << offers.size() << " offers";
  EXPECT_EQ(mostUp, 1) << "an offer opened over another";
  ASSERT_GE(offers.size(), 2u);
  EXPECT_NE(offers[0], offers[1]) << "the second offer is for the card as it came to be";
  EXPECT_TRUE(testsupport::waitFor([&] { return !fs::exists(card_ / *record); }, 30s));
  settleTheCard();
  EXPECT_FALSE(fs::exists(card_ / "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"));
  EXPECT_TRUE(tileFiles().empty());
  EXPECT_FALSE(fs::exists(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
  EXPECT_EQ(offers.size(), 2u);
}

// A card holding the record of a write cut off, looked at by the program for less than the time it
// waits for a card to stand still: a size calculation or a write asked for meanwhile is refused with
// the reason, and the card is left as it is.
TEST_F(CardCopiedIn, ARunOnACardNotYetStillIsRefusedWithTheReason) {
  // Longer than the test runs, however slow the brakes make the program.
  const auto still = testsupport::underTheBrakes(std::chrono::milliseconds(10min));
  cardStillTime(still);
  leaveAGiveBackCutOff();
  ASSERT_FALSE(HasFailure());
  // The program looks at a card that has not stood still again at each of its polls: it is never done
  // with it for a moment. Its room measured, the card has been read, and what is judged comes with the
  // presses.
  startOnTheSampleMap(StartWaits::kRoomMeasured);
  bandAroundTheCentre(Palette::kErase, 280);
  ASSERT_TRUE(pendingChanges());
  const testsupport::FolderContents card = testsupport::folderContents(card_);
  const QString seconds = u8("%1秒ほど").arg(std::chrono::duration_cast<std::chrono::seconds>(still).count());
  for (const char* button : {"データサイズ計算", "書き込み実行"}) {
    SCOPED_TRACE(button);
    const std::size_t shownBefore = boxes_.size();
    const auto told = [&] {
      int n = 0;
      for (std::size_t i = shownBefore; i < boxes_.size(); ++i)
        n += boxes_[i].text.startsWith(u8("Cardelには中断された書き込みの記録(WRITING.DAT)がありますが、Cardelの"
                                          "内容が変化しているか、変化しなくなってからまだ間もないため、"
                                          "後始末をしていません。")) &&
                     boxes_[i].text.contains(seconds) && boxes_[i].text.contains(u8("[地図データをすべて削除]"))
                 ? 1
                 : 0;
      return n;
    };
    // The refusal is told at the run's start, or by its worker before the run's dialog closes.
    pressUntilJudged(u8(button), [&] { return told() > 0; });
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(changedSince(card), std::vector<std::string>{});
  }
}

// A card holding the record of an unfinished write that cannot be read: the program says so when
// it looks at the card and again when asked to write, and leaves the card as it is.
TEST_F(CardCopiedIn, ACardWhoseWriteRecordCannotBeReadIsLeftAsItIsAndTheUserIsTold) {
  writeAFullCard();
  ASSERT_FALSE(HasFailure());
  std::ofstream(card_ / "POSITION/VCTMAP/QRVKDF2/WRITING.DAT", std::ios::binary) << "ORUN, cut short";
  const testsupport::FolderContents card = testsupport::folderContents(card_);
  const auto told = [&] {
    int n = 0;
    for (const auto& box : boxes_)
      n += box.text.startsWith(
               u8("Cardelには中断された書き込みの記録(WRITING.DAT)がありますが、読み取れません。"))
               ? 1
               : 0;
    return n;
  };
  boxes_.clear();
  seeTheCardNow();
  EXPECT_EQ(told(), 1);
  QTest::mouseClick(&exportButton(u8("書き込み実行")), Qt::LeftButton);
  settleTheCard();
  EXPECT_EQ(told(), 2);
  EXPECT_EQ(changedSince(card), std::vector<std::string>{});
}

}  // namespace
}  // namespace apptest
