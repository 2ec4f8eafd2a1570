// The card a deletion's question names is the card in the drive as it is asked. The user chooses
// Cardel > 地図データをすべて削除 or 検索データをすべて削除; while the box is open the card is swapped
// for another that holds maps and search data of its own, or taken out, and the answer is はい: the
// other card stays byte for byte as it was and the user is told why nothing was deleted. Also a
// deletion answered while a slow card read of the map's drawing shows its wait dialog waits for
// that read and then runs. The search data's overwrite question (a city reserved whose file on the
// card came from another disc) likewise reserves nothing once another card was read in its place,
// or the card went, while it was open; what it reserved for a card that another card then replaces
// goes with that card, and the user is told so.
#include "convoya/card_question.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame_messages.h"
#include "frame/main_frame.h"
#include "platform/ui/message_box.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/event_wait.h"
#include "testing/support/parts_needed.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

struct Deletion {
  const char* name;
  int command;
};
const Deletion kDeletions[] = {{"maps", orlique::ID_DELETE_ALL_MAP},
                               {"search data", orlique::ID_DELETE_ALL_SEARCH}};

const char kCardChanged[] = "Cardelが入れ替えられたため、削除を行いませんでした。";
const char kNoCard[] = "指定したドライブに記録可能なCardelがありません。";
const char kCardChangedBeforeReserving[] = "Cardelが入れ替えられたため、予約を行いませんでした。";
const char kReservationsReleased[] = "Cardelが入れ替えられたため、予約項目を解除しました。";

class CardQuestion : public UserPathTest {
 protected:
  // The card in the drive holds maps and search data, written by the program.
  void writeMapsAndSearchData() {
    startOnTheSampleMap();
    reserveAroundTheCentre();
    showSearchData();
    reserveFrom(page("AddressExportPage"), u8("東京都"));
    runFromExportBar(u8("書き込み実行"));
    ASSERT_FALSE(tileFiles().empty());
    ASSERT_TRUE(fs::exists(cardPath("PALM/PROGRAMS/LMP2/ADDRSRCH")));
  }

  // Chooses the deletion; `inTheBox` runs while its question is open, and the answer is はい. The
  // boxes the user saw after the question, by their first line.
  std::vector<std::string> deleteAnswering(const Deletion& deletion, const std::function<void()>& inTheBox) {
    std::vector<std::string> told;
    bool asked = false;
    platform::ui::ScopedMessageBoxHandler answers([&](const platform::ui::MessageBoxRequest& request) {
      if (request.caption == u8("削除の確認")) {
        asked = true;
        inTheBox();
        return platform::ui::IDYES;
      }
      told.push_back(request.text.section('\n', 0, 0).toStdString());
      return platform::ui::IDOK;
    });
    // The deletion's own wait dialog ends by itself.
    modal_ = [](QDialog& dialog) {
      const QPointer<QDialog> wait(&dialog);
      EXPECT_TRUE(testsupport::waitFor([&] { return !wait || !wait->isVisible(); }, 20s));
    };
    app_->mainFrame()->action(deletion.command)->trigger();
    // The question is asked once the card drive has been looked at, off the window's thread, and
    // what the deletion found is told once it has been handled.
    settleTheCard();
    modal_ = {};
    EXPECT_TRUE(asked) << "the question was not asked";
    return told;
  }

  // Lets the program see the card as it is now: its look is made and handled.
  static void letTheProgramSee() { convoya::seeTheCardNow(); }

  // The card holds the cities of 東京都 as another disc cut them (its title in their headers), and
  // the program has read them so.
  void writeCitiesOfAnotherDisc() {
    startOnTheSampleMap();
    showSearchData();
    reserveFrom(page("AddressExportPage"), u8("東京都"));
    runFromExportBar(u8("書き込み実行"));
    const fs::path cities = cardPath("PALM/PROGRAMS/LMP2/ADDRSRCH");
    ASSERT_TRUE(fs::exists(cities));
    for (const auto& entry : fs::recursive_directory_iterator(cities)) {
      if (!entry.is_regular_file()) continue;
      std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
      const std::string title = std::string("OTHER MAP") + std::string(23, '\0');
      file.seekp(12);
      file.write(title.data(), static_cast<std::streamsize>(title.size()));
    }
    letTheProgramSee();
    ASSERT_TRUE(testsupport::waitFor([&] { return otherDiscRows() > 1; }, 10s))
        << "the card was not read again";
  }

  // The cities the card side lists as cut from the other disc.
  int otherDiscRows() {
    auto* cardSide = page("AddressExportPage").findChild<QTreeWidget*>("CardList");
    int rows = 0;
    for (int i = 0; i < cardSide->topLevelItemCount(); ++i)
      rows += cardSide->topLevelItem(i)->text(2) == u8("OTHER MAP") ? 1 : 0;
    return rows;
  }
};

// Folder cards: the other card put at the card's folder while the box is open, and the answer
// given once the program has read it, or at once.
TEST_F(CardQuestion, AnotherFolderCardPutInWhileTheBoxIsOpenIsLeftAsItWas) {
  writeMapsAndSearchData();
  if (HasFatalFailure()) return;
  // The other card: the same files but its own marker, as a second card of the same maps.
  const fs::path away = root_ / "away";
  fs::copy(card_, away, fs::copy_options::recursive);
  std::ofstream(away / "CARDEL.IND") << "the other card";
  const auto swap = [&] {
    fs::rename(card_, root_ / "swapping");
    fs::rename(away, card_);
    fs::rename(root_ / "swapping", away);
  };
  for (const bool seen : {true, false}) {
    for (const Deletion& deletion : kDeletions) {
      SCOPED_TRACE(std::string(deletion.name) + (seen ? ", the swap seen" : ", answered at once"));
      letTheProgramSee();
      const testsupport::FolderContents asked = testsupport::folderContents(card_);
      testsupport::FolderContents other;
      const std::vector<std::string> told = deleteAnswering(deletion, [&] {
        swap();
        other = testsupport::folderContents(card_);
        if (seen) letTheProgramSee();
      });
      EXPECT_EQ(told, std::vector<std::string>{kCardChanged});
      EXPECT_EQ(testsupport::changesBetween(other, testsupport::folderContents(card_)),
                std::vector<std::string>{});
      EXPECT_EQ(testsupport::changesBetween(asked, testsupport::folderContents(away)),
                std::vector<std::string>{});
    }
  }
}

// Two file systems mounted one after the other at the card's folder from one loop device, swapped
// while the box is open: the program does not keep the card asked about mounted, and the other
// card comes from the same device.
TEST_F(CardQuestion, AnotherCardInTheSameReaderWhileTheBoxIsOpenIsLeftAsItWas) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  ASSERT_TRUE(testsupport::makeCardImage(root_ / "one.img", why) &&
              testsupport::makeCardImage(root_ / "two.img", why))
      << why;
  auto reader = std::make_unique<testsupport::CardReader>(card_);
  // The program looks at its card every few seconds: a pull waits for the look to end.
  reader->waitForBriefHolds();
  // Card two holds maps and search data of its own, in files of the same names as card one's.
  ASSERT_TRUE(reader->insert(root_ / "one.img"));
  std::ofstream(card_ / "CARDEL.IND") << "card";
  writeMapsAndSearchData();
  if (HasFatalFailure()) return;
  const testsupport::FolderContents written = testsupport::folderContents(card_);
  ASSERT_TRUE(reader->insert(root_ / "two.img"));
  for (const auto& [name, bytes] : written) {
    if (name.ends_with("/")) {
      fs::create_directories(card_ / name);
    } else if (name != "lost+found/") {
      std::ofstream(card_ / name, std::ios::binary) << (name == "CARDEL.IND" ? "card two" : bytes);
    }
  }
  ASSERT_TRUE(reader->insert(root_ / "one.img"));
  letTheProgramSee();

  for (const Deletion& deletion : kDeletions) {
    SCOPED_TRACE(deletion.name);
    const char* other = deletion.command == orlique::ID_DELETE_ALL_MAP ? "two.img" : "one.img";
    bool sameDevice = false;
    testsupport::FolderContents before;
    const std::vector<std::string> told = deleteAnswering(deletion, [&] {
      // No look of the program's holds the card as it is pulled (it would stay mounted, and the
      // next card come from another device).
      letTheProgramSee();
      ASSERT_TRUE(reader->insert(root_ / other));
      sameDevice = reader->sameDeviceAsBefore();
      before = testsupport::folderContents(card_);
      letTheProgramSee();
    });
    EXPECT_TRUE(sameDevice);
    EXPECT_EQ(told, std::vector<std::string>{kCardChanged});
    EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card_)),
              std::vector<std::string>{});
  }
  stop();
  reader.reset();
}

// The card taken out while the box is open (its file system unmounted, the bare folder left): there
// is no card, and the user is told so, whether the program saw the card go or not.
TEST_F(CardQuestion, ACardTakenOutWhileTheBoxIsOpenIsToldAsNoCard) {
  writeMapsAndSearchData();
  if (HasFatalFailure()) return;
  const fs::path out = root_ / "out";
  for (const bool seen : {true, false}) {
    for (const Deletion& deletion : kDeletions) {
      SCOPED_TRACE(std::string(deletion.name) + (seen ? ", the pull seen" : ", answered at once"));
      letTheProgramSee();
      const testsupport::FolderContents asked = testsupport::folderContents(card_);
      const std::vector<std::string> told = deleteAnswering(deletion, [&] {
        fs::rename(card_, out);
        fs::create_directories(card_);  // the bare mount folder
        if (seen) letTheProgramSee();
      });
      EXPECT_EQ(told, std::vector<std::string>{kNoCard});
      EXPECT_TRUE(fs::is_empty(card_));
      EXPECT_EQ(testsupport::changesBetween(asked, testsupport::folderContents(out)),
                std::vector<std::string>{});
      fs::remove(card_);
      fs::rename(out, card_);
    }
  }
}

// While a slow card read of the map's drawing shows its wait dialog, the deletion answered はい waits
// for the read's end and then runs.
TEST_F(CardQuestion, ADeletionAnsweredDuringACardReadRunsAfterIt) {
  writeMapsAndSearchData();
  if (HasFatalFailure()) return;
  orlique::MainFrame* frame = app_->mainFrame();
  bool readShown = false;
  const std::vector<std::string> told = deleteAnswering(kDeletions[0], [&] {
    platform::ui::postMessage(frame, orlique::UM_CARD_READ_BUSY, 1, 0);
    pump(450);  // the card read outlasts the window's 300 ms
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* label = top->findChild<QLabel*>();
      readShown |= top->objectName() == "ExportWaitDialog" && top->isVisible() && label &&
                   label->text() == u8("しばらくお待ちください...");
    }
    // The read ends a moment after the answer.
    QTimer::singleShot(300, frame,
                       [frame] { platform::ui::postMessage(frame, orlique::UM_CARD_READ_BUSY, 0, 0); });
  });
  EXPECT_TRUE(readShown) << "no card read was on the screen";
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_TRUE(tileFiles().empty()) << "the maps were not deleted";
}

// The card holds the cities of 東京都 cut from another disc; the user reserves them, and while the
// first 「上書きの確認」 is open another card holding the same files is read in the card's place, or
// the card is taken out and the program sees it go. はい then reserves nothing, and the command
// goes no further: the card side lists the card in the drive as it was read, nothing is to be
// written, and the user is told why. Answered before the program has seen the other card, はい
// reserves for the card asked about; the program then reads the other card and tells the user that
// what was reserved went with the card.
TEST_F(CardQuestion, AnOverwriteAnsweredAfterTheCardChangedReservesNothing) {
  writeCitiesOfAnotherDisc();
  if (HasFatalFailure()) return;
  QWidget& addresses = page("AddressExportPage");
  auto* cardSide = addresses.findChild<QTreeWidget*>("CardList");
  const int rowsBefore = otherDiscRows();

  const fs::path away = root_ / "away";
  fs::copy(card_, away, fs::copy_options::recursive);
  std::ofstream(away / "CARDEL.IND") << "the other card";
  const auto swap = [&] {
    fs::rename(card_, root_ / "swapping");
    fs::rename(away, card_);
    fs::rename(root_ / "swapping", away);
  };
  struct Change {
    const char* what;
    std::function<void()> make, undo;
    bool seenInTheBox;  // the program sees the change before the answer
    const char* told;
  };
  const Change changes[] = {
      {"another card put in", swap, [] {}, true, kCardChangedBeforeReserving},
      {"the card taken out",
       [&] {
         fs::rename(card_, root_ / "out");
         fs::create_directories(card_);  // the bare mount folder
       },
       [&] {
         fs::remove(card_);
         fs::rename(root_ / "out", card_);
         letTheProgramSee();
       },
       true, kNoCard},
      {"another card put in, answered before the program saw it", swap, [] {}, false, kReservationsReleased},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    std::vector<std::string> told;
    int asked = 0;
    {
      platform::ui::ScopedMessageBoxHandler answers([&](const platform::ui::MessageBoxRequest& request) {
        if (request.caption == u8("上書きの確認")) {
          if (++asked == 1) change.make();
          if (change.seenInTheBox) letTheProgramSee();
          return platform::ui::IDYES;
        }
        told.push_back(request.text.section('\n', 0, 0).toStdString());
        return platform::ui::IDOK;
      });
      reserveFrom(addresses, u8("東京都"));
      letTheProgramSee();
    }
    // Seen in the box, the change ends the command at the first question.
    if (change.seenInTheBox) {
      EXPECT_EQ(asked, 1);
    }
    EXPECT_EQ(told, std::vector<std::string>{change.told});
    EXPECT_EQ(exportValue(u8("住所データ：")).toStdString(), "0 KB");
    if (asked == 0) continue;
    change.undo();
    EXPECT_EQ(otherDiscRows(), rowsBefore);
    EXPECT_EQ(cardSide->topLevelItemCount(), rowsBefore) << "a reservation is listed";
  }
}

// The cities of 東京都 from another disc reserved over their files on the card (はい to each
// question); the card taken out and put back. The question is asked again for the card put back,
// and under it another card is put in the card's place; はい. What was reserved goes with the card
// then read, and the user is told so.
TEST_F(CardQuestion, AnotherCardPutInUnderTheQuestionForACardPutBackIsToldAsReleasingTheReservations) {
  writeCitiesOfAnotherDisc();
  if (HasFatalFailure()) return;
  QWidget& addresses = page("AddressExportPage");
  auto* cardSide = addresses.findChild<QTreeWidget*>("CardList");
  const int rowsBefore = otherDiscRows();
  {
    platform::ui::ScopedMessageBoxHandler yes(
        [](const platform::ui::MessageBoxRequest&) { return platform::ui::IDYES; });
    reserveFrom(addresses, u8("東京都"));
  }
  // Reserved: their size is to be calculated.
  ASSERT_EQ(exportValue(u8("住所データ：")), u8("未計算"));

  const fs::path away = root_ / "away";
  fs::copy(card_, away, fs::copy_options::recursive);
  std::ofstream(away / "CARDEL.IND") << "the other card";
  fs::rename(card_, root_ / "out");
  fs::create_directories(card_);  // the bare mount folder
  letTheProgramSee();

  std::vector<std::string> told;
  int asked = 0;
  {
    platform::ui::ScopedMessageBoxHandler answers([&](const platform::ui::MessageBoxRequest& request) {
      if (request.caption == u8("上書きの確認")) {
        if (++asked == 1) {
          fs::rename(card_, root_ / "back");
          fs::rename(away, card_);
        }
        return platform::ui::IDYES;
      }
      told.push_back(request.text.section('\n', 0, 0).toStdString());
      return platform::ui::IDOK;
    });
    fs::remove(card_);
    fs::rename(root_ / "out", card_);
    letTheProgramSee();
    letTheProgramSee();
  }
  EXPECT_GE(asked, 1) << "the question was not asked again";
  EXPECT_EQ(told, std::vector<std::string>{kReservationsReleased});
  EXPECT_EQ(exportValue(u8("住所データ：")).toStdString(), "0 KB");
  EXPECT_EQ(cardSide->topLevelItemCount(), rowsBefore);
}

}  // namespace
}  // namespace apptest
