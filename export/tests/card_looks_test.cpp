// The looks at the card drive: made off the user-interface thread, one at a time, with the
// card-reading wait dialog while the program waits for one, and what follows a look (the write
// test, a deletion) reaches the card the look found, never whatever the drive's path leads to by
// then.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convoya/card_question.h"
#include "dialogs/card_drive_dialog.h"
#include "dialogs/export_wait_dialog.h"
#include "export_fixture.h"
#include "manager/card_looker.h"
#include "platform/card_hold.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/ui/device_change.h"
#include "platform/ui/dialog_template.h"
#include "testing/support/card_change.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_gate.h"

namespace convoyatest {
namespace {

namespace fs = std::filesystem;
using namespace convoya;

QString u8(const char* text) { return QString::fromUtf8(text); }

bool onUserInterfaceThread() { return QThread::currentThread() == qApp->thread(); }

// The card as the program meets it, watched: which calls reach it on the user-interface thread
// (its free space too, which the export bar shows), how many looks begin (each asks first
// whether the card's root is there), how many at once, and, once armed, a gate where the next look
// off the user-interface thread waits until the test lets it go.
class WatchedCard final : public testsupport::ForwardingFileSystem {
 public:
  explicit WatchedCard(fs::path card) : card_(std::move(card)) {}

  platform::EntryStatus status(const fs::path& path) const override {
    note("status", path);
    if (path.lexically_normal() != card_.lexically_normal()) return inner_->status(path);
    {
      std::lock_guard lock(mutex_);
      ++looks_;
      mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
    }
    if (armed_ && !onUserInterfaceThread()) gate_.holdHere();
    platform::EntryStatus seen = inner_->status(path);
    std::lock_guard lock(mutex_);
    --atOnce_;
    return seen;
  }
  platform::FileSystemSpace space(const fs::path& folder) const override {
    note("space", folder);
    return inner_->space(folder);
  }
  std::vector<platform::FolderEntry> list(const fs::path& folder) const override {
    note("list", folder);
    return inner_->list(folder);
  }
  std::unique_ptr<platform::ReadableFile> openForRead(const fs::path& path) const override {
    note("openForRead", path);
    return inner_->openForRead(path);
  }
  std::unique_ptr<platform::WritableFile> openForWrite(const fs::path& path) override {
    note("openForWrite", path);
    return inner_->openForWrite(path);
  }
  bool remove(const fs::path& path) override {
    note("remove", path);
    return inner_->remove(path);
  }

  void arm() { armed_ = true; }
  bool held() const { return gate_.held(); }
  void letGo() { gate_.letGo(); }
  int looks() const {
    std::lock_guard lock(mutex_);
    return looks_;
  }
  int mostAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }
  std::vector<std::string> onTheUserInterfaceThread() const {
    std::lock_guard lock(mutex_);
    return uiCalls_;
  }

 private:
  void note(const char* call, const fs::path& path) const {
    const std::string text = path.lexically_normal().string();
    if (!text.starts_with(card_.lexically_normal().string()) || !onUserInterfaceThread()) return;
    std::lock_guard lock(mutex_);
    uiCalls_.push_back(std::string(call) + " " + text);
  }

  const fs::path card_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> uiCalls_;
  mutable int looks_ = 0;
  mutable int atOnce_ = 0;
  mutable int mostAtOnce_ = 0;
  std::atomic<bool> armed_{false};
  mutable testsupport::HeldGate gate_;
};

// Where the write test's file is, just after it was made: on which of the cards named.
class WhereProbed final : public testsupport::ForwardingFileSystem {
 public:
  using Cards = std::vector<std::pair<std::string, fs::path>>;
  WhereProbed(std::shared_ptr<platform::FileSystem> inner, Cards cards)
      : ForwardingFileSystem(std::move(inner)), cards_(std::move(cards)) {}
  std::unique_ptr<platform::WritableFile> openForWrite(const fs::path& path) override {
    auto file = inner_->openForWrite(path);
    if (path.filename() == "CLWTEST.TMP") {
      std::string where = "nowhere";
      for (const auto& [name, card] : cards_)
        if (fs::exists(card / "CLWTEST.TMP")) where = name;
      made.push_back(where);
    }
    return file;
  }
  std::vector<std::string> made;

 private:
  Cards cards_;
};

class CardLooksTest : public ExportTest {
 protected:
  CardLooksTest() : card_(mapCard('E')), watched_(std::make_shared<WatchedCard>(card_)) {
    platform::setCurrentFileSystem(watched_);
  }
  ~CardLooksTest() override {
    watched_->letGo();
    platform::setCurrentFileSystem(nullptr);
  }
  void click(int button) { press(panel_, button); }
  void notice(std::uint32_t event) {
    platform::ui::broadcastDeviceNotice({event, platform::DBT_DEVTYP_VOLUME, 1u << 4});
  }

  fs::path card_;
  std::shared_ptr<WatchedCard> watched_;
  DataExportPanel* panel_ = nullptr;
};

// The start choice, the presence poll, device notices, a run's start and a deletion's question and
// check all look at the card off the user-interface thread.
TEST_F(CardLooksTest, NoLookAtTheCardIsMadeOnTheUserInterfaceThread) {
  panel_ = createBar();
  manager().seeTheCardNow();
  {
    testsupport::ScopedFileFault removed(card_, ENOMEDIUM);
    notice(platform::DBT_DEVICEREMOVECOMPLETE);
    ASSERT_TRUE(pumpUntil([&] { return !manager().IsCardPresent(); }));
  }
  notice(platform::DBT_DEVICEARRIVAL);
  ASSERT_TRUE(pumpUntil([&] { return manager().IsCardPresent(); }));
  manager().settleLooks();
  map_.pending = true;
  click(DataExportPanel::kWriteButton);
  ASSERT_EQ(map_.writeRuns, 1);
  bool taskRan = false;
  bool asked = false;
  CardQuestion::lookFirst([&](std::shared_ptr<CardQuestion> question) {
    asked = true;
    ASSERT_TRUE(question);
    manager().RunModalTask(
        DataExportManager::kWaitDeletingData,
        [](void* ran) -> unsigned {
          *static_cast<bool*>(ran) = true;
          return 0;
        },
        &taskRan);
  });
  ASSERT_TRUE(pumpUntil([&] { return asked; }));
  EXPECT_TRUE(taskRan);
  manager().settleLooks();
  EXPECT_GE(watched_->looks(), 6);
  EXPECT_EQ(watched_->onTheUserInterfaceThread(), std::vector<std::string>{});
}

// The card drive chosen in the drive dialog is looked at off the user-interface thread, and so is
// the card the exporters then read there.
TEST_F(CardLooksTest, TheDriveChosenInTheDriveDialogIsLookedAtOffTheUserInterfaceThread) {
  panel_ = createBar();
  manager().settleLooks();
  manager().ForgetCardDrive();
  modal_ = [](QDialog& dialog) {
    if (auto* drives = dynamic_cast<CardDriveDialog*>(&dialog)) {
      drives->driveList()->setCurrentIndex(drives->driveList()->findText("E:\\"));
      QTest::keyClick(&dialog, Qt::Key_Return);
    }
  };
  manager().ShowDriveDialog(0);
  modal_ = nullptr;
  manager().settleLooks();
  EXPECT_EQ(manager().GetDriveLetter(), 'E');
  EXPECT_TRUE(manager().IsCardPresent());
  EXPECT_EQ(watched_->onTheUserInterfaceThread(), std::vector<std::string>{});
}

// A look that takes long (a slow card) leaves the screen to its events, and the looks asked for
// meanwhile wait for it and are made once, after it.
TEST_F(CardLooksTest, ALookNeverStartsWhileThePreviousOneRuns) {
  panel_ = createBar();
  const int before = watched_->looks();
  watched_->arm();
  manager().lookAtTheCard();
  ASSERT_TRUE(pumpUntil([&] { return watched_->held(); }));
  bool ticked = false;
  QTimer::singleShot(10, [&] { ticked = true; });
  for (int poll = 0; poll < 3; ++poll) {
    notice(platform::DBT_DEVICEARRIVAL);
    panel_->checkCardPresence();
    pump(20);
  }
  EXPECT_TRUE(pumpUntil([&] { return ticked; })) << "the screen stalled under the look";
  EXPECT_EQ(watched_->looks(), before + 1);
  watched_->letGo();
  manager().settleLooks();
  // The six asked for meanwhile were one look, made after it; the panel's own poll, every few
  // seconds, may have come on a busy machine and made one more.
  EXPECT_GE(watched_->looks(), before + 2);
  EXPECT_LE(watched_->looks(), before + 3);
  EXPECT_EQ(watched_->mostAtOnce(), 1);
}

// A run starts only once the card in the drive is known to be the card read: while that look
// takes long, the card-reading wait dialog is up and the screen handles its events.
TEST_F(CardLooksTest, ARunWaitsForItsLookWithTheCardReadingDialogUp) {
  panel_ = createBar();
  map_.pending = true;
  watched_->arm();
  QString shown;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(pumpUntil([&] { return watched_->held(); }));
    ASSERT_TRUE(pumpUntil([&] { return manager().waitDialog() && manager().waitDialog()->isVisible(); }));
    shown = manager().waitDialog()->text();
    EXPECT_EQ(map_.writeRuns, 0);
    watched_->letGo();
  });
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(shown, u8("Cardelを読み込み中..."));
  EXPECT_EQ(map_.writeRuns, 1);
  EXPECT_EQ(manager().waitDialog(), nullptr);
}

// The exporters' reading of a card that a look found is made off the user-interface thread as
// part of that look's handling: the look asked for meanwhile is made after it, and a reading that
// takes long shows the card-reading wait dialog, gone once it has ended.
TEST_F(CardLooksTest, AReadingWithinALooksHandlingRunsOffTheThreadBeforeTheNextLook) {
  panel_ = createBar();
  manager().settleLooks();
  std::vector<std::string> order;
  testsupport::HeldGate gate;
  bool readOnTheUserInterfaceThread = true;
  QString shown;
  manager().looks().start([&]() -> CardLooker::Look {
    return [&](const std::atomic<bool>&) -> CardLooker::Handle {
      return [&] {
        manager().looks().start([&]() -> CardLooker::Look {
          order.push_back("next look");
          return {};
        });
        // Seen while the window waits for the reading.
        QTimer::singleShot(0, [&] {
          if (pumpUntil([&] { return gate.held(); }) &&
              pumpUntil([&] { return manager().waitDialog() && manager().waitDialog()->isVisible(); }))
            shown = manager().waitDialog()->text();
          gate.letGo();
        });
        readOffTheWindowThread(
            [&] {
              readOnTheUserInterfaceThread = onUserInterfaceThread();
              if (!readOnTheUserInterfaceThread) gate.holdHere();
            },
            [&] { order.push_back("read"); });
      };
    };
  });
  manager().settleLooks();
  EXPECT_FALSE(readOnTheUserInterfaceThread);
  EXPECT_EQ(order, (std::vector<std::string>{"read", "next look"}));
  EXPECT_EQ(shown, u8("Cardelを読み込み中..."));
  EXPECT_EQ(manager().waitDialog(), nullptr);
}

// The write test of the card the start choice found goes through that card's root folder: another
// card put in the card's place just as the test file is made is never written.
TEST_F(CardLooksTest, TheWriteTestWritesOnTheCardItsLookFound) {
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "CARDEL.IND") << "card";
  const testsupport::FolderContents otherBefore = testsupport::folderContents(other);
  const auto swap = std::make_shared<testsupport::ChangeAtCall>(
      watched_,
      [](const std::string& call, const fs::path& path) {
        return call == "openForWrite" && path.filename() == "CLWTEST.TMP";
      },
      [&] {
        fs::rename(card_, root_ / "first");
        fs::rename(other, card_);
      },
      testsupport::ChangeAtCall::Moment::kDuring);
  const auto recorder = std::make_shared<WhereProbed>(
      swap, WhereProbed::Cards{{"on the card found", root_ / "first"}, {"on the other card", card_}});
  platform::setCurrentFileSystem(recorder);
  panel_ = createBar();
  EXPECT_EQ(recorder->made, std::vector<std::string>{"on the card found"});
  EXPECT_FALSE(fs::exists(root_ / "first" / "CLWTEST.TMP"));  // removed again
  EXPECT_EQ(testsupport::changesBetween(otherBefore, testsupport::folderContents(card_)),
            std::vector<std::string>{});
  EXPECT_FALSE(manager().IsCardWriteProtected());
}

// A deletion's task works through the hold its check took: another card put in between the check
// and the task's first step keeps every file.
TEST_F(CardLooksTest, ADeletionsTaskWorksOnTheCardItsCheckHeld) {
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "CARDEL.IND") << "card";
  std::ofstream(other / "DATA.DAT") << "the other card's";
  std::ofstream(card_ / "DATA.DAT") << "the card's";
  panel_ = createBar();
  struct Task {
    std::function<void()> swap;
    bool removed = false;
  } task;
  task.swap = [&] {
    fs::rename(card_, root_ / "first");
    fs::rename(other, card_);
  };
  manager().RunModalTask(
      DataExportManager::kWaitDeletingData,
      [](void* context) -> unsigned {
        auto* task = static_cast<Task*>(context);
        task->swap();
        // As the deletions do: on the card in drive E:, the one their check held.
        const platform::CardRun onCard('E');
        task->removed = platform::currentFileSystem()->remove(platform::resolveWindowsPath("E:\\DATA.DAT"));
        DataExportManager::GetSoleInstance().EndModalTask();
        return 0;
      },
      &task);
  EXPECT_TRUE(task.removed);
  EXPECT_FALSE(fs::exists(root_ / "first" / "DATA.DAT"));
  EXPECT_TRUE(fs::exists(card_ / "DATA.DAT"));
}

// Another card, put in the card's place: the card read before goes to `away`.
void swapCards(const fs::path& card, const fs::path& away, const std::string& marker) {
  fs::rename(card, away);
  fs::create_directories(card);
  std::ofstream(card / "CARDEL.IND") << marker;
}

// What was added to a list of calls since it held `before` entries.
std::vector<std::string> since(const std::vector<std::string>& calls, std::size_t before) {
  return {calls.begin() + std::ptrdiff_t(std::min(before, calls.size())), calls.end()};
}

// Another card put in is read in by the look before a write. The presence poll's look made right
// after that look, before the card was read in, tells nothing of the card read in, whether it is
// handled while the exporters read the card or after: compared with it, it would count as yet
// another card, whose reservations go too. The card changes once.
TEST_F(CardLooksTest, APollsLookMadeBeforeACardWasReadInTellsNothingOfIt) {
  panel_ = createBar();
  manager().settleLooks();
  swapCards(card_, root_ / "first", "the other card");
  map_.pending = true;
  map_.readsTheCard = true;
  const std::size_t before = map_.driveCalls.size();
  watched_->arm();
  QTimer::singleShot(0, [&] {
    // The run's look is held: the poll asks for a look, made once that one is handled.
    if (pumpUntil([&] { return watched_->held(); })) manager().lookAtTheCard();
    watched_->letGo();
  });
  click(DataExportPanel::kWriteButton);
  manager().settleLooks();
  EXPECT_EQ(since(map_.driveCalls, before), (std::vector<std::string>{"E out", "E 1"}));
  // The card read in is the other card, and the next look finds it so.
  seeTheCardNow();
  EXPECT_EQ(since(map_.driveCalls, before), (std::vector<std::string>{"E out", "E 1"}));
}

// The card read in by a look is identified before any look asked for earlier is made: a run's
// look queued behind the presence poll's, which reads in another card, is compared with that
// card, which is read in once. What was reserved went with the card read before, and the user is
// told so once, by the poll's look, whether the press waited for it in its run's look or in the
// card's write test: the run, pressed for that card, does not start on the one put in, and says
// nothing more.
TEST_F(CardLooksTest, ARunsLookQueuedBeforeACardWasReadInIsComparedWithThatCard) {
  panel_ = createBar();
  manager().settleLooks();
  // As the map side does, what was reserved goes when it reads another card.
  map_.whenCardSet = [&](char, bool present) {
    if (present) map_.pending = false;
  };
  struct Press {
    const char* name;
    int button;
    bool writeTestAwaited;  // the card read in just now, its write test not yet asked for
  };
  const Press presses[] = {{"write", DataExportPanel::kWriteButton, false},
                           {"size", DataExportPanel::kCalculateButton, false},
                           {"write awaiting the write test", DataExportPanel::kWriteButton, true}};
  for (const Press& press : presses) {
    SCOPED_TRACE(press.name);
    if (press.writeTestAwaited) {
      manager().SetCardDrive('E', true);
      manager().settleLooks();
    }
    swapCards(card_, root_ / ("before " + std::string(press.name)),
              "the card put in before " + std::string(press.name));
    map_.pending = true;
    const std::size_t before = map_.driveCalls.size();
    const std::size_t told = main_->messages.size();
    boxes_.clear();
    // A gate of its own for each press.
    watched_ = std::make_shared<WatchedCard>(card_);
    platform::setCurrentFileSystem(watched_);
    watched_->arm();
    manager().lookAtTheCard();
    ASSERT_TRUE(pumpUntil([&] { return watched_->held(); }));
    // Pressed while the poll's look is held: the press's own look waits for it.
    QTimer::singleShot(0, [&] { watched_->letGo(); });
    click(press.button);
    manager().settleLooks();
    EXPECT_EQ(since(map_.driveCalls, before), (std::vector<std::string>{"E out", "E 1"}));
    EXPECT_EQ(map_.writeRuns + map_.sizeRuns, 0);
    std::vector<platform::ui::WPARAM> removals;
    for (std::size_t i = told; i < main_->messages.size(); ++i)
      if (main_->messages[i] == UM_CARD_REMOVED) removals.push_back(main_->wParams[i]);
    EXPECT_EQ(removals, std::vector<platform::ui::WPARAM>{kReservationsReleasedForAnotherCard});
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
  }
}

// The write test after a look goes through the hold of the card the look found, not through the
// drive's path: a third card in the drive by the time the test runs is never written.
TEST_F(CardLooksTest, TheWriteTestAfterACardChangeWritesOnTheCardTheLookFound) {
  panel_ = createBar();
  manager().settleLooks();
  const fs::path second = root_ / "second";
  swapCards(card_, root_ / "first", "the second card");
  const auto probed = std::make_shared<WhereProbed>(
      watched_, WhereProbed::Cards{{"on the second card", second}, {"on the third card", card_}});
  // The exporters hear of the second card: by then a third one is in the drive. Should the
  // presence poll read the third card in as well (a slow machine), its own test comes after that,
  // and is no test of the second card's.
  std::optional<std::size_t> madeBeforeTheThird;
  map_.whenCardSet = [&](char, bool present) {
    if (!present) return;
    if (!fs::exists(second)) {
      swapCards(card_, second, "the third card");
    } else if (!madeBeforeTheThird) {
      madeBeforeTheThird = probed->made.size();
    }
  };
  platform::setCurrentFileSystem(probed);
  manager().seeTheCardNow();
  manager().settleLooks();
  const std::vector<std::string> forTheSecond(
      probed->made.begin(),
      probed->made.begin() + std::ptrdiff_t(madeBeforeTheThird.value_or(probed->made.size())));
  EXPECT_EQ(forTheSecond, std::vector<std::string>{"on the second card"});
}

}  // namespace
}  // namespace convoyatest
