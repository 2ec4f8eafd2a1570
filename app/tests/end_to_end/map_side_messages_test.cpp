// What the main window tells a user whose map write or map deletion did not go as planned: the
// start-position file left unwritten after the maps were, a card that fills during the write, and
// a card pulled out during 地図データをすべて削除, each with the words of what happened.
#include <QAction>
#include <QDialog>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "frame/main_frame.h"
#include "platform/device_watcher.h"
#include "palette/map_select_home_dlg.h"
#include "platform/ui/message_box.h"
#include "testing/support/card_change.h"
#include "testing/support/fault_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using Palette = orlique::MapSelectHomeDlg;

class MapSideMessages : public UserPathTest {
 protected:
  void reserve() {
    startOnTheSampleMap();
    reserveAroundTheCentre();
  }
  // The index of the first box shown since `from` whose text starts with `start`, or -1.
  int boxStarting(const char* start, std::size_t from = 0) const {
    for (std::size_t i = from; i < boxes_.size(); ++i)
      if (boxes_[i].text.startsWith(u8(start))) return static_cast<int>(i);
    return -1;
  }
  std::string shownBoxes() const {
    std::string shown;
    for (const auto& box : boxes_)
      shown += " [" + box.caption.toStdString() + ": " + box.text.toStdString() + "]";
    return shown;
  }
  // Cardel > 地図データをすべて削除, its question answered はい, every box recorded.
  void deleteAllMapDataSayingYes() {
    platform::ui::ScopedMessageBoxHandler yes([this](const platform::ui::MessageBoxRequest& request) {
      boxes_.push_back(request);
      return (request.type & 0xF) == platform::ui::MB_YESNO ? platform::ui::IDYES : platform::ui::IDOK;
    });
    app_->mainFrame()->action(orlique::ID_DELETE_ALL_MAP)->trigger();
    settleTheCard();
  }
  // Another map's folder beside this map's, its record after this map's in the vendor list, and the
  // list cut inside that record, as a copy that stopped halfway leaves it; the whole list is returned.
  std::string addAnotherMapAndCutTheVendorListInItsRecord() {
    const fs::path vendors = cardPath("POSITION/VCTMAP/VENDER.DAT");
    fs::create_directories(cardPath("POSITION/VCTMAP/OTHERMP/DATA"));
    std::string bytes;
    {
      std::ifstream in(vendors, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string record = bytes.substr(256, 256);
    record.replace(record.find("QRVKDF2"), 7, "OTHERMP");
    bytes[11] = 2;
    bytes += record;
    std::ofstream(vendors, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 100);
    return bytes;
  }
};

// The handheld starts where its start-position file says; a write whose maps reached the card but
// whose file did not says so, rather than only "done".
TEST_F(MapSideMessages, AStartPositionFileThatCannotBeWrittenIsToldAfterTheMapsAreWritten) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<testsupport::ScopedFileFault>(const fs::path& card)> spoil;
  };
  const Case cases[] = {
      {"the card full when the file is written",
       [](const fs::path& card) {
         fs::create_directories(card / "PALM");
         return std::make_unique<testsupport::ScopedFileFault>(card / "PALM", ENOSPC);
       }},
      // A full FAT card: the file's folders cannot be made, and so the file cannot be created.
      {"the card too full for a new folder",
       [](const fs::path& card) {
         fs::create_directories(card / "PALM");
         return std::make_unique<testsupport::ScopedFileFault>(
             card / "PALM", testsupport::FileFault{ENOSPC, std::nullopt,
                                                   testsupport::FileFault::Scope::kNewFolders});
       }},
      {"a folder in the file's place",
       [](const fs::path& card) {
         fs::create_directories(card / "PALM/PROGRAMS/LMP2/LMPMAP.dat");
         return std::unique_ptr<testsupport::ScopedFileFault>();
       }},
  };
  startOnTheSampleMap();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The card as the case has it, read so by the program before anything is reserved: a card
    // changed by hand is another card to it, and what was reserved for the card before is gone.
    fs::remove_all(cardPath("PALM"));
    auto fault = c.spoil(card_);
    seeTheCardNow();
    if (!pendingChanges()) reserveAroundTheCentre();
    const std::size_t shownBefore = boxes_.size();
    runFromExportBar(u8("書き込み実行"));
    fault.reset();
    EXPECT_FALSE(cardTiles().empty()) << "the maps are written";
    const int told = boxStarting(
        "地図データは書き込みましたが、開始位置ファイル(LMPMAP.dat)を書き込めませんでした。", shownBefore);
    ASSERT_GE(told, 0) << "shown:" << shownBoxes();
    EXPECT_EQ(boxes_[told].caption, u8("Cardel書き込みエラー"));
    EXPECT_EQ(boxes_[told].type, platform::ui::MB_ICONEXCLAMATION);
    // The write itself is done, and said so after the warning.
    EXPECT_GT(boxStarting("書き込み処理が完了しました", shownBefore), told) << "shown:" << shownBoxes();
    // Given back, the sheets leave a card whose next write can write the file.
    bandAroundTheCentre(Palette::kErase, 160);
    runFromExportBar(u8("書き込み実行"));
  }
}

// A card that fills during the write (the calculated size fitted it) is told as a card without
// room, as one found too small before the write is, never as a bare failure; the reservation
// stays for a write once room is made.
TEST_F(MapSideMessages, ACardThatFillsDuringTheWriteIsToldAsACardWithoutRoom) {
  reserve();
  const std::size_t shownBefore = boxes_.size();
  {
    fs::create_directories(cardPath("POSITION"));
    testsupport::ScopedFileFault full(cardPath("POSITION"), ENOSPC);
    runFromExportBar(u8("書き込み実行"));
  }
  const int told = boxStarting("Cardelの空き容量が足りません。", shownBefore);
  ASSERT_GE(told, 0) << "shown:" << shownBoxes();
  EXPECT_EQ(boxes_[told].caption, u8("空き容量不足"));
  EXPECT_LT(boxStarting("書き込み処理が完了しました", shownBefore), 0);
  EXPECT_TRUE(pendingChanges());
  EXPECT_TRUE(leftovers().empty());

  runFromExportBar(u8("書き込み実行"));
  EXPECT_FALSE(cardTiles().empty());
}

// 地図データをすべて削除 cut off by the card's removal speaks of the deletion and of the command to
// run again, not of a write.
TEST_F(MapSideMessages, ACardPulledDuringTheMapDeletionIsToldAsADeletionCutOff) {
  reserve();
  runFromExportBar(u8("書き込み実行"));
  ASSERT_FALSE(cardTiles().empty());
  const std::size_t shownBefore = boxes_.size();
  {
    platform::ui::ScopedMessageBoxHandler yes([this](const platform::ui::MessageBoxRequest& request) {
      boxes_.push_back(request);
      return (request.type & 0xF) == platform::ui::MB_YESNO ? platform::ui::IDYES : platform::ui::IDOK;
    });
    testsupport::ScopedFileFault pulled(cardPath("POSITION"), ENOMEDIUM);
    app_->mainFrame()->action(orlique::ID_DELETE_ALL_MAP)->trigger();
    settleTheCard();
  }
  const int told = boxStarting("Cardelが抜かれたため、", shownBefore);
  ASSERT_GE(told, 0) << "shown:" << shownBoxes();
  EXPECT_EQ(boxes_[told].text,
            u8("Cardelが抜かれたため、削除を中断しました。\n\n同じCardelを挿入し直してから、"
               "もう一度[地図データをすべて削除]を行ってください。"));
  EXPECT_EQ(boxes_[told].caption, u8("Cardel削除エラー"));
  EXPECT_FALSE(cardTiles().empty()) << "nothing was deleted";
}

// A card left half copied: a map set file, a vendor list or an icon file that stops halfway. The
// reservation that reads it, or else the calculation and the write, tell the user which file of
// the card is damaged, by its name, rather than of maps of another kind or only that it failed,
// and the map size, never calculated, shows as not calculated. Nothing changes the card.
TEST_F(MapSideMessages, AMapFileCutShortIsToldByItsNameAndNoSizeIsShown) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  runFromExportBar(u8("書き込み実行"));
  const fs::path kept = root_ / "card-written";
  fs::copy(card_, kept, fs::copy_options::recursive);
  std::string icon;
  for (const auto& entry : fs::directory_iterator(cardPath("POSITION/VCTMAP/QRVKDF2/DATA/ICON")))
    icon = entry.path().filename().string();
  ASSERT_FALSE(icon.empty());
  for (const std::string& file :
       {std::string("POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"), std::string("POSITION/VCTMAP/VENDER.DAT"),
        "POSITION/VCTMAP/QRVKDF2/DATA/ICON/" + icon}) {
    SCOPED_TRACE(file);
    fs::remove_all(card_);
    fs::copy(kept, card_, fs::copy_options::recursive);
    fs::resize_file(cardPath(file), fs::file_size(cardPath(file)) / 2);
    seeTheCardNow();
    const testsupport::FolderContents card = testsupport::folderContents(card_);
    std::string named = "E:\\" + file;
    std::replace(named.begin(), named.end(), '/', '\\');
    // Something to write: the sheets around the map's, or, where the map shows every one written,
    // those given back. A reservation that must read the file cut short is refused, and says so.
    const std::size_t beforeReserving = boxes_.size();
    bandAroundTheCentre(Palette::kReserve, 250);
    if (!pendingChanges()) bandAroundTheCentre(Palette::kErase, 280);
    if (!pendingChanges()) {
      const int told = boxStarting("Cardel内のファイルが壊れているため、処理を行えませんでした。", beforeReserving);
      ASSERT_GE(told, 0) << "nothing reserved, and nothing told; shown:" << shownBoxes();
      EXPECT_TRUE(boxes_[told].text.contains(QString::fromStdString(named))) << boxes_[told].text.toStdString();
      EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_)), std::vector<std::string>{});
      continue;
    }
    for (const char* button : {"データサイズ計算", "書き込み実行"}) {
      SCOPED_TRACE(button);
      const std::size_t shownBefore = boxes_.size();
      // A run that starts (the icon file is met by the run itself) ends on its own.
      pressAndLetTheRunEnd(u8(button));
      const int told = boxStarting("Cardel内のファイルが壊れているため、処理を行えませんでした。", shownBefore);
      ASSERT_GE(told, 0) << "shown:" << shownBoxes();
      EXPECT_TRUE(boxes_[told].text.contains(QString::fromStdString(named))) << boxes_[told].text.toStdString();
      EXPECT_EQ(boxes_[told].caption, u8("Cardel読み込みエラー"));
      EXPECT_LT(boxStarting("CD版から切り出した地図データと", shownBefore), 0) << "shown:" << shownBoxes();
      EXPECT_EQ(exportValue(u8("地図データ：")), u8("未計算"));
      EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_)), std::vector<std::string>{});
    }
  }
}

// A vendor list cut short, as a copy that stopped halfway leaves it: the box that names it says what
// mends it, and following its advice leads to a card the program writes. Beside no other map,
// 地図データをすべて削除 makes the list whole again (gone with this map's record). With another map's
// folder whose record lies in the part cut off, deleting this map's data cannot mend it: the box says
// so, and that the file is to be copied again, which mends it.
TEST_F(MapSideMessages, TheAdviceForAVendorListCutShortLeadsToACardTheProgramWrites) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  runFromExportBar(u8("書き込み実行"));
  const fs::path vendors = cardPath("POSITION/VCTMAP/VENDER.DAT");
  const auto damagedBox = [&](std::size_t from) {
    return boxStarting("Cardel内のファイルが壊れているため、処理を行えませんでした。", from);
  };
  // What the user does to write: reserve, and write.
  const auto reserveAndWrite = [&] {
    const std::size_t from = boxes_.size();
    bandAroundTheCentre(Palette::kReserve, 120);
    if (pendingChanges()) runFromExportBar(u8("書き込み実行"));
    return from;
  };

  // This map's alone: 地図データをすべて削除, as the box says.
  fs::resize_file(vendors, fs::file_size(vendors) / 2);
  seeTheCardNow();
  std::size_t from = reserveAndWrite();
  int told = damagedBox(from);
  ASSERT_GE(told, 0) << "shown:" << shownBoxes();
  EXPECT_TRUE(boxes_[told].text.contains(u8("[地図データをすべて削除]を行ってから"))) << boxes_[told].text.toStdString();
  deleteAllMapDataSayingYes();
  from = reserveAndWrite();
  EXPECT_LT(damagedBox(from), 0) << "shown:" << shownBoxes();
  EXPECT_FALSE(tileFiles().empty());
  EXPECT_TRUE(fs::exists(cardPath("POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT")));
  ASSERT_EQ(fs::file_size(vendors), 512u) << "the list's header and this map's record";

  // Another map's folder beside it, its record after this map's, and the list cut inside that record.
  const fs::path whole = root_ / "VENDER.DAT";
  std::ofstream(whole, std::ios::binary) << addAnotherMapAndCutTheVendorListInItsRecord();
  seeTheCardNow();
  const testsupport::FolderContents card = testsupport::folderContents(card_);
  from = reserveAndWrite();
  told = damagedBox(from);
  ASSERT_GE(told, 0) << "shown:" << shownBoxes();
  EXPECT_TRUE(boxes_[told].text.contains(u8("[地図データをすべて削除]では直せません"))) << boxes_[told].text.toStdString();
  EXPECT_TRUE(boxes_[told].text.contains(u8("ファイルをコピーし直してから"))) << boxes_[told].text.toStdString();
  EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_)), std::vector<std::string>{});
  // The file copied again, whole.
  fs::copy_file(whole, vendors, fs::copy_options::overwrite_existing);
  seeTheCardNow();
  from = reserveAndWrite();
  EXPECT_LT(damagedBox(from), 0) << "shown:" << shownBoxes();
  EXPECT_FALSE(pendingChanges());
  EXPECT_TRUE(fs::is_directory(cardPath("POSITION/VCTMAP/OTHERMP")));
}

// 地図データをすべて削除 beside another map's folder whose record lies in the part of the vendor list cut
// off: this map's folder and the start-position file go, the list stays as it is (mending it would
// lose the other map's record), and the box says what was deleted, which file was left and what
// mends it.
TEST_F(MapSideMessages, DeletingAllMapDataBesideAVendorListCutShortSaysWhatWasDeletedAndWhatIsLeft) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  runFromExportBar(u8("書き込み実行"));
  ASSERT_TRUE(fs::exists(cardPath("PALM/PROGRAMS/LMP2/LMPMAP.dat")));
  const fs::path vendors = cardPath("POSITION/VCTMAP/VENDER.DAT");
  const std::string whole = addAnotherMapAndCutTheVendorListInItsRecord();
  const std::string cutShort = whole.substr(0, whole.size() - 100);
  seeTheCardNow();
  const std::size_t shownBefore = boxes_.size();
  deleteAllMapDataSayingYes();
  EXPECT_FALSE(fs::exists(cardPath("POSITION/VCTMAP/QRVKDF2")));
  EXPECT_FALSE(fs::exists(cardPath("PALM/PROGRAMS/LMP2/LMPMAP.dat")));
  EXPECT_TRUE(fs::is_directory(cardPath("POSITION/VCTMAP/OTHERMP")));
  {
    std::ifstream in(vendors, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cutShort);
  }
  const int told = boxStarting("ドライブEのCardel内の地図データ(\\POSITION\\VCTMAP\\QRVKDF2)を削除しました。", shownBefore);
  ASSERT_GE(told, 0) << "shown:" << shownBoxes();
  const QString& text = boxes_[told].text;
  EXPECT_TRUE(text.contains(u8("開始位置ファイル(\\PALM\\PROGRAMS\\LMP2\\LMPMAP.dat)も削除しました。"))) << text.toStdString();
  EXPECT_TRUE(text.contains(u8("E:\\POSITION\\VCTMAP\\VENDER.DAT"))) << text.toStdString();
  EXPECT_TRUE(text.contains(u8("壊れる前のファイルをコピーし直してください"))) << text.toStdString();
  EXPECT_FALSE(text.contains(u8("処理を行えませんでした"))) << text.toStdString();
}

// 地図データをすべて削除 on a card that holds another disc's map beside the start-position file: nothing
// of this disc's map is there, so nothing is deleted, the start-position file neither, and the user
// is told that no data was found.
TEST_F(MapSideMessages, DeletingAllMapDataBesideAnotherDiscsMapDeletesNothing) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  runFromExportBar(u8("書き込み実行"));
  ASSERT_TRUE(fs::exists(cardPath("PALM/PROGRAMS/LMP2/LMPMAP.dat")));
  // Another disc's map in a folder of its own; this disc's folder is gone.
  fs::rename(cardPath("POSITION/VCTMAP/QRVKDF2"), cardPath("POSITION/VCTMAP/OTHERMP"));
  {
    std::fstream vendors(cardPath("POSITION/VCTMAP/VENDER.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(vendors)), {});
    const std::size_t code = bytes.find("QRVKDF2");
    ASSERT_NE(code, std::string::npos);
    vendors.seekp(static_cast<std::streamoff>(code));
    vendors.write("OTHERMP", 7);
  }
  seeTheCardNow();
  const testsupport::FolderContents card = testsupport::folderContents(card_);
  const std::size_t shownBefore = boxes_.size();
  deleteAllMapDataSayingYes();
  const int told = boxStarting("ドライブEのCardel内には、", shownBefore);
  ASSERT_GE(told, 0) << "shown:" << shownBoxes();
  EXPECT_EQ(boxes_[told].text, u8("ドライブEのCardel内には、\n削除するデータが見つかりません。"));
  EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_)), std::vector<std::string>{});
}

}  // namespace
}  // namespace apptest
