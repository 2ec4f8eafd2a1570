// The search data export manager: reservation rules, sizes, exports and deletions through the
// worker, their failures, cancelling, and the card's comings and goings.

#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "export_fixture.h"
#include "platform/drive_table.h"
#include "tests/export/card_reads.h"
#include "testing/support/event_wait.h"

namespace exporttest {
namespace {

using namespace std::chrono_literals;

using Manager = ExportTest;

constexpr platform::ui::UINT kAskTheUser = platform::ui::WM_USER + 77;

// The result of the export run the steps belong to, as the card export manager holds it.
bool runInterrupted() { return ::DataExportManager::GetSoleInstance().IsInterrupted(); }

template <class F>
SrchDataExportException abortOf(F f) {
  try {
    f();
  } catch (const SrchDataExportException& e) {
    return e;
  }
  ADD_FAILURE() << "no SrchDataExportException";
  return {};
}

// Runs a step on a thread of its own, as the card export manager does, until it aborts; the
// user-interface thread meanwhile serves what the step sends it.
void abortOnAThread(const std::function<void()>& step) {
  std::atomic<bool> ended{false};
  std::thread run([&] {
    abortOf(step);
    ended = true;
  });
  EXPECT_TRUE(testsupport::waitFor([&] { return ended.load(); }, 10s));
  run.join();
}

struct DiscEdition {
  const char* name;
  const char* cardTitle;
  const char* cardDate;
  int answer;
  bool accepted;
  std::size_t boxes;
};

class CityOnTheCard : public Manager, public ::testing::WithParamInterface<DiscEdition> {};

TEST_P(CityOnTheCard, IsReplacedOnlyByNewerDataOrWhenTheUserSaysSo) {
  const DiscEdition& edition = GetParam();
  openDisc("SAMPLE MAP", "04/04/01");
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", edition.cardTitle, edition.cardDate));
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  answer_ = edition.answer;
  EXPECT_EQ(manager_->ReserveAddrExport(sj("東京都"), sj("千代田区")), edition.accepted);
  EXPECT_EQ(boxes_.size(), edition.boxes);
  if (edition.boxes) {
    EXPECT_EQ(boxes_[0].caption.toStdString(), "上書きの確認");
  }
  EXPECT_EQ(manager_->addrCardFiles()[0].state, edition.accepted ? kCardToBeReplaced : kOnCard);
  EXPECT_EQ(manager_->HasAddrSrchDataToExport(), edition.accepted);
  if (edition.accepted) {
    EXPECT_EQ(manager_->addrReservations()[0].state, kReservationReplaces);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Editions, CityOnTheCard,
    ::testing::Values(DiscEdition{"SameDate", "SAMPLE MAP", "04/04/01", platform::ui::IDYES, false, 0},
                      DiscEdition{"LaterOnTheCard", "SAMPLE MAP", "05/01/01", platform::ui::IDYES, false, 0},
                      // The year is read as a date: 99 is 1999, before 2004.
                      DiscEdition{"OlderCentury", "SAMPLE MAP", "99/12/31", platform::ui::IDYES, true, 0},
                      DiscEdition{"OtherDiscNo", "OTHER MAP", "04/04/01", platform::ui::IDNO, false, 1},
                      DiscEdition{"OtherDiscYes", "OTHER MAP", "04/04/01", platform::ui::IDYES, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The same card read again asks once more about a reserved city's file of another disc. Another
// card is read in the drive while that question is open (which resets what was reserved for the
// first): the answer, No, drops nothing that stands then, and the card is not gone through further.
TEST_F(Manager, AnAnswerGivenAfterAnotherCardWasReadDropsNoReservation) {
  namespace fs = std::filesystem;
  const fs::path card = dir_.path() / "card";
  const fs::path other = dir_.path() / "other";
  fs::create_directories(card);
  fs::create_directories(other);
  std::ofstream(card / "CARDEL.IND") << "card";
  std::ofstream(other / "CARDEL.IND") << "the other card";
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.string()));
  useExportManagerDrive('E');
  openDisc("SAMPLE MAP", "04/04/01");
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", "OTHER MAP", "04/04/01"));
  worker_->cardAddr.push_back(cardCity("東京都", "港区", "OTHER MAP", "04/04/01"));
  manager_->SetCardDrive('E', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  ASSERT_TRUE(manager_->ReserveAddrExport(sj("東京都"), sj("千代田区")));
  ASSERT_TRUE(manager_->ReserveAddrExport(sj("東京都"), sj("港区")));
  manager_->OnCardRemoved('E');

  int asked = 0;
  {
    platform::ui::ScopedMessageBoxHandler answers([&](const platform::ui::MessageBoxRequest&) {
      if (++asked == 1) {
        fs::rename(card, dir_.path() / "away");
        fs::rename(other, card);
        convoya::seeTheCardNow();
      }
      return platform::ui::IDNO;
    });
    manager_->OnCardInserted('E');
    searchtest::cardReadsDone();
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(manager_->addrReservations().size(), 2u);
  useExportManagerDrive(0);
  platform::setCurrentDrives(platform::DriveTable());
}

TEST_F(Manager, RecordsTheDiscAndForgetsItOnClose) {
  openDisc("SAMPLE MAP", "04/04/01");
  manager_->OpenVolume(handle_, handle_);
  ASSERT_EQ(manager_->GetDiscEntries().size(), 1u);
  EXPECT_EQ(manager_->GetDiscEntries()[0].name, "SAMPLE MAP");
  EXPECT_EQ(manager_->GetDiscEntries()[0].state, kDiscUsable);
  EXPECT_EQ(manager_->GetDiscDate(), "04/04/01");
  EXPECT_EQ(manager_->GetDiscTitle(), "SAMPLE MAP");
  manager_->CloseVolume(handle_, handle_);
  EXPECT_TRUE(manager_->GetDiscEntries().empty());
  EXPECT_EQ(manager_->GetDiscTitle(), "");
  // A negative map handle is the other publisher's product.
  manager_->OpenVolume(-1, -1);
  EXPECT_EQ(u8(manager_->GetDiscEntries()[0].name), "Kestrova");
}

TEST_F(Manager, ClosingTheMapDropsReservationsAndKeepsDeletionMarks) {
  openDisc("SAMPLE MAP", "05/01/01");
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", "SAMPLE MAP", "04/04/01", 1000));
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "SAMPLE MAP", "04/04/01", 2000));
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  ASSERT_TRUE(manager_->ReserveAddrExport(sj("東京都"), sj("千代田区")));
  ASSERT_TRUE(manager_->MarkAddrCardFile(sj("大阪府"), sj("北区"), kCardToBeDeleted));
  manager_->CloseVolume(handle_, handle_);
  EXPECT_FALSE(manager_->HasAddrSrchDataToExport());
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kOnCard);
  EXPECT_EQ(manager_->addrCardFiles()[1].state, kCardToBeDeleted);
  EXPECT_TRUE(manager_->HasAddrSrchDataToDelete());
}

TEST_F(Manager, SizesAreTheClusterRoundedFilesLessTheFilesThatLeave) {
  openDisc();
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01", 5000));
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  // Nothing pending.
  EXPECT_FALSE(manager_->CalcAddrSrchDataSize(exportPanel_.get()));
  pump();
  EXPECT_EQ(exportPanel_->sizeStates(1).back(), convoya::kSizeNothingPending);
  exportPanel_->messages.clear();
  manager_->ReserveAddrExport(sj("東京都"), sj("千代田区"));
  manager_->ReserveAddrExport(sj("東京都"), sj("青ヶ島村"));
  manager_->MarkAddrCardFile(sj("大阪府"), sj("北区"), kCardToBeDeleted);
  worker_->sizePerFile = 20000;  // 32 KB on the card each
  EXPECT_TRUE(manager_->CalcAddrSrchDataSize(exportPanel_.get()));
  pump();
  EXPECT_EQ(exportPanel_->sizeStates(1),
            (std::vector<long long>{convoya::kSizeCalculating, 2 * 32768 - 16384}));
  EXPECT_EQ(worker_->state, kWorkerIdle);
  // Only a file that leaves: it needs no room. A negative size would be no size to the panel, and
  // a write would wait for it for ever.
  manager_->CancelAddrReservation(sj("東京都"), sj("千代田区"));
  manager_->CancelAddrReservation(sj("東京都"), sj("青ヶ島村"));
  exportPanel_->messages.clear();
  EXPECT_TRUE(manager_->CalcAddrSrchDataSize(exportPanel_.get()));
  pump();
  EXPECT_EQ(exportPanel_->sizeStates(1), (std::vector<long long>{convoya::kSizeCalculating, 0}));
}

// Waits (up to 10 s, longer under the brakes) until `done`, without serving events.
bool waitFor(const std::function<bool()>& done) { return testsupport::pollUntil(done, std::chrono::seconds(10)); }

TEST_F(Manager, ACancelledSizeShowsNotCalculatedAndAbortsTheRun) {
  openDisc();
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  // No run: a cancel returns at once and reports the interruption, which ends the run: no step
  // after it runs.
  manager_->CancelExport();
  EXPECT_EQ(worker_->progress.back(), std::make_pair(int(convoya::kStateIdle), 101u));
  EXPECT_TRUE(runInterrupted());
  searchtest::reserveFacility(*manager_, sj("ガソリン"), sj("甲"));
  std::atomic<bool> inRun{false};
  worker_->duringWork = [&] {
    inRun = true;
    waitFor([&] { return worker_->state == kWorkerCancelRequested; });
  };
  pump();
  exportPanel_->messages.clear();
  SrchDataExportException error{};
  std::thread run([&] { error = abortOf([&] { manager_->CalcInstSrchDataSize(exportPanel_.get()); }); });
  ASSERT_TRUE(waitFor([&] { return inRun.load(); }));
  manager_->CancelExport();
  run.join();
  pump();
  EXPECT_EQ(error.code, kProcessAbort);
  EXPECT_STREQ(error.where, "ProcessAbort");
  EXPECT_EQ(exportPanel_->sizeStates(2),
            (std::vector<long long>{convoya::kSizeCalculating, convoya::kSizeNotCalculated}));
  EXPECT_EQ(worker_->state, kWorkerIdle);
}

// The worker may be waiting for the user-interface thread (a message box of the main window) when
// the user cancels there, and may not get to another checkpoint: the cancel must still end.
class CancelWhile : public Manager, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelWhile, TheWorkerWaitsForTheUserInterfaceOrPassedItsLastCheckpoint) {
  const bool sendsToTheWindow = GetParam();
  openDisc();
  createPanel();
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  manager_->ReserveAddrExport(sj("東京都"), sj("千代田区"));
  std::atomic<bool> inRun{false};
  worker_->honourCancel = false;
  worker_->duringWork = [&] {
    inRun = true;
    if (sendsToTheWindow) {
      platform::ui::sendMessage(main_.get(), kAskTheUser);
    } else {
      waitFor([&] { return worker_->state == kWorkerCancelRequested; });
    }
  };
  std::thread run([&] { manager_->ExportAddrSrchData('S', exportPanel_.get()); });
  ASSERT_TRUE(waitFor([&] { return inRun.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A cancel that is never acknowledged fails the test instead of hanging it.
  std::atomic<bool> cancelled{false}, rescued{false};
  std::thread watchdog([&] {
    if (waitFor([&] { return cancelled.load(); })) return;
    rescued = true;
    if (platform::Event* event = worker_->cancelEvent.load()) event->set();
  });
  manager_->CancelExport();
  cancelled = true;
  watchdog.join();
  pump();
  run.join();
  EXPECT_FALSE(rescued) << "the cancel waited for ever";
  EXPECT_EQ(main_->count(kAskTheUser), sendsToTheWindow ? 1 : 0);
  EXPECT_EQ(worker_->progress.back(), std::make_pair(int(convoya::kStateIdle), 101u));
}

INSTANTIATE_TEST_SUITE_P(Steps, CancelWhile, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SendingToTheWindow" : "PastTheLastCheckpoint");
});

TEST_F(Manager, AnExportWritesTheReservationsAndReadsTheCardAgain) {
  openDisc();
  createPanel();
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  manager_->ReserveAddrExport(sj("東京都"), sj("千代田区"));
  manager_->ReserveAddrExport(sj("東京都"), sj("青ヶ島村"));
  EXPECT_TRUE(manager_->IsAddrChanged());
  std::thread run([&] { EXPECT_TRUE(manager_->ExportAddrSrchData('E', exportPanel_.get())); });
  run.join();
  pump();
  EXPECT_EQ(manager_->GetDriveLetter(), 'E');
  EXPECT_FALSE(manager_->HasAddrSrchDataToExport());
  EXPECT_FALSE(manager_->IsAddrChanged());
  ASSERT_EQ(manager_->addrCardFiles().size(), 2u);
  EXPECT_EQ(u8(manager_->addrCardFiles()[0].city), "青ヶ島村") << "written last first";
  EXPECT_EQ(rowImages(addressPage().cardList()), (std::vector<int>{0, 0}));
  // Nothing reserved: the export does not run.
  EXPECT_FALSE(manager_->ExportAddrSrchData('E', exportPanel_.get()));
  EXPECT_EQ(worker_->works, 1);
}

struct WorkFailure {
  const char* name;
  std::int32_t code;
  platform::ui::UINT message;  // what the main window gets (0: nothing)
  bool cancelled = false;      // the user cancelled the step
};

class FailedExport : public Manager, public ::testing::WithParamInterface<WorkFailure> {};

TEST_P(FailedExport, KeepsTheReservationsTellsTheMainWindowAndAborts) {
  const WorkFailure& failure = GetParam();
  openDisc();
  createPanel();
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  manager_->ReserveAddrExport(sj("東京都"), sj("千代田区"));
  worker_->throwCode = failure.code;
  if (failure.cancelled) worker_->duringWork = [&] { worker_->state = kWorkerCancelRequested; };
  SrchDataExportException error{};
  std::thread run([&] { error = abortOf([&] { manager_->ExportAddrSrchData('S', exportPanel_.get()); }); });
  ASSERT_TRUE(testsupport::waitFor([&] { return error.code != 0; }, 10s));
  run.join();
  pump();
  EXPECT_EQ(error.code, kProcessAbort);
  EXPECT_TRUE(manager_->HasAddrSrchDataToExport());
  EXPECT_EQ(worker_->state, kWorkerIdle);
  // Told before the step threw: the run ends at it as interrupted, not as failed.
  EXPECT_EQ(runInterrupted(), failure.cancelled);
  for (platform::ui::UINT m :
       {convoya::UM_CARD_WRITE_PROTECTED, convoya::UM_CARD_WRITE_FAILED, convoya::UM_CARD_REMOVED})
    EXPECT_EQ(main_->count(m), m == failure.message ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, FailedExport,
                         ::testing::Values(WorkFailure{"WriteProtected", 1019,
                                                       convoya::UM_CARD_WRITE_PROTECTED},
                                           WorkFailure{"WriteFailed", 1021, convoya::UM_CARD_WRITE_FAILED},
                                           WorkFailure{"CardGone", 1022, convoya::UM_CARD_REMOVED},
                                           WorkFailure{"DiscReadFailed", 1015, convoya::UM_CARD_WRITE_FAILED},
                                           WorkFailure{"Cancelled", 1020, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The step failed, and the user's cancel comes only after that (the dialog had not shown the
// failure yet): the run stays failed, and the dialog is not told it was interrupted.
TEST_F(Manager, ACancelAfterAStepFailedLeavesTheRunFailed) {
  openDisc();
  createPanel();
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  ASSERT_TRUE(manager_->ReserveAddrExport(sj("東京都"), sj("千代田区")));
  for (const bool size : {true, false}) {
    SCOPED_TRACE(size ? "size" : "export");
    if (size) {
      worker_->duringWork = [] { throw TerravaSrchException(1015, "ReadOazaCell"); };
      abortOnAThread([&] { manager_->CalcAddrSrchDataSize(exportPanel_.get()); });
    } else {
      worker_->duringWork = {};
      worker_->throwCode = 1021;
      abortOnAThread([&] { manager_->ExportAddrSrchData('S', exportPanel_.get()); });
    }
    worker_->progress.clear();
    manager_->CancelExport();
    EXPECT_TRUE(worker_->progress.empty());
    EXPECT_FALSE(runInterrupted());
  }
}

TEST_F(Manager, ADeleteRemovesTheMarkedFilesAndClearsThePendingFlag) {
  openDisc();
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01", 1000));
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", "OTHER", "04/01/01", 2000));
  worker_->cardInst.push_back(cardCategory("ガソリン", "甲"));
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  EXPECT_FALSE(manager_->DeleteAddrSrchData('S', exportPanel_.get())) << "nothing marked";
  manager_->MarkAddrCardFile(sj("大阪府"), sj("北区"), kCardToBeDeleted);
  manager_->MarkInstCardDelete(sj("ガソリン"), sj("甲"));
  EXPECT_TRUE(manager_->HasSrchDataToDelete());
  EXPECT_TRUE(manager_->DeleteAddrSrchData('S', exportPanel_.get()));
  EXPECT_FALSE(manager_->DeleteInstSrchData('S', exportPanel_.get())) << "runs, and says FALSE";
  EXPECT_EQ(worker_->works, 2);
  ASSERT_EQ(manager_->addrCardFiles().size(), 1u);
  EXPECT_EQ(u8(manager_->addrCardFiles()[0].city), "千代田区");
  EXPECT_TRUE(manager_->instCardFiles().empty());
  EXPECT_FALSE(manager_->HasSrchDataToDelete());
}

// Deletions are pending exactly while a card file is marked to go: a mark that finds no file sets
// nothing, and taking the last mark back (a deletion, or the replacement a reservation made) ends
// it, so that no size or delete step runs with nothing to do.
TEST_F(Manager, DeletionsArePendingOnlyWhileAFileIsMarked) {
  openDisc("SAMPLE MAP", "05/01/01");
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01"));
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", "SAMPLE MAP", "04/04/01"));
  worker_->cardInst.push_back(cardCategory("ガソリン", "甲"));
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);

  EXPECT_FALSE(manager_->MarkAddrCardFile(sj("東京都"), sj("青ヶ島村"), kCardToBeDeleted));
  EXPECT_FALSE(manager_->MarkInstCardDelete(sj("ガソリン"), sj("乙")));
  EXPECT_FALSE(manager_->HasAddrSrchDataWork());
  EXPECT_FALSE(manager_->HasInstSrchDataWork());

  ASSERT_TRUE(manager_->MarkAddrCardFile(sj("大阪府"), sj("北区"), kCardToBeDeleted));
  ASSERT_TRUE(manager_->MarkInstCardDelete(sj("ガソリン"), sj("甲")));
  ASSERT_TRUE(manager_->CancelAddrReservation(sj("大阪府"), sj("北区")));
  ASSERT_TRUE(manager_->CancelInstReservation(sj("ガソリン"), sj("甲")));
  EXPECT_FALSE(manager_->HasAddrSrchDataToDelete());
  EXPECT_FALSE(manager_->HasInstSrchDataToDelete());

  ASSERT_TRUE(manager_->ReserveAddrExport(sj("東京都"), sj("千代田区")));  // replaces the older file
  ASSERT_TRUE(searchtest::reserveFacility(*manager_, sj("ガソリン"), sj("甲")));      // merges the card file
  EXPECT_TRUE(manager_->HasAddrSrchDataToDelete());
  EXPECT_TRUE(manager_->HasInstSrchDataToDelete());
  ASSERT_TRUE(manager_->CancelAddrReservation(sj("東京都"), sj("千代田区")));
  ASSERT_TRUE(manager_->CancelInstReservation(sj("ガソリン"), sj("甲")));
  EXPECT_FALSE(manager_->HasAddrSrchDataWork());
  EXPECT_FALSE(manager_->HasInstSrchDataWork());
}

// A card read again while reservations replace or merge files of the card before (the card back
// after files were changed on it elsewhere, or after a step): the marks go to the files of the
// reserved city or category wherever they lie, never to a file of another that bears the same name.
TEST_F(Manager, ACardReadAgainIsMarkedByCityAndCategoryNotByPath) {
  openDisc("SAMPLE MAP", "05/01/01");
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", "SAMPLE MAP", "04/04/01", 30000));
  worker_->cardInst.push_back(cardCategory("ガソリン", "甲", 30000));
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  ASSERT_TRUE(manager_->ReserveAddrExport(sj("東京都"), sj("千代田区")));
  ASSERT_TRUE(searchtest::reserveFacility(*manager_, sj("ガソリン"), sj("甲")));
  const AddrSrchFileInfo& city = manager_->addrReservations()[0];
  const InstSrchFileInfo& category = manager_->instReservations()[0];

  // The card again, its files of those names now holding 港区 and 乙.
  worker_->cardAddr = {cardCity("東京都", "港区", "SAMPLE MAP", "04/04/01", 30000)};
  worker_->cardInst = {cardCategory("ガソリン", "乙", 30000)};
  manager_->OnCardInserted('S');
  searchtest::cardReadsDone();
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kOnCard);
  EXPECT_EQ(manager_->instCardFiles()[0].state, kOnCard);
  EXPECT_EQ(city.state, kNewReservation);
  EXPECT_EQ(city.replacePath, "");
  EXPECT_EQ(category.state, kNewReservation);
  EXPECT_EQ(category.mergePath, "");
  EXPECT_FALSE(manager_->HasSrchDataToDelete());

  // The reserved city and category under other names: they are the files replaced and merged.
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", "SAMPLE MAP", "04/04/01", 40000));
  worker_->cardInst.push_back(cardCategory("ガソリン", "甲", 40000));
  manager_->OnCardInserted('S');
  searchtest::cardReadsDone();
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kOnCard);
  EXPECT_EQ(manager_->addrCardFiles()[1].state, kCardToBeReplaced);
  EXPECT_EQ(manager_->instCardFiles()[0].state, kOnCard);
  EXPECT_EQ(manager_->instCardFiles()[1].state, kCardToBeMerged);
  EXPECT_EQ(city.state, kReservationReplaces);
  EXPECT_EQ(city.replacePath, manager_->addrCardFiles()[1].path);
  EXPECT_EQ(category.state, kReservationMerges);
  EXPECT_EQ(category.mergePath, manager_->instCardFiles()[1].path);
  EXPECT_TRUE(manager_->HasAddrSrchDataToDelete());
  EXPECT_TRUE(manager_->HasInstSrchDataToDelete());
}

// Two files of one category on the card: the reservation merges the very file it marks, so that
// no file is marked to go whose data the new file never took.
TEST_F(Manager, AMergeTakesTheFileItMarks) {
  openDisc();
  worker_->cardInst = {cardCategory("ガソリン", "甲", 30000), cardCategory("ガソリン", "甲", 40000)};
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  ASSERT_TRUE(searchtest::reserveFacility(*manager_, sj("ガソリン"), sj("甲")));
  const std::string& merged = manager_->instReservations()[0].mergePath;
  for (const InstSrchFileInfo& file : manager_->instCardFiles())
    EXPECT_EQ(file.state == kCardToBeMerged, file.path == merged) << file.path;
}

TEST_F(Manager, FollowsTheCardOutAndIn) {
  openDisc();
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01"));
  openPanel();
  reserve(addressPage(), {"千代田区"});
  // The card goes during a write: the write fails and says so; the reservation outlives the
  // removal, so that the write can be repeated when the card is back.
  worker_->throwCode = 1022;
  abortOnAThread([&] { manager_->ExportAddrSrchData('S', exportPanel_.get()); });
  EXPECT_EQ(main_->count(convoya::UM_CARD_REMOVED), 1);
  EXPECT_EQ(main_->count(convoya::UM_CARD_WRITE_FAILED), 0);
  worker_->throwCode = 0;
  exportPanel_->messages.clear();
  manager_->OnCardRemoved('S');
  pump();
  EXPECT_EQ(exportPanel_->sizeStates(1), (std::vector<long long>{convoya::kSizeNotCalculated}));
  EXPECT_EQ(exportPanel_->sizeStates(2), (std::vector<long long>{convoya::kSizeNothingPending}));
  EXPECT_TRUE(manager_->HasAddrSrchDataToExport());
  EXPECT_TRUE(manager_->addrCardFiles().empty());
  EXPECT_FALSE(addressPage().cardList()->isEnabled());
  // Back in: the card is read and shown, and the reservation stands.
  manager_->OnCardInserted('S');
  searchtest::cardReadsDone();
  pump();
  EXPECT_TRUE(addressPage().cardList()->isEnabled());
  const std::vector<std::string> rows = rowTexts(addressPage().cardList());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "大阪府北区"), rows.end());
  EXPECT_TRUE(manager_->HasAddrSrchDataToExport());
  // Another card: the reservations go.
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  EXPECT_FALSE(manager_->HasAddrSrchDataWork());
}

// Files marked for deletion, and the card pulled out during the write that was to delete them: the
// user is told to put the same card back and write again, and back in, the card's files are marked
// as they were, the panes still to be sized, and the next write deletes them.
TEST_F(Manager, DeletionMarksOutliveTheCardTakenOutAndPutBack) {
  openDisc();
  worker_->cardAddr = {cardCity("大阪府", "北区", "OTHER", "04/01/01", 1000),
                       cardCity("東京都", "千代田区", "OTHER", "04/01/01", 2000)};
  worker_->cardInst = {cardCategory("ガソリン", "甲")};
  openPanel();
  reserve(addressPage(), {"青ヶ島村"});
  selectCardRows(addressPage(), {"大阪府北区"});
  QTest::mouseClick(addressPage().deleteButton(), Qt::LeftButton);
  selectCardRows(facilityPage(), {"甲"});
  QTest::mouseClick(facilityPage().deleteButton(), Qt::LeftButton);
  pump();
  ASSERT_TRUE(manager_->HasAddrSrchDataToDelete());
  ASSERT_TRUE(manager_->HasInstSrchDataToDelete());

  worker_->throwCode = 1022;
  worker_->duringWork = [&] { worker_->cardOut = true; };
  abortOnAThread([&] { manager_->DeleteAddrSrchData('S', exportPanel_.get()); });
  ASSERT_EQ(main_->count(convoya::UM_CARD_REMOVED), 1);
  worker_->throwCode = 0;
  worker_->duringWork = {};
  exportPanel_->messages.clear();
  manager_->OnCardRemoved('S');
  pump();
  EXPECT_EQ(exportPanel_->sizeStates(1), (std::vector<long long>{convoya::kSizeNotCalculated}));
  EXPECT_EQ(exportPanel_->sizeStates(2), (std::vector<long long>{convoya::kSizeNotCalculated}));
  EXPECT_TRUE(manager_->HasAddrSrchDataToDelete());
  EXPECT_TRUE(manager_->HasInstSrchDataToDelete());

  worker_->cardOut = false;
  exportPanel_->messages.clear();
  manager_->OnCardInserted('S');
  searchtest::cardReadsDone();
  pump();
  EXPECT_EQ(exportPanel_->sizeStates(1), (std::vector<long long>{convoya::kSizeNotCalculated}));
  EXPECT_EQ(exportPanel_->sizeStates(2), (std::vector<long long>{convoya::kSizeNotCalculated}));
  ASSERT_EQ(manager_->addrCardFiles().size(), 2u);
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kCardToBeDeleted);
  EXPECT_EQ(manager_->addrCardFiles()[1].state, kOnCard);
  ASSERT_EQ(manager_->instCardFiles().size(), 1u);
  EXPECT_EQ(manager_->instCardFiles()[0].state, kCardToBeDeleted);
  EXPECT_EQ(rowImages(facilityPage().cardList()), (std::vector<int>{2}));
  EXPECT_TRUE(manager_->HasAddrSrchDataToExport());

  EXPECT_TRUE(manager_->DeleteAddrSrchData('S', exportPanel_.get()));
  manager_->DeleteInstSrchData('S', exportPanel_.get());
  ASSERT_EQ(worker_->cardAddr.size(), 1u);
  EXPECT_EQ(u8(worker_->cardAddr[0].city), "千代田区");
  EXPECT_TRUE(worker_->cardInst.empty());
  EXPECT_FALSE(manager_->HasSrchDataToDelete());
}

// A mark is the user's word on one file of one card: the same card back with that file changed
// meanwhile has it unmarked, and another card put in has none of the marks, even where it holds
// the same files.
TEST_F(Manager, DeletionMarksGoWithTheirFilesAndWithAnotherCard) {
  openDisc();
  worker_->cardAddr = {cardCity("大阪府", "北区", "OTHER", "04/01/01", 1000)};
  worker_->cardInst = {cardCategory("ガソリン", "甲")};
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  ASSERT_TRUE(manager_->MarkAddrCardFile(sj("大阪府"), sj("北区"), kCardToBeDeleted));
  ASSERT_TRUE(manager_->MarkInstCardDelete(sj("ガソリン"), sj("甲")));

  manager_->OnCardRemoved('S');
  worker_->cardAddr[0].size = 1500;  // written again elsewhere
  manager_->OnCardInserted('S');
  searchtest::cardReadsDone();
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kOnCard);
  EXPECT_FALSE(manager_->HasAddrSrchDataToDelete());
  EXPECT_EQ(manager_->instCardFiles()[0].state, kCardToBeDeleted);

  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  EXPECT_EQ(manager_->instCardFiles()[0].state, kOnCard);
  manager_->OnCardRemoved('S');
  manager_->OnCardInserted('S');
  searchtest::cardReadsDone();
  EXPECT_EQ(manager_->instCardFiles()[0].state, kOnCard);
  EXPECT_FALSE(manager_->HasSrchDataToDelete());
}

}  // namespace
}  // namespace exporttest
