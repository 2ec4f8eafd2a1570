#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include "assoc_dialogs.h"
#include "drive_select_dlg.h"
#include "install_messages.h"
#include "main_frame.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "stowell_view.h"
#include "string_ids.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_gate.h"
#include "testing/support/journal_file_system.h"
#include "testing/support/noting_file_system.h"
#include "testing/support/open_descriptors.h"
#include "testing/support/parts_needed.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"
#include "testing/support/unreachable_display.h"
#include "testing/support/window_system_input.h"
#include "testing/support/brake_limits.h"

namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;
namespace pui = platform::ui;
using namespace stowell;
using namespace stowell::ui;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pui::ensureApplication();
    fs::create_directories(dir_ / "card" / "PALM" / "PROGRAMS" / "CLFILES");
    platform::setCurrentDrives(
        platform::DriveTable({{'E', platform::DriveKind::Removable, dir_ / "card", {}}}));
  }
  void TearDown() override { platform::reloadDrives(); }
  // Waits until the command of `view` (an add, an install or a deletion, on a thread of its own)
  // has ended and been gone on from.
  static void commandEnded(CStowellView& view) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.commandRunning(); }, testsupport::underTheBrakes(20'000)))
        << "the command did not end";
  }
  // The texts of the boxes shown so far.
  std::vector<std::string> boxesShown() const {
    std::vector<std::string> texts;
    for (const QString& box : boxes_) texts.push_back(utf8(box));
    return texts;
  }

  // Makes the images of two cards, for a test that puts them in turn into a reader at the card's
  // folder; skips the test where cards cannot be mounted here.
  void makeTwoCardImages() {
    std::string why;
    if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
    ASSERT_TRUE(testsupport::makeCardImage(firstImage_, why) && testsupport::makeCardImage(secondImage_, why))
        << why;
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv ini_{"ORLIQUE_WININI", (dir_ / "win.ini").string()};
  const fs::path firstImage_ = dir_ / "first.img", secondImage_ = dir_ / "second.img";
  std::vector<QString> boxes_;
  std::vector<int> answers_;
  // Answers by the box's text when set, else from answers_ in turn.
  std::function<int(const QString&)> answerFor_;
  pui::ScopedMessageBoxHandler handler_{[this](const pui::MessageBoxRequest& r) {
    boxes_.push_back(r.text);
    if (answerFor_) return answerFor_(r.text);
    if (answers_.empty()) return pui::IDOK;
    const int a = answers_.front();
    answers_.erase(answers_.begin());
    return a;
  }};
};

// The program's objects, its handheld drive being E:.
class ProgramTest : public UiTest {
 protected:
  const fs::path clfiles_ = dir_ / "card" / "PALM" / "PROGRAMS" / "CLFILES";
  CAssocTable table_;
  QtPrompter prompter_;
  CardDriveFinder drives_{prompter_, [] { return std::vector<std::string>{"E:"}; }};
};

// The form on its own.
class ViewTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    view_ = std::make_unique<CStowellView>(table_, drives_, prompter_, std::vector<std::string>{});
  }
  QTreeWidget* cardList() { return qobject_cast<QTreeWidget*>(pui::findControl(view_.get(), IDC_CARD_LIST)); }
  // Waits until the card tab has shown what its looks at the card read.
  void settle() {
    ASSERT_TRUE(testsupport::waitFor([&] { return !view_->cardLookRunning(); }, 5s));
  }
  QPushButton* deleteButton() {
    return qobject_cast<QPushButton*>(pui::findControl(view_.get(), IDC_DELETE_CARD_FILE));
  }
  // Shows the card folder `path` and waits for its list of `rows` rows to arrive.
  void showCardFolder(const std::string& path, int rows) {
    view_->ShowCardFolder(path);
    ASSERT_TRUE(testsupport::waitFor([&] { return cardList()->topLevelItemCount() == rows; }, 5s))
        << cardList()->topLevelItemCount();
  }

  std::unique_ptr<CStowellView> view_;  // made in SetUp, once the application exists
};

TEST_F(UiTest, DriveDialogTakesTheSelectedDriveOrAsksForOne) {
  CDriveSelectDlg none({"E:", "F:"}, "", nullptr);
  none.accept();
  EXPECT_EQ(none.chosenDrive(), "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], QStringLiteral("使用するドライブを選択して下さい。 "));

  // The previous drive is selected shortly after the dialog opens.
  CDriveSelectDlg again({"E:", "F:"}, "F:", nullptr);
  auto* list = qobject_cast<QTreeWidget*>(again.control(IDC_DRIVE_LIST));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(testsupport::waitFor([&] { return !list->selectedItems().isEmpty(); }, 5s));
  again.accept();
  EXPECT_EQ(again.chosenDrive(), "F:");
}

TEST_F(UiTest, EntryDialogRefusesBadCreatorsAndDropsTheDrive) {
  CAssocTable table;
  struct NoUi : CardDriveUi {
    void showMessage(int) override {}
    std::string chooseDrive(const std::vector<std::string>&, const std::string&) override { return {}; }
  } noUi;
  CardDriveFinder drives(noUi, [] { return std::vector<std::string>{"E:"}; });
  CAssocEntryDlg entry(table, drives, nullptr);
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_APP))->setText("App");
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_CREATOR))->setText("ab-c");
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_FOLDER))->setText("E:\\PALM\\PROGRAMS\\My.App");
  entry.accept();
  EXPECT_EQ(boxes_.back(), QString::fromStdString(loadString(IDS_BAD_CREATOR)));
  EXPECT_EQ(entry.result(), 0);
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_CREATOR))->setText("Ab12");
  entry.accept();
  EXPECT_EQ(entry.result(), pui::IDOK);
  EXPECT_EQ(entry.cardFolder, "\\PALM\\PROGRAMS\\My.App");
}

TEST_F(UiTest, DeletingTwoSelectedRowsAsksForEach) {
  CAssocTable table;
  struct NoUi : CardDriveUi {
    void showMessage(int) override {}
    std::string chooseDrive(const std::vector<std::string>&, const std::string&) override { return {}; }
  } noUi;
  CardDriveFinder drives(noUi, [] { return std::vector<std::string>{}; });
  CAssocListDlg dialog(table, drives, nullptr);
  auto* list = qobject_cast<QTreeWidget*>(dialog.control(IDC_ASSOC_LIST));
  ASSERT_EQ(list->topLevelItemCount(), 5);
  list->topLevelItem(1)->setSelected(true);
  list->topLevelItem(4)->setSelected(true);
  answers_ = {pui::IDNO, pui::IDYES};
  qobject_cast<QPushButton*>(dialog.control(IDC_REMOVE))->click();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[1].contains(QStringLiteral("  Creator ID      : dict    \n")));
  EXPECT_TRUE(table.Contains(CAssocTable::defaultRecords()[1].creatorId));
  EXPECT_FALSE(table.Contains("dict"));
  EXPECT_EQ(list->topLevelItemCount(), 4);
}

TEST_F(ViewTest, CardTabFollowsTheCard) {
  QString status = "unset";
  view_->setStatusSink([&](const QString& s) { status = s; });
  std::ofstream(clfiles_ / "a.pdb") << std::string(500, 'a');
  view_->ShowCardFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  settle();
  auto* combo = view_->findChild<QComboBox*>();
  auto* cardList = qobject_cast<QTreeWidget*>(pui::findControl(view_.get(), IDC_CARD_LIST));
  ASSERT_EQ(cardList->topLevelItemCount(), 1);
  EXPECT_EQ(cardList->topLevelItem(0)->text(1), "1");
  EXPECT_EQ(combo->currentText(), "E:\\PALM\\PROGRAMS\\CLFILES");

  std::ofstream(clfiles_ / "b.pdb") << "";
  view_->onTimer();
  settle();
  EXPECT_EQ(cardList->topLevelItemCount(), 2);

  fs::remove_all(dir_ / "card" / "PALM");
  view_->onTimer();
  settle();
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(cardList->topLevelItemCount(), 0);
  EXPECT_EQ(status, QStringLiteral("Cardelが認識できません"));
  EXPECT_TRUE(boxes_.empty());
}

// Holds every write of a file's bytes until released (or until a few seconds have passed, so that
// a test of a fault never hangs), so that a test can act while a copy runs; or, asked to, holds
// the file's creation already.
class HeldWrites : public testsupport::ForwardingFileSystem {
 public:
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void holdCreation() { holdCreation_ = true; }

  std::unique_ptr<platform::WritableFile> openForWrite(const fs::path& path) override {
    struct Held : platform::WritableFile {
      Held(HeldWrites& owner, std::unique_ptr<platform::WritableFile> inner)
          : owner(owner), inner(std::move(inner)) {}
      void write(const void* data, std::size_t size) override {
        owner.waitForRelease();
        inner->write(data, size);
      }
      void flush() override { inner->flush(); }
      void close() override { inner->close(); }
      HeldWrites& owner;
      std::unique_ptr<platform::WritableFile> inner;
    };
    if (holdCreation_) waitForRelease();
    return std::make_unique<Held>(*this, inner_->openForWrite(path));
  }

 private:
  void waitForRelease() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(5)), [&] { return released_; }))
      released_ = true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::atomic<bool> holdCreation_{false};
};

class CopyUiTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    frame_ = std::make_unique<CMainFrame>(table_, drives_, prompter_, std::vector<std::string>{});
    fs::create_directories(dir_ / "src");
    std::string bytes(1 << 20, 'b');
    bytes.replace(64, 4, "dict");
    std::ofstream(source_, std::ios::binary) << bytes;
    frame_->view().addFiles({source_.string()});
    commandEnded(frame_->view());
    platform::setCurrentFileSystem(held_);
  }
  void TearDown() override {
    held_->release();
    platform::setCurrentFileSystem(nullptr);
    ProgramTest::TearDown();
  }

  // Runs `act` with the copy's progress dialog once it shows, while the copy is held; then lets
  // the copy go on. Gives whether the dialog showed. Looks from the window's loops, which run
  // while the install reads the card and while the copy runs, until the dialog shows.
  bool whileCopying(const std::function<void(QProgressDialog&)>& act) {
    bool shown = false;
    const QDeadlineTimer deadline(testsupport::underTheBrakes(5000));
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      QProgressDialog* dialog = frame_->findChild<QProgressDialog*>();
      shown = dialog && dialog->isVisible();
      if (!shown && !deadline.hasExpired()) return;
      look.stop();
      if (shown) act(*dialog);
      held_->release();
    });
    look.start(5);
    qobject_cast<QPushButton*>(pui::findControl(&frame_->view(), IDC_INSTALL))->click();
    commandEnded(frame_->view());
    return shown;
  }
  bool cardFolderEmpty() const { return fs::is_empty(clfiles_); }

  fs::path source_ = dir_ / "src" / "Big.pdb";
  std::unique_ptr<CMainFrame> frame_;  // made in SetUp, once the application exists
  std::shared_ptr<HeldWrites> held_ = std::make_shared<HeldWrites>();
};

TEST_F(CopyUiTest, ACopyShowsItsProgressAndCanBeCancelled) {
  ASSERT_EQ(frame_->view().installList().rows().size(), 1u);
  frame_->show();
  QString label;
  EXPECT_TRUE(whileCopying([&](QProgressDialog& dialog) {
    label = dialog.labelText();
    dialog.findChild<QPushButton*>()->click();
  }));
  EXPECT_TRUE(label.contains(QStringLiteral("Big.pdb"))) << label.toStdString();
  // Cancelled: nothing on the card, not even a part, and the row stays for another try.
  EXPECT_TRUE(cardFolderEmpty());
  EXPECT_EQ(frame_->view().installList().rows().size(), 1u);
  EXPECT_EQ(frame_->findChild<QProgressDialog*>(), nullptr);
}

// The window's close as the window system sends it (Alt+F4, the close box) is taken at once while
// a copy waits for the card: the window goes before the card answers, and once it does the copy
// stops there, leaving nothing on the card, not even a part.
TEST_F(CopyUiTest, TheWindowsCloseDuringACopyIsTakenAtOnceAndLeavesNothing) {
  frame_->show();
  bool goneWhileHeld = false;
  EXPECT_TRUE(whileCopying([&](QProgressDialog&) {
    testsupport::closeAsTheWindowSystemDoes(*frame_);
    goneWhileHeld = testsupport::waitFor([&] { return !frame_->isVisible(); }, 2s);
  }));
  EXPECT_TRUE(goneWhileHeld) << "the close waited for the card";
  EXPECT_TRUE(cardFolderEmpty());
}

// The copy runs on a thread of its own, on the card the install holds: another card put in the
// card's place before the file is made there is left byte for byte as it was, and the user is
// told the install did not finish.
TEST_F(CopyUiTest, AnotherCardPutInDuringACopyIsLeftAsItWas) {
  const fs::path card = dir_ / "card", other = dir_ / "other";
  fs::create_directories(other / "PALM" / "PROGRAMS" / "CLFILES");
  std::ofstream(other / "PALM" / "PROGRAMS" / "CLFILES" / "Big.pdb") << "the other card's";
  const testsupport::FolderContents before = testsupport::folderContents(other);
  held_->holdCreation();
  frame_->show();
  EXPECT_TRUE(whileCopying([&](QProgressDialog&) {
    fs::rename(card, dir_ / "card-out");
    fs::rename(other, card);
  }));
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card)),
            std::vector<std::string>{});
  EXPECT_EQ(frame_->view().installList().rows().size(), 1u);
  const QString stopped =
      QString::fromStdString(loadString(IDS_INSTALL_STOPPED) + "Big.pdb -> E:\\PALM\\PROGRAMS\\CLFILES\n");
  EXPECT_EQ(std::count(boxes_.begin(), boxes_.end(), stopped), 1) << boxes_.size();
}

// Holds the syncs of several files at once until let go; one on the window's thread is never held,
// as nothing could let it go.
class HeldSyncs : public testsupport::ForwardingFileSystem {
 public:
  void flushTogether(const std::vector<fs::path>& paths) override {
    if (QThread::currentThread() != qApp->thread()) gate.holdHere();
    inner_->flushTogether(paths);
  }
  testsupport::HeldGate gate;
};

// The last step of an install, which puts the files in place and syncs the card, runs on a thread
// of its own as the copies do: its dialog shows while the card takes its time, with nothing to
// cancel, and the install says it is done only after it.
TEST_F(CopyUiTest, TheCardIsSyncedOffTheWindowsThreadBeforeTheInstallSaysDone) {
  held_->release();
  const auto syncs = std::make_shared<HeldSyncs>();
  platform::setCurrentFileSystem(syncs);
  frame_->show();
  QString label;
  bool cancellable = true;
  std::size_t boxesWhileSyncing = 0;
  // Looks from the loop the install runs while it waits for its steps, until the sync is held
  // and its dialog shows.
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    QProgressDialog* dialog = frame_->findChild<QProgressDialog*>();
    if (!syncs->gate.held() || !dialog || !dialog->isVisible()) return;
    look.stop();
    label = dialog->labelText();
    const QPushButton* cancel = dialog->findChild<QPushButton*>();
    cancellable = cancel && cancel->isVisible();
    boxesWhileSyncing = boxes_.size();
    syncs->gate.letGo();
  });
  look.start(10);
  qobject_cast<QPushButton*>(pui::findControl(&frame_->view(), IDC_INSTALL))->click();
  commandEnded(frame_->view());
  EXPECT_EQ(label, qs(loadString(IDS_FINISHING)));
  EXPECT_FALSE(cancellable);
  EXPECT_EQ(boxesWhileSyncing, 0u);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), qs(installedMessage({"Big.pdb -> E:\\PALM\\PROGRAMS\\CLFILES"})));
  EXPECT_TRUE(frame_->view().installList().rows().empty());
}

// The same in the install's last sync: the window goes before the card answers, and once the
// card does none of the install's files takes its name, and their temporary files go.
TEST_F(CopyUiTest, TheWindowsCloseDuringTheLastSyncIsTakenAtOnceAndNoFileTakesItsName) {
  held_->release();
  const auto syncs = std::make_shared<HeldSyncs>();
  platform::setCurrentFileSystem(syncs);
  frame_->show();
  bool goneWhileHeld = false;
  // Closes from the loop the window runs while the install works, once the sync is held.
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!syncs->gate.held()) return;
    look.stop();
    testsupport::closeAsTheWindowSystemDoes(*frame_);
    goneWhileHeld = testsupport::waitFor([&] { return !frame_->isVisible(); }, 2s);
    syncs->gate.letGo();
  });
  look.start(10);
  qobject_cast<QPushButton*>(pui::findControl(&frame_->view(), IDC_INSTALL))->click();
  commandEnded(frame_->view());
  EXPECT_TRUE(goneWhileHeld) << "the close waited for the card";
  EXPECT_TRUE(cardFolderEmpty());
}

TEST_F(ViewTest, AFileThatCannotBeReadIsToldInJapanese) {
  const std::string missing = (dir_ / "missing.prc").string();
  view_->addFiles({missing});
  commandEnded(*view_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], QString::fromStdString(missing + " が見つかりません。"));
}

TEST_F(ViewTest, DeletingOnTheCardRemovesTheFilesForGood) {
  testsupport::ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
  fs::create_directories(dir_ / "data");
  std::ofstream(clfiles_ / "a.pdb") << "a";
  std::ofstream(clfiles_ / "b.pdb") << "b";
  fs::create_directories(clfiles_ / "sub" / "deeper");
  std::ofstream(clfiles_ / "sub" / "deeper" / "c.pdb") << "c";
  view_->ShowCardFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  settle();
  QTreeWidget* cardList = this->cardList();
  auto* remove = qobject_cast<QPushButton*>(pui::findControl(view_.get(), IDC_DELETE_CARD_FILE));
  ASSERT_EQ(cardList->topLevelItemCount(), 3);
  cardList->selectAll();
  answerFor_ = [](const QString& text) { return text.contains("b.pdb") ? pui::IDNO : pui::IDYES; };
  std::vector<std::string> changes;
  {
    testsupport::ScopedFileSystemJournal journal;
    remove->click();
    commandEnded(*view_);
    changes = journal.entries();
  }
  // The deletions are on the card once the folder is synced, once for them all.
  EXPECT_EQ(testsupport::lastUnsyncedChange(changes), "");
  EXPECT_EQ(testsupport::syncCount(changes), 1u);
  // The question says the deletion is for good.
  EXPECT_TRUE(std::count(boxes_.begin(), boxes_.end(),
                         QStringLiteral("'a.pdb' を完全に削除しますか? 元に戻すことはできません。")));
  EXPECT_TRUE(std::count(
      boxes_.begin(), boxes_.end(),
      QStringLiteral("フォルダ 'sub' とその内容をすべて完全に削除しますか? 元に戻すことはできません。")));
  EXPECT_FALSE(fs::exists(clfiles_ / "a.pdb"));
  EXPECT_FALSE(fs::exists(clfiles_ / "sub"));
  EXPECT_TRUE(fs::exists(clfiles_ / "b.pdb"));
  // Gone for good: no trash folder on the card or in the user's data.
  EXPECT_FALSE(fs::exists(dir_ / "card" / ".Trash-0"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "Trash"));
  settle();
  ASSERT_EQ(cardList->topLevelItemCount(), 1);

  // A write-protected card keeps the file and says why.
  testsupport::ScopedFileFault protect(dir_ / "card", EROFS);
  boxes_.clear();
  answerFor_ = nullptr;
  answers_ = {pui::IDYES, pui::IDOK};
  cardList->selectAll();
  remove->click();
  commandEnded(*view_);
  EXPECT_TRUE(fs::exists(clfiles_ / "b.pdb"));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], QString::fromStdString(loadString(IDS_DELETE_FAILED) + "b.pdb\n\n" +
                                              loadString(IDS_CAUSE_WRITE_PROTECTED)));
}

// The card, watched: every call that reaches it on the window's thread and every one made under no
// hold of the card is noted; once asked to, the listings of the card off the window's thread wait
// at a gate until the test lets them go (one on the window's thread never waits, as nothing could
// let it go).
class CardCalls : public testsupport::NotingFileSystem {
 public:
  explicit CardCalls(fs::path card) : card_(std::move(card)) {}

  void holdListings() { holdListings_ = true; }
  // The calls made on the window's thread, as "call path below the card".
  std::vector<std::string> onWindowThread() const {
    std::lock_guard lock(mutex_);
    return onWindowThread_;
  }
  int withoutHold() const { return withoutHold_; }

  mutable testsupport::HeldGate gate;

 private:
  void noteCall(const char* call, const fs::path& path) const override {
    const std::string& text = path.native();
    if (text.rfind(card_.native(), 0) != 0) return;
    const bool onWindowThread = QThread::currentThread() == qApp->thread();
    if (onWindowThread) {
      std::lock_guard lock(mutex_);
      onWindowThread_.push_back(std::string(call) + " " + text.substr(card_.native().size()));
    }
    if (!platform::currentCardHold()) ++withoutHold_;
    if (std::string_view(call) == "list" && holdListings_ && !onWindowThread) gate.holdHere();
  }

  fs::path card_;
  std::atomic<bool> holdListings_{false};
  mutable std::mutex mutex_;
  mutable std::vector<std::string> onWindowThread_;
  mutable std::atomic<int> withoutHold_{0};
};

// A deletion on the card reads and changes it only off the window's thread, through the hold of
// the card its question was about.
TEST_F(ViewTest, ADeletionReachesTheCardOnlyOffTheWindowsThread) {
  std::ofstream(clfiles_ / "a.pdb") << "a";
  fs::create_directories(clfiles_ / "sub");
  std::ofstream(clfiles_ / "sub" / "b.pdb") << "b";
  showCardFolder("E:\\PALM\\PROGRAMS\\CLFILES", 2);
  const auto calls = std::make_shared<CardCalls>(dir_ / "card");
  platform::setCurrentFileSystem(calls);
  cardList()->selectAll();
  answerFor_ = [](const QString&) { return pui::IDYES; };
  deleteButton()->click();
  commandEnded(*view_);
  settle();
  platform::setCurrentFileSystem(nullptr);
  EXPECT_TRUE(fs::is_empty(clfiles_));
  EXPECT_EQ(cardList()->topLevelItemCount(), 0);
  EXPECT_EQ(calls->onWindowThread(), std::vector<std::string>{});
  EXPECT_EQ(calls->withoutHold(), 0);
}

// The card tab on the card tab's own look at the card, and then with every listing of the card
// held until the test lets it go; the names the list shows from then on are noted.
class HeldListingTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    QAbstractItemModel* rows = cardList()->model();
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, [this, rows](const QModelIndex& parent, int first,
                                                                          int last) {
      for (int row = first; row <= last; ++row) shown_ << rows->index(row, 0, parent).data().toString();
    });
    view_->findChild<QTabBar*>()->setCurrentIndex(1);
    settle();
    shown_.clear();
    listings_->holdListings();
    platform::setCurrentFileSystem(listings_);
  }
  void TearDown() override {
    platform::setCurrentFileSystem(nullptr);
    ViewTest::TearDown();
  }

  QStringList shown_;
  std::shared_ptr<CardCalls> listings_ = std::make_shared<CardCalls>(dir_ / "card");
};

// The card tab lists the card on a thread of its own, through a hold of the card in the drive:
// the window goes on while a slow card is listed, and shows the list when it arrives. A list read
// of a card that was taken out meanwhile, another put in its place, is dropped; the next look
// shows the other card's files.
TEST_F(HeldListingTest, TheCardIsListedOffTheWindowsThreadAndAListOfACardGoneIsDropped) {
  const fs::path card = dir_ / "card", other = dir_ / "other";
  std::ofstream(clfiles_ / "first.pdb") << "first";
  fs::create_directories(other / "PALM" / "PROGRAMS" / "CLFILES");
  std::ofstream(other / "PALM" / "PROGRAMS" / "CLFILES" / "other.pdb") << "other";
  view_->ShowCardFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  // Back in the window's loop while the card is being listed.
  ASSERT_TRUE(testsupport::waitFor([&] { return listings_->gate.held(); }, 5s));
  fs::rename(card, dir_ / "card-out");
  fs::rename(other, card);
  listings_->gate.letGo();
  // The timer's looks, one after the other, find the other card.
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        view_->onTimer();
        return shown_.contains("other.pdb");
      },
      5s))
      << shown_.join(' ').toStdString();
  EXPECT_FALSE(shown_.contains("first.pdb"));
  EXPECT_EQ(listings_->onWindowThread(), std::vector<std::string>{});
  EXPECT_EQ(listings_->withoutHold(), 0);
}

// A folder chosen while another is still being read is the one shown: the list read for the first
// never shows.
TEST_F(HeldListingTest, AFolderChosenWhileAnotherIsReadIsTheOneShown) {
  const fs::path lmp2 = dir_ / "card" / "PALM" / "PROGRAMS" / "LMP2";
  fs::create_directories(lmp2);
  std::ofstream(lmp2 / "LMPMAP.dat") << "map";
  std::ofstream(clfiles_ / "a.pdb") << "a";
  view_->ShowFolder("E:\\PALM\\PROGRAMS\\LMP2");
  ASSERT_TRUE(testsupport::waitFor([&] { return listings_->gate.held(); }, 5s));
  view_->ShowFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  listings_->gate.letGo();
  settle();
  EXPECT_EQ(shown_.join(' ').toStdString(), "a.pdb");
}

// A card that never answers while the card tab lists it does not keep the window from going: its
// look is left behind, and once the card answers it hands the gone window nothing.
TEST_F(HeldListingTest, TheWindowGoesWhileTheCardNeverAnswersItsLook) {
  view_->ShowFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  ASSERT_TRUE(testsupport::waitFor([&] { return listings_->gate.held(); }, 5s));
  view_.reset();
  EXPECT_EQ(platform::threadsLeftBehind(), 1);
  listings_->gate.letGo();
  EXPECT_TRUE(testsupport::waitFor([] { return platform::threadsLeftBehind() == 0; }, 5s));
  EXPECT_TRUE(shown_.isEmpty());
}

// The real window, whose adds and installs are watched at the card.
class WindowCardTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    table_.Append("Game", "\\PALM\\PROGRAMS\\GAME", "Game");
    frame_ = std::make_unique<CMainFrame>(table_, drives_, prompter_, std::vector<std::string>{});
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get(), testsupport::underTheBrakes(5000)));
  }
  void TearDown() override {
    calls_->gate.letGo();
    platform::setCurrentFileSystem(nullptr);
    ProgramTest::TearDown();
  }
  // A handheld file of `creator` in a folder off the card.
  std::string source(const std::string& name, const std::string& creator) {
    fs::create_directories(dir_ / "src");
    std::string bytes(1500, 'x');
    bytes.replace(64, 4, creator);
    std::ofstream(dir_ / "src" / name, std::ios::binary) << bytes;
    return (dir_ / "src" / name).string();
  }
  // Drops the files on the window, as the user does from a file manager.
  void drop(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(qs(path));
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the view: the application passes a drop on only during a drag it runs itself.
    static_cast<QObject&>(frame_->view()).event(&event);
  }
  QPushButton* button(int id) { return qobject_cast<QPushButton*>(pui::findControl(&frame_->view(), id)); }
  std::size_t rows() { return frame_->view().installList().rows().size(); }

  std::unique_ptr<CMainFrame> frame_;  // made in SetUp, once the application exists
  std::shared_ptr<CardCalls> calls_ = std::make_shared<CardCalls>(dir_ / "card");
};

// Neither an add nor an install looks at the card on the window's thread: the card in the drive
// and its root, the card folder and whether to make it, a file already there, and what copies cut
// off earlier left are all read, and the folder made, off it, through the hold of the card.
TEST_F(WindowCardTest, AddsAndInstallsReachTheCardOnlyOffTheWindowsThread) {
  std::ofstream(clfiles_ / "Dict.pdb") << "old";
  std::ofstream(clfiles_ / ".cut.prc.partial") << "cut off";
  const std::string game = source("game.prc", "Game"), dict = source("Dict.pdb", "dict");
  platform::setCurrentFileSystem(calls_);
  answerFor_ = [](const QString&) { return pui::IDYES; };
  drop({game, dict});
  commandEnded(frame_->view());
  ASSERT_EQ(rows(), 2u);
  button(IDC_INSTALL)->click();
  commandEnded(frame_->view());
  EXPECT_EQ(calls_->onWindowThread(), std::vector<std::string>{});
  EXPECT_EQ(calls_->withoutHold(), 0);
  EXPECT_EQ(boxesShown(), (std::vector<std::string>{
                       loadString(IDS_CREATE_FOLDER) + "E:\\PALM\\PROGRAMS\\GAME",
                       overwriteQuestion("E:\\PALM\\PROGRAMS\\CLFILES\\Dict.pdb"),
                       installedMessage({"game.prc -> E:\\PALM\\PROGRAMS\\GAME",
                                         "Dict.pdb -> E:\\PALM\\PROGRAMS\\CLFILES"})}));
  EXPECT_EQ(fs::file_size(dir_ / "card" / "PALM" / "PROGRAMS" / "GAME" / "game.prc"), 1500u);
  EXPECT_EQ(fs::file_size(clfiles_ / "Dict.pdb"), 1500u);
  EXPECT_FALSE(fs::exists(clfiles_ / ".cut.prc.partial"));
}

// While an add reads a slow card the window goes on: it paints and takes its timers' and posted
// events. The install list takes no other command meanwhile: a click on its buttons and another
// drop change nothing, and the add then ends as it would have.
TEST_F(WindowCardTest, WhileAnAddReadsTheCardTheWindowGoesOnAndTakesNoOtherCommand) {
  drop({source("Dict.pdb", "dict")});
  commandEnded(frame_->view());
  ASSERT_EQ(rows(), 1u);
  auto* installList = qobject_cast<QTreeWidget*>(pui::findControl(&frame_->view(), IDC_INSTALL_LIST));
  installList->selectAll();
  int paints = 0;
  QWidget* viewport = installList->viewport();
  struct CountPaints : QObject {
    int& count;
    explicit CountPaints(int& count) : count(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  } countPaints(paints);
  viewport->installEventFilter(&countPaints);
  const std::string other = source("other.pdb", "dict");
  answerFor_ = [](const QString&) { return pui::IDYES; };
  platform::setCurrentFileSystem(calls_);
  calls_->holdListings();
  // Run by the window's own loop while the add waits for the card: the user's commands, then a
  // picture asked for; the card is let go once both are done (or, as a fault may keep them from
  // ending, after a few seconds).
  bool asked = false, commandsDone = false, paintedWhileHeld = false, fileDialogShown = false;
  int paintsBefore = 0, ticks = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
        fileDialogShown = true;
        dialog->reject();
      }
    }
    if (!calls_->gate.held() && ++ticks < 500) return;
    if (!asked) {
      asked = true;
      paintsBefore = paints;
      viewport->update();
      QTimer::singleShot(0, frame_.get(), [&] {
        button(IDC_REMOVE_FILE)->click();
        button(IDC_INSTALL)->click();
        button(IDC_ADD_FILE)->click();
        drop({other});
        commandsDone = true;
      });
      return;
    }
    if (calls_->gate.held() && commandsDone && paints > paintsBefore) paintedWhileHeld = true;
    if (paintedWhileHeld || ++ticks >= 500) {
      poll.stop();
      calls_->gate.letGo();
    }
  });
  poll.start(5);
  drop({source("game.prc", "Game")});
  commandEnded(frame_->view());
  EXPECT_TRUE(paintedWhileHeld);
  // The add asked whether to make the game's folder, and nothing else was asked or done.
  ASSERT_EQ(rows(), 2u);
  EXPECT_EQ(frame_->view().installList().rows()[0].name, "Dict.pdb");
  EXPECT_EQ(frame_->view().installList().rows()[1].name, "game.prc");
  EXPECT_EQ(boxesShown(), std::vector<std::string>{loadString(IDS_CREATE_FOLDER) + "E:\\PALM\\PROGRAMS\\GAME"});
  EXPECT_TRUE(fs::is_empty(clfiles_));
  EXPECT_FALSE(fileDialogShown);
}

// While an add waits for a card that does not answer, the window's close as the window system
// sends it (Alt+F4, the close box) closes the window at once: the add's thread is left to the card
// (let go as the test ends).
TEST_F(WindowCardTest, TheWindowsCloseIsTakenWhileAnAddWaitsForTheCard) {
  platform::setCurrentFileSystem(calls_);
  calls_->holdListings();
  drop({source("game.prc", "Game")});
  ASSERT_TRUE(testsupport::waitFor([&] { return calls_->gate.held(); }, 5s)) << "the add did not reach the card";
  testsupport::closeAsTheWindowSystemDoes(*frame_);
  EXPECT_TRUE(testsupport::waitFor([&] { return !frame_->isVisible(); }, 5s)) << "the close was held back";
  EXPECT_TRUE(calls_->gate.held());
}

// The questions of an add and of an install act only on the card they were asked about, found
// again in its drive at the answer, whatever the window's thread does meanwhile: another card put
// in the drive while the box is open is left byte for byte as it was, whatever the user answers,
// and so is the first card, and the user is told why nothing was done.
TEST_F(WindowCardTest, AnswersActOnTheCardTheyWereAskedAbout) {
  const fs::path card = dir_ / "card", other = dir_ / "other", away = dir_ / "card-out";
  fs::create_directories(other / "PALM" / "PROGRAMS" / "OTHER");
  fs::create_directories(other / "PALM" / "PROGRAMS" / "CLFILES");
  std::ofstream(other / "PALM" / "PROGRAMS" / "CLFILES" / "Dict.pdb") << "the other card's";
  const testsupport::FolderContents before = testsupport::folderContents(other);
  std::ofstream(clfiles_ / "Dict.pdb") << "old";
  // The first question is answered Yes once the cards were swapped; a retry is declined.
  const auto swapWhileAsked = [&] {
    answerFor_ = [&](const QString& text) {
      if (text == qs(loadString(IDS_RETRY_ASK))) return pui::IDNO;
      fs::rename(card, away);
      fs::rename(other, card);
      answerFor_ = [](const QString& text) {
        return text == qs(loadString(IDS_RETRY_ASK)) ? pui::IDNO : pui::IDYES;
      };
      return pui::IDYES;
    };
  };
  const auto putBack = [&] {
    fs::rename(card, other);
    fs::rename(away, card);
  };
  platform::setCurrentFileSystem(calls_);

  // The folder the user agrees to make is made on neither card.
  swapWhileAsked();
  drop({source("game.prc", "Game")});
  commandEnded(frame_->view());
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card)), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(away / "PALM" / "PROGRAMS" / "GAME"));
  EXPECT_EQ(boxesShown(),
            (std::vector<std::string>{
                loadString(IDS_CREATE_FOLDER) + "E:\\PALM\\PROGRAMS\\GAME",
                "フォルダ作成に失敗しました。    \nCardelが入れ替えられたか、内容が変更されました。",
                loadString(IDS_RETRY_ASK)}));
  EXPECT_EQ(rows(), 0u);
  putBack();

  // The file the user agrees to replace is never written on the other card.
  answerFor_ = nullptr;
  drop({source("Dict.pdb", "dict")});
  commandEnded(frame_->view());
  ASSERT_EQ(rows(), 1u);
  swapWhileAsked();
  boxes_.clear();
  button(IDC_INSTALL)->click();
  commandEnded(frame_->view());
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card)), std::vector<std::string>{});
  EXPECT_EQ(boxesShown(), (std::vector<std::string>{
                              overwriteQuestion("E:\\PALM\\PROGRAMS\\CLFILES\\Dict.pdb"),
                              installStoppedMessage({"Dict.pdb -> E:\\PALM\\PROGRAMS\\CLFILES"})}));
  EXPECT_EQ(rows(), 1u);
  putBack();
  EXPECT_EQ(fs::file_size(clfiles_ / "Dict.pdb"), 3u);
}

// While a box of an add or of an install waits for the user, the program keeps nothing of the card
// open: the user may unmount it. Here a card with nothing in its root is told as no card, and
// with the card's folders back every question is answered Yes: the file is found installed in
// the folder made for it.
TEST_F(WindowCardTest, NoCardIsHeldWhileABoxIsOpen) {
  std::vector<std::string> held;
  answerFor_ = [&](const QString& text) {
    for (const std::string& path : testsupport::descriptorsUnder(dir_ / "card"))
      held.push_back(utf8(text) + ": " + path);
    return pui::IDYES;
  };
  fs::rename(dir_ / "card" / "PALM", dir_ / "PALM");
  drop({source("game.prc", "Game")});
  commandEnded(frame_->view());
  EXPECT_EQ(boxesShown(), std::vector<std::string>{loadString(IDS_NO_CARDEL_ROOT)});
  fs::rename(dir_ / "PALM", dir_ / "card" / "PALM");
  boxes_.clear();
  // A file of a creator not in the table: its folder is asked for in a dialog, here cancelled.
  {
    const pui::ScopedModalHook dialogs([&](QDialog& dialog) {
      for (const std::string& path : testsupport::descriptorsUnder(dir_ / "card"))
        held.push_back(utf8(dialog.windowTitle()) + ": " + path);
      dialog.reject();
    });
    drop({source("tool.prc", "Tool")});
    commandEnded(frame_->view());
  }
  EXPECT_EQ(rows(), 0u);
  std::ofstream(clfiles_ / "Dict.pdb") << "old";
  drop({source("game.prc", "Game"), source("Dict.pdb", "dict")});
  commandEnded(frame_->view());
  ASSERT_EQ(rows(), 2u);
  button(IDC_INSTALL)->click();
  commandEnded(frame_->view());
  EXPECT_EQ(held, std::vector<std::string>{});
  EXPECT_EQ(boxes_.size(), 3u);  // the folder, the file to replace, the files installed
  EXPECT_EQ(fs::file_size(dir_ / "card" / "PALM" / "PROGRAMS" / "GAME" / "game.prc"), 1500u);
  EXPECT_EQ(fs::file_size(clfiles_ / "Dict.pdb"), 1500u);
}

// Cards as file systems mounted one after the other at the card's folder: while the question is
// open the user unmounts the card, which the program does not keep busy, and mounts another. The
// answer Yes acts on neither card.
TEST_F(WindowCardTest, ACardUnmountedAndAnotherMountedWhileAsked) {
  makeTwoCardImages();
  if (IsSkipped() || HasFatalFailure()) return;
  testsupport::CardReader reader(dir_ / "card");
  ASSERT_TRUE(reader.insert(secondImage_));
  fs::create_directories(clfiles_);
  std::ofstream(clfiles_ / "Dict.pdb") << "the other card's";
  const testsupport::FolderContents before = testsupport::folderContents(reader.folder());
  ASSERT_TRUE(reader.insert(firstImage_));
  fs::create_directories(clfiles_);
  std::ofstream(clfiles_ / "Dict.pdb") << "old";
  const testsupport::FolderContents first = testsupport::folderContents(reader.folder());
  // The first box's answer comes once the card was unmounted and the other mounted; a retry is
  // declined.
  const auto swapWhileAsked = [&] {
    answerFor_ = [&](const QString& text) {
      if (text == qs(loadString(IDS_RETRY_ASK))) return pui::IDNO;
      const int unmounted = ::umount2(reader.folder().c_str(), 0);
      EXPECT_EQ(unmounted, 0) << std::strerror(errno);
      EXPECT_TRUE(reader.insert(secondImage_));
      answerFor_ = [](const QString& text) {
        return text == qs(loadString(IDS_RETRY_ASK)) ? pui::IDNO : pui::IDYES;
      };
      return pui::IDYES;
    };
  };

  swapWhileAsked();
  drop({source("game.prc", "Game")});
  commandEnded(frame_->view());
  EXPECT_EQ(boxesShown(),
            (std::vector<std::string>{
                loadString(IDS_CREATE_FOLDER) + "E:\\PALM\\PROGRAMS\\GAME",
                "フォルダ作成に失敗しました。    \nCardelが入れ替えられたか、内容が変更されました。",
                loadString(IDS_RETRY_ASK)}));
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(reader.folder())),
            std::vector<std::string>{});
  EXPECT_EQ(rows(), 0u);

  ASSERT_TRUE(reader.insert(firstImage_));
  answerFor_ = nullptr;
  drop({source("Dict.pdb", "dict")});
  commandEnded(frame_->view());
  ASSERT_EQ(rows(), 1u);
  boxes_.clear();
  swapWhileAsked();
  button(IDC_INSTALL)->click();
  commandEnded(frame_->view());
  EXPECT_EQ(boxesShown(),
            (std::vector<std::string>{overwriteQuestion("E:\\PALM\\PROGRAMS\\CLFILES\\Dict.pdb"),
                                      installStoppedMessage({"Dict.pdb -> E:\\PALM\\PROGRAMS\\CLFILES"})}));
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(reader.folder())),
            std::vector<std::string>{});
  EXPECT_EQ(rows(), 1u);
  ASSERT_TRUE(reader.insert(firstImage_));
  EXPECT_EQ(testsupport::changesBetween(first, testsupport::folderContents(reader.folder())),
            std::vector<std::string>{});
}

// The card a deletion's question is about is the card in the drive when it is asked; nothing of it
// is held while the question is open. Another card put in its place meanwhile is left byte for
// byte as it was, whatever the user answers; nothing is deleted on the first card either, no
// further question is asked, and the user hears that the file was not deleted as the card was
// changed.
class SwapDuringDeletionTest : public ViewTest {
 protected:
  // Both cards hold files of the same names, each with bytes of its own.
  static void fillCard(const fs::path& card, const std::string& whose) {
    const fs::path folder = card / "PALM" / "PROGRAMS" / "CLFILES";
    fs::create_directories(folder);
    std::ofstream(folder / "a.pdb") << whose << " a";
    std::ofstream(folder / "b.pdb") << whose << " b";
  }
  // Selects every file of the card's CLFILES and deletes them, answering Yes to every question;
  // `swap` is made while the first question is open.
  void deleteAllSwappingDuringTheQuestion(std::function<void()> swap) {
    showCardFolder("E:\\PALM\\PROGRAMS\\CLFILES", 2);
    firstName_ = utf8(cardList()->topLevelItem(0)->text(0));
    cardList()->selectAll();
    answerFor_ = [&](const QString&) {
      if (swap) std::exchange(swap, nullptr)();
      return pui::IDYES;
    };
    deleteButton()->click();
    commandEnded(*view_);
  }
  std::vector<std::string> expectedBoxes() const {
    return {
        deleteQuestion(firstName_, false, Deletion::kForGood),
        loadString(IDS_DELETE_FAILED) + firstName_ + "\n\nCardelが入れ替えられたか、内容が変更されました。"};
  }

  std::string firstName_;
};

TEST_F(SwapDuringDeletionTest, AFolderCardPutInItsPlaceIsLeftAsItWas) {
  const fs::path card = dir_ / "card", other = dir_ / "other", away = dir_ / "card-out";
  fs::remove_all(card);
  fillCard(card, "first");
  fillCard(other, "other");
  const testsupport::FolderContents first = testsupport::folderContents(card);
  const testsupport::FolderContents before = testsupport::folderContents(other);
  std::vector<std::string> held;
  deleteAllSwappingDuringTheQuestion([&] {
    held = testsupport::descriptorsUnder(card);
    fs::rename(card, away);
    fs::rename(other, card);
  });
  EXPECT_EQ(held, std::vector<std::string>{});
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card)), std::vector<std::string>{});
  EXPECT_EQ(testsupport::changesBetween(first, testsupport::folderContents(away)), std::vector<std::string>{});
  EXPECT_EQ(boxesShown(), expectedBoxes());
}

TEST_F(SwapDuringDeletionTest, ACardMountedInItsPlaceIsLeftAsItWas) {
  makeTwoCardImages();
  if (IsSkipped() || HasFatalFailure()) return;
  testsupport::CardReader reader(dir_ / "card");
  ASSERT_TRUE(reader.insert(secondImage_));
  fillCard(reader.folder(), "other");
  const testsupport::FolderContents before = testsupport::folderContents(reader.folder());
  ASSERT_TRUE(reader.insert(firstImage_));
  fillCard(reader.folder(), "first");
  // The user unmounts the card, which the program does not keep busy, and mounts the other.
  deleteAllSwappingDuringTheQuestion([&] {
    const int unmounted = ::umount2(reader.folder().c_str(), 0);
    EXPECT_EQ(unmounted, 0) << std::strerror(errno);
    ASSERT_TRUE(reader.insert(secondImage_));
  });
  EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(reader.folder())),
            std::vector<std::string>{});
  EXPECT_EQ(boxesShown(), expectedBoxes());
}

TEST_F(ViewTest, TheCardTabHidesAndSweepsWhatCutOffCopiesLeft) {
  std::ofstream(clfiles_ / "a.pdb") << "a";
  std::ofstream(clfiles_ / ".b.pdb.partial") << "cut off";
  // Another kind of file's is not Stowell's to sweep: it shows, for the user to delete.
  std::ofstream(clfiles_ / ".c.txt.partial") << "not ours";
  view_->ShowCardFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  settle();
  QTreeWidget* cardList = this->cardList();
  cardList->sortItems(0, Qt::AscendingOrder);
  ASSERT_EQ(cardList->topLevelItemCount(), 2);
  EXPECT_EQ(cardList->topLevelItem(0)->text(0), ".c.txt.partial");
  EXPECT_EQ(cardList->topLevelItem(1)->text(0), "a.pdb");

  // The card is pulled and put back: the leftover goes.
  fs::rename(dir_ / "card" / "PALM", dir_ / "away");
  view_->onTimer();
  settle();
  EXPECT_EQ(cardList->topLevelItemCount(), 0);
  fs::rename(dir_ / "away", dir_ / "card" / "PALM");
  view_->onTimer();
  settle();
  EXPECT_EQ(cardList->topLevelItemCount(), 2);
  EXPECT_FALSE(fs::exists(clfiles_ / ".b.pdb.partial"));
  EXPECT_TRUE(fs::exists(clfiles_ / ".c.txt.partial"));
  EXPECT_TRUE(fs::exists(clfiles_ / "a.pdb"));
}

// A script that runs Stowell with files learns from its exit code whether every file it named is
// now on the card.
TEST_F(ProgramTest, ACommandLineRunFailsUnlessEveryFileNamedWasInstalled) {
  fs::create_directories(dir_ / "src");
  for (const char* name : {"a.pdb", "b.pdb"}) {
    std::string bytes(1500, 'x');
    bytes.replace(64, 4, "dict");
    std::ofstream(dir_ / "src" / name, std::ios::binary) << bytes;
  }
  std::ofstream(dir_ / "src" / "notes.txt") << "not a handheld file";
  const auto src = [&](const char* name) { return (dir_ / "src" / name).string(); };
  struct Case {
    std::vector<std::string> files;
    std::optional<testsupport::FileFault> fault;
    int exitCode;
  } cases[] = {{{src("a.pdb"), src("b.pdb")}, {}, 0},
               {{src("a.pdb"), src("notes.txt")}, {}, 1},
               {{src("a.pdb"), src("missing.pdb")}, {}, 1},
               {{src("a.pdb"), src("a.pdb")}, {}, 1},
               {{src("a.pdb")}, testsupport::FileFault{0, 100}, 1},
               {{src("a.pdb")}, testsupport::FileFault{ENOMEDIUM, {}}, 1}};
  for (const Case& c : cases) {
    fs::remove_all(clfiles_);
    fs::create_directories(clfiles_);
    std::optional<testsupport::ScopedFileFault> fault;
    if (c.fault) fault.emplace(clfiles_, *c.fault);
    CStowellView view(table_, drives_, prompter_, c.files);
    bool closed = false;
    view.setCloseRequest([&] { closed = true; });
    view.onTimer();
    commandEnded(view);
    EXPECT_EQ(view.commandLineExitCode(), c.exitCode) << c.files.size() << " " << c.files.back();
  }
}

// On a card a deleted file is gone for good, as the handheld has no wastebasket; a folder typed on
// another drive is the user's own, where a deletion goes to the desktop's trash and can be undone.
TEST_F(ViewTest, DeletingOnAnotherDriveMovesToTheTrash) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home / "docs");
  fs::create_directories(home / ".local" / "share");
  std::ofstream(home / "docs" / "thesis.txt") << "years of work";
  testsupport::ScopedEnv homeEnv("HOME", home.string());
  testsupport::ScopedEnv data("XDG_DATA_HOME", (home / ".local" / "share").string());
  platform::setCurrentDrives(
      platform::DriveTable({{'C', platform::DriveKind::Fixed, home, {}},
                            {'E', platform::DriveKind::Removable, dir_ / "card", {}}}));
  view_->ShowCardFolder("C:\\docs");
  settle();
  QTreeWidget* cardList = this->cardList();
  ASSERT_EQ(cardList->topLevelItemCount(), 1);
  cardList->selectAll();
  answers_ = {pui::IDYES};
  qobject_cast<QPushButton*>(pui::findControl(view_.get(), IDC_DELETE_CARD_FILE))->click();
  commandEnded(*view_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], QStringLiteral("'thesis.txt' をごみ箱に移動しますか?"));
  EXPECT_FALSE(fs::exists(home / "docs" / "thesis.txt"));
  EXPECT_TRUE(fs::exists(home / ".local" / "share" / "Trash" / "files" / "thesis.txt"));
  settle();
  EXPECT_EQ(cardList->topLevelItemCount(), 0);

  // A trash that cannot be made keeps the file, and the user hears so: never deleted for good.
  std::ofstream(home / "docs" / "notes.txt") << "keep";
  fs::remove_all(home / ".local" / "share" / "Trash");
  std::ofstream(home / ".local" / "share" / "Trash") << "in the way";
  view_->ShowFolder("C:\\docs");
  settle();
  cardList->selectAll();
  boxes_.clear();
  answers_ = {pui::IDYES, pui::IDOK};
  qobject_cast<QPushButton*>(pui::findControl(view_.get(), IDC_DELETE_CARD_FILE))->click();
  commandEnded(*view_);
  EXPECT_TRUE(fs::exists(home / "docs" / "notes.txt"));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], QString::fromStdString(trashFailureMessage("notes.txt")));
}

// The columns take their shares of the list, also in a list that was hidden while the window
// took its size, and the buttons are wide enough for their texts.
TEST_F(ProgramTest, ListColumnsTakeTheirSharesAndButtonsShowTheirTexts) {
  CMainFrame frame(table_, drives_, prompter_, {});
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, testsupport::underTheBrakes(5000)));
  const auto expectShares = [](QTreeWidget* list, std::vector<int> shares, int whole) {
    const int width = list->viewport()->width();
    ASSERT_GT(width, 200);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      EXPECT_NEAR(list->header()->sectionSize(static_cast<int>(i)), width * shares[i] / whole, 2)
          << list->property(pui::kCtrlIdProperty).toInt() << " column " << i;
    }
  };
  auto* installList = qobject_cast<QTreeWidget*>(pui::findControl(&frame.view(), IDC_INSTALL_LIST));
  expectShares(installList, {2, 1, 3}, 6);
  for (int id : {IDC_ADD_FILE, IDC_REMOVE_FILE, IDC_INSTALL}) {
    auto* button = qobject_cast<QPushButton*>(pui::findControl(&frame.view(), id));
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
  }
  frame.view().findChild<QTabBar*>()->setCurrentIndex(1);
  QApplication::processEvents();
  expectShares(qobject_cast<QTreeWidget*>(pui::findControl(&frame.view(), IDC_CARD_LIST)), {7, 2}, 10);

  CAssocListDlg assoc(table_, drives_, nullptr);
  assoc.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&assoc, testsupport::underTheBrakes(5000)));
  expectShares(qobject_cast<QTreeWidget*>(assoc.control(IDC_ASSOC_LIST)), {2, 1, 3}, 6);
  CDriveSelectDlg select({"E:"}, "", nullptr);
  select.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&select, testsupport::underTheBrakes(5000)));
  expectShares(qobject_cast<QTreeWidget*>(select.control(IDC_DRIVE_LIST)), {1}, 1);
}

// Without a display to show its window on, or with one that cannot be reached, Stowell says so on
// standard error and fails, also when a script runs it with files to install: it never aborts.
TEST(StowellProgram, WithoutADisplayItFailsWithoutAnAbort) {
  for (const auto& start : testsupport::startWithoutADisplay(std::string(STOWELL_EXE) + " /nowhere/a.prc")) {
    ASSERT_TRUE(start.exited) << start.environment;
    EXPECT_EQ(start.exitCode, 1) << start.environment << "\n" << start.errors;
    EXPECT_NE(start.errors.find("Stowell: 画面に接続できないため起動できません。"), std::string::npos)
        << start.environment << "\n"
        << start.errors;
  }
}

// The program itself, as a script runs it with files to install: its exit code tells whether every
// file named reached the card. Its boxes are answered as the Enter key would.
TEST(StowellProgram, ACommandLineInstallEndsWithACodeThatTellsWhetherEveryFileWasInstalled) {
  testsupport::TempDir dir;
  const fs::path card = dir / "card", clfiles = card / "PALM" / "PROGRAMS" / "CLFILES";
  fs::create_directories(dir / "src");
  std::string bytes(1500, 'x');
  bytes.replace(64, 4, "dict");
  std::ofstream(dir / "src" / "a.pdb", std::ios::binary) << bytes;
  std::ofstream(dir / "src" / "notes.txt") << "not a handheld file";
  const std::string environment =
      "timeout " + std::to_string(testsupport::underTheBrakes(60'000) / 1000) +
      " env QT_QPA_PLATFORM=offscreen ORLIQUE_WININI='" + (dir / "win.ini").string() +
      "' ORLIQUE_REGISTRY_DIR='" + (dir / "registry").string() +
      "' ORLIQUE_DRIVES='E=removable:" + card.string() + "' LD_PRELOAD='" + STOWELL_BOX_ANSWERS +
      "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"";
  struct Case {
    std::string handheld;  // the letters that are the handheld's card drive
    std::vector<const char*> files;
    int exitCode;
    const char* box;  // one of the boxes the run shows
  } cases[] = {{"E", {"a.pdb"}, 0, "下記のファイルをインストールしました。"},
               {"E", {"a.pdb", "notes.txt"}, 1, "入力されたデータは Palm 用ファイルではありません。"},
               {"", {"a.pdb"}, 1, "Cardelを認識出来ません。"}};
  for (const Case& c : cases) {
    fs::remove_all(card);
    fs::create_directories(clfiles);
    std::string command = environment + " ORLIQUE_HANDHELD_DRIVES=" + c.handheld + " " + STOWELL_EXE;
    for (const char* file : c.files) command += " '" + (dir / "src" / file).string() + "'";
    std::string errors;
    int status = -1;
    if (FILE* pipe = ::popen((command + " 2>&1 >/dev/null").c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) errors += buffer;
      status = ::pclose(pipe);
    }
    ASSERT_TRUE(WIFEXITED(status)) << command;
    const int exitCode = WEXITSTATUS(status);
    EXPECT_EQ(exitCode, c.exitCode) << command << "\n" << errors;
    EXPECT_NE(errors.find(std::string("box: ") + c.box), std::string::npos) << command << "\n" << errors;
    EXPECT_EQ(fs::exists(clfiles / "a.pdb"), !c.handheld.empty()) << command;
  }
}

}  // namespace
