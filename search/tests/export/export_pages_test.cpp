// The export selection pages with real widgets: the disc side filled from the disc's indexes, the
// card side from the manager's lists, and the commands that reserve, mark and take back.

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "convoya/export_messages.h"
#include "export/export_strings.h"
#include "export_fixture.h"
#include "tests/export/card_reads.h"
#include "testing/support/event_wait.h"

namespace exporttest {
namespace {

using namespace std::chrono_literals;

using Pages = ExportTest;

// Waits (up to 10 s, longer under the brakes) until `done`, without serving events.
bool waitFor(const std::function<bool()>& done) { return testsupport::pollUntil(done, std::chrono::seconds(10)); }

std::vector<std::string> headers(QTreeWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->columnCount(); ++i) out.push_back(list->headerItem()->text(i).toStdString());
  return out;
}

TEST_F(Pages, ShowTheLibrarysJapaneseTexts) {
  openPanel();
  ExportPage& a = addressPage();
  ExportPage& f = facilityPage();
  EXPECT_EQ(a.frame()->title().toStdString(), "住所検索データ");
  EXPECT_EQ(f.frame()->title().toStdString(), "施設検索データ");
  EXPECT_EQ(headers(a.discList()), (std::vector<std::string>{"住所候補"}));
  EXPECT_EQ(headers(f.discList()), (std::vector<std::string>{"施設による検索"}));
  EXPECT_EQ(headers(a.cardList()), (std::vector<std::string>{"データ名", "サイズ", "切り出し地図名"}));
  EXPECT_EQ(headers(f.cardList()), (std::vector<std::string>{"データ名", "サイズ"}));
  for (ExportPage* page : {&a, &f}) {
    EXPECT_EQ(page->selectAllButton()->text().toStdString(), "すべて選択");
    EXPECT_EQ(page->reserveButton()->text().toStdString(), "予約");
    EXPECT_EQ(page->deleteButton()->text().toStdString(), "削除予約");
    EXPECT_EQ(page->takeBackButton()->text().toStdString(), "予約取り消し");
    EXPECT_EQ(page->noDataText()->text().toStdString(), "この地図ディスクには、検索データがありません。");
  }
  EXPECT_EQ(panel()->resetButton()->text().toStdString(), "最初に戻す");
  // The page's picture is its own colour with the controls on it.
  const QImage picture = a.grab().toImage();
  EXPECT_EQ(picture.pixelColor(1, 1), QColor(236, 233, 216));
}

// The order of events, whatever the machine's load: the disc's notice lists the prefectures and
// arms the page's half-second timer, and only that timer lists the cities.
TEST_F(Pages, FillThePrefecturesAtOnceAndTheCitiesHalfASecondLater) {
  openDisc();
  createPanel();
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  // The manager's notices handled, and no timer served.
  QCoreApplication::sendPostedEvents();
  ExportPage& a = addressPage();
  ASSERT_EQ(a.combo()->count(), 2);
  EXPECT_EQ(a.combo()->itemText(0).toStdString(), "東京都");
  EXPECT_EQ(a.combo()->itemText(1).toStdString(), "大阪府");
  EXPECT_EQ(a.discList()->topLevelItemCount(), 0);
  EXPECT_TRUE(a.cityListTimer().isActive());
  EXPECT_TRUE(a.cityListTimer().isSingleShot());
  EXPECT_EQ(a.cityListTimer().interval(), 500);
  ASSERT_TRUE(testsupport::waitFor([&] { return !a.cityListTimer().isActive(); }, 10s));
  EXPECT_EQ(rowTexts(a.discList()), (std::vector<std::string>{"千代田区", "中央区(東京)", "青ヶ島村"}));
  // Another prefecture lists its cities at once.
  a.combo()->setCurrentIndex(1);
  EXPECT_EQ(rowTexts(a.discList()), (std::vector<std::string>{"北区"}));
  // The facility page lists the names and the first name's categories.
  ExportPage& f = facilityPage();
  ASSERT_GE(f.combo()->count(), 1);
  EXPECT_EQ(f.combo()->itemText(0).toStdString(), "ガソリン");
  EXPECT_EQ(rowTexts(f.discList()), (std::vector<std::string>{"甲", "乙", "丙"}));
}

TEST_F(Pages, ADiscWithoutIndexesShowsTheNoDataText) {
  openDisc();
  set.Reset();  // as the engine leaves it for a disc without search indexes
  createPanel();
  manager_->OpenVolume(handle_, handle_);
  pump(ExportPage::kCityListDelayMs + 100);
  for (ExportPage* page : {&addressPage(), &facilityPage()}) {
    EXPECT_TRUE(page->noDataText()->isVisibleTo(panel()));
    EXPECT_FALSE(page->discList()->isVisibleTo(panel()));
    EXPECT_FALSE(page->combo()->isEnabled());
  }
  // So does a disc opened without its information source.
  manager_->CloseVolume(handle_, handle_);
  set.ReadIndexes(handle_, handle_);
  manager_->OpenVolume(handle_, -1);
  pump();
  EXPECT_TRUE(addressPage().noDataText()->isVisibleTo(panel()));
}

TEST_F(Pages, ReservingCitiesAddsOneRowEachAndAsksForANewSize) {
  openPanel();
  ExportPage& a = addressPage();
  exportPanel_->messages.clear();
  reserve(a, {"千代田区", "青ヶ島村"});
  EXPECT_EQ(rowTexts(a.cardList()), (std::vector<std::string>{"東京都千代田区", "東京都青ヶ島村"}));
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{1, 1}));
  EXPECT_EQ(rowTexts(a.cardList(), 1), (std::vector<std::string>{"未計算", "未計算"}));
  EXPECT_EQ(rowTexts(a.cardList(), 2), (std::vector<std::string>{"SAMPLE MAP", "SAMPLE MAP"}));
  EXPECT_EQ(exportPanel_->sizeStates(1), (std::vector<long long>{convoya::kSizeNotCalculated}));
  EXPECT_TRUE(manager_->HasAddrSrchDataToExport());
  // The same city again: no row, no size notice.
  exportPanel_->messages.clear();
  reserve(a, {"千代田区"});
  EXPECT_EQ(a.cardList()->topLevelItemCount(), 2);
  EXPECT_TRUE(exportPanel_->sizeStates(1).empty());
  // A double-click reserves the row under it.
  QTreeWidgetItem* row = a.discList()->topLevelItem(1);
  emit a.discList()->itemDoubleClicked(row, 0);
  EXPECT_EQ(a.cardList()->topLevelItemCount(), 3);
}

TEST_F(Pages, WithoutACardReservingSaysSoAndChangesNothing) {
  openPanel();
  manager_->OnCardRemoved('S');
  pump();
  EXPECT_FALSE(addressPage().cardList()->isEnabled());
  reserve(addressPage(), {"千代田区"});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.toStdString(), "指定したドライブに記録可能なCardelがありません。");
  EXPECT_FALSE(manager_->HasAddrSrchDataToExport());
}

TEST_F(Pages, AReplacingReservationHidesItsCardFileUntilTakenBack) {
  openDisc("SAMPLE MAP", "05/01/01");
  worker_->cardAddr.push_back(cardCity("東京都", "千代田区", "SAMPLE MAP", "04/04/01"));
  openPanel();
  ExportPage& a = addressPage();
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{0}));
  reserve(a, {"千代田区"});  // a newer edition of the same disc
  EXPECT_EQ(rowTexts(a.cardList()), (std::vector<std::string>{"東京都千代田区"}));
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{1}));
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kCardToBeReplaced);
  selectCardRows(a, {"東京都千代田区"});
  QTest::mouseClick(a.takeBackButton(), Qt::LeftButton);
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{0}));
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kOnCard);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Pages, DeletionMarksAndTakeBacksTellWhatDidNotApply) {
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01"));
  openPanel();
  ExportPage& a = addressPage();
  reserve(a, {"千代田区"});
  // Reserving a reservation for deletion does not apply; the card file is marked.
  selectCardRows(a, {"東京都千代田区", "大阪府北区"});
  QTest::mouseClick(a.deleteButton(), Qt::LeftButton);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.toStdString(),
            "削除予約は、既にCardel内に保存されている\nデータにのみ指定できます。");
  EXPECT_EQ(boxes_[0].caption.toStdString(), "選択項目の確認");
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{1, 2}));
  EXPECT_TRUE(manager_->HasAddrSrchDataToDelete());
  // Taking back both: the deletion mark and the reservation go, no message.
  selectCardRows(a, {"東京都千代田区", "大阪府北区"});
  QTest::mouseClick(a.takeBackButton(), Qt::LeftButton);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{0}));
  // Taking back a plain card file does not apply.
  selectCardRows(a, {"大阪府北区"});
  QTest::mouseClick(a.takeBackButton(), Qt::LeftButton);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text.toStdString(),
            "予約取り消しは、切り出し予約、または、削除予約した項目にのみ\n指定できます。");
}

TEST_F(Pages, TheDeleteKeyMarksCardFilesAndTakesReservationsBackInOneStep) {
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01"));
  openPanel();
  ExportPage& a = addressPage();
  reserve(a, {"千代田区", "中央区(東京)"});
  selectCardRows(a, {"東京都千代田区", "大阪府北区"});
  // The Delete key is a shortcut of the list, which works only in the active window.
  QWidget* window = a.cardList()->window();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::underTheBrakes(5000)));
  a.cardList()->setFocus();
  QTest::keyClick(a.cardList(), Qt::Key_Delete);
  pump();
  EXPECT_EQ(rowTexts(a.cardList()), (std::vector<std::string>{"東京都中央区(東京)", "大阪府北区"}));
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{1, 2}));
  EXPECT_TRUE(boxes_.empty());
  // Ctrl+A selects every row of the focused list.
  QTest::keyClick(a.cardList(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(a.cardList()->selectedItems().size(), 2);
}

TEST_F(Pages, SortingBySizeTwiceReversesAndARefreshKeepsTheLastSort) {
  worker_->cardAddr.push_back(cardCity("東京都", "b", "T", "04/01/01", 70000));
  worker_->cardAddr.push_back(cardCity("東京都", "A", "T", "04/01/01", 10000));
  worker_->cardAddr.push_back(cardCity("東京都", "c", "T", "04/01/01", 40000));
  openPanel();
  QTreeWidget* list = addressPage().cardList();
  addressPage().sortCardSide(1);
  EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"東京都A", "東京都c", "東京都b"}));
  addressPage().sortCardSide(1);
  EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"東京都b", "東京都c", "東京都A"}));
  addressPage().refreshCardSide();
  EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"東京都b", "東京都c", "東京都A"}));
  // By name, without regard to case.
  addressPage().sortCardSide(0);
  EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"東京都A", "東京都b", "東京都c"}));
  // Sizes are shown rounded up to the card's clusters.
  EXPECT_EQ(rowTexts(list, 1), (std::vector<std::string>{"16 KB", "80 KB", "48 KB"}));
}

TEST_F(Pages, FacilityCategoriesAreReservedAndMergeAnOutdatedCardFile) {
  worker_->cardInst.push_back(cardCategory("ガソリン", "乙"));
  openPanel();
  ExportPage& f = facilityPage();
  worker_->outdated = false;
  reserve(f, {"乙"});
  EXPECT_FALSE(manager_->HasInstSrchDataToExport()) << "the card has this category's data already";
  worker_->outdated = true;
  reserve(f, {"甲", "乙"});
  EXPECT_EQ(rowTexts(f.cardList()), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(rowImages(f.cardList()), (std::vector<int>{1, 1}));
  ASSERT_EQ(manager_->instReservations().size(), 2u);
  EXPECT_EQ(manager_->instReservations()[1].state, kReservationMerges);
  EXPECT_EQ(manager_->instReservations()[1].mergePath, worker_->cardInst[0].path);
  EXPECT_EQ(manager_->instCardFiles()[0].state, kCardToBeMerged);
}

// Reserving a category the card already holds compares it with the disc, whose label is read:
// with the disc taken out that fails, and the page says so rather than letting the failure leave
// its button handler.
TEST_F(Pages, AFacilityReservationTheDiscCannotAnswerIsReportedAndNotMade) {
  worker_->cardInst.push_back(cardCategory("ガソリン", "乙"));
  openPanel();
  ExportPage& f = facilityPage();
  worker_->outdatedThrows = 1016;
  reserve(f, {"乙"});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.toStdString(), "検索に失敗しました");
  EXPECT_FALSE(manager_->HasInstSrchDataWork());
  EXPECT_EQ(manager_->instCardFiles()[0].state, kOnCard);
  EXPECT_EQ(rowImages(f.cardList()), (std::vector<int>{0}));
}

// The card-side rows show what they were filled with, whatever happens to the manager's lists
// before the page hears of it: the card read again (in another order) between a refresh and a
// command marks the file the user chose.
TEST_F(Pages, RowsActOnWhatTheyShowAfterTheCardWasReadAgain) {
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01", 1000));
  worker_->cardAddr.push_back(cardCity("東京都", "港区", "OTHER", "04/01/01", 2000));
  openPanel();
  ExportPage& a = addressPage();
  std::swap(worker_->cardAddr[0], worker_->cardAddr[1]);
  manager_->ReloadAddrCardList();
  selectCardRows(a, {"大阪府北区"});
  QTest::mouseClick(a.deleteButton(), Qt::LeftButton);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(u8(manager_->addrCardFiles()[1].city), "北区");
  EXPECT_EQ(manager_->addrCardFiles()[1].state, kCardToBeDeleted);
  EXPECT_EQ(manager_->addrCardFiles()[0].state, kOnCard);
}

// While a step works on a kind's lists, a refresh of that kind's page waits for the step's end
// instead of reading lists that are changing under it.
TEST_F(Pages, ARefreshDuringAnExportWaitsForItsEnd) {
  openPanel();
  ExportPage& a = addressPage();
  reserve(a, {"千代田区", "中央区(東京)"});
  std::atomic<bool> inRun{false}, go{false};
  worker_->duringWork = [&] {
    // As the worker does: the written reservation leaves the list.
    manager_->addrReservations().pop_back();
    inRun = true;
    waitFor([&] { return go.load(); });
  };
  std::thread run([&] { manager_->ExportAddrSrchData('S', exportPanel_.get()); });
  ASSERT_TRUE(waitFor([&] { return inRun.load(); }));
  platform::ui::postMessage(&a, UM_SRCH_ADDR_CARD);
  pump();
  EXPECT_EQ(a.cardList()->topLevelItemCount(), 2);
  go = true;
  run.join();
  pump();
  EXPECT_EQ(rowTexts(a.cardList()), (std::vector<std::string>{"東京都千代田区"}));
  EXPECT_EQ(rowImages(a.cardList()), (std::vector<int>{0}));
}

TEST_F(Pages, TheManagersMessagesRefreshThePages) {
  openPanel();
  ExportPage& a = addressPage();
  reserve(a, {"千代田区"});
  // A size known for the reservation reaches its row.
  manager_->addrReservations()[0].size = 20000;
  manager_->PostRowSized(0, 0);
  pump();
  EXPECT_EQ(rowTexts(a.cardList(), 1), (std::vector<std::string>{"32 KB"}));
  // Closing the map empties the disc side and the reservations.
  manager_->CloseVolume(handle_, handle_);
  pump();
  EXPECT_EQ(a.combo()->count(), 0);
  EXPECT_TRUE(a.noDataText()->isVisibleTo(panel()));
  EXPECT_EQ(a.cardList()->topLevelItemCount(), 0);
  // The panel's reset button reads the card again.
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01"));
  QTest::mouseClick(panel()->resetButton(), Qt::LeftButton);
  searchtest::cardReadsDone();
  pump();
  EXPECT_EQ(rowTexts(a.cardList()), (std::vector<std::string>{"大阪府北区"}));
}

}  // namespace
}  // namespace exporttest

namespace exporttest {
namespace {

TEST_F(Pages, TheLastChosenPrefectureAndFacilityNameComeBack) {
  openPanel();
  addressPage().combo()->setCurrentIndex(1);
  facilityPage().combo()->setCurrentIndex(facilityPage().combo()->count() - 1);
  const std::string name = facilityPage().combo()->currentText().toStdString();
  manager_->DestroyExportPanel();
  // Another manager (the next run of the program) reads them from the settings.
  manager_ = std::make_unique<SearchDataExportImpl>();
  manager_->setIndexes(&set);
  manager_->OpenVolume(handle_, handle_);
  createPanel();
  pump();
  EXPECT_EQ(addressPage().combo()->currentText().toStdString(), "大阪府");
  EXPECT_EQ(facilityPage().combo()->currentText().toStdString(), name);
}

// The map closes while a page's message is up (the map disc taken out meanwhile): the pages hear
// nothing more at once, and the page whose handler waits for the message is still there when the
// message returns to it; the panel is freed once it has.
TEST_F(Pages, AMapClosedUnderAPagesMessageLeavesThePageUntilTheMessageReturns) {
  worker_->cardAddr.push_back(cardCity("大阪府", "北区", "OTHER", "04/01/01"));
  openPanel();
  ExportPage& a = addressPage();
  const QPointer<QWidget> panelLeft(panel());
  bool closedUnderTheMessage = false;
  platform::ui::ScopedMessageBoxHandler closeTheMap([&](const platform::ui::MessageBoxRequest&) {
    manager_->DestroyExportPanel();
    closedUnderTheMessage = manager_->GetExportPanel() == nullptr && manager_->addrPage() == nullptr &&
                            manager_->instPage() == nullptr;
    return platform::ui::IDOK;
  });
  // Taking back a plain card file does not apply, and says so.
  selectCardRows(a, {"大阪府北区"});
  QTest::mouseClick(a.takeBackButton(), Qt::LeftButton);
  EXPECT_TRUE(closedUnderTheMessage);
  // The main loop's next turn.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(panelLeft.isNull()) << "the closed map's panel is not freed";
}

}  // namespace
}  // namespace exporttest
