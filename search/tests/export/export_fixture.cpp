/*
 * Supplies the bodies behind the export tests: a worker whose card is two in-memory lists, a
 * recorder of window messages, and the fixture that joins both to a real manager. A test fills the
 * worker's lists and opens a disc, then drives the manager directly or clicks the panel's buttons.
 * The manager's steps call the worker, which consumes the owner's reservations and changes its
 * lists, and the manager lists the card again from them. Card reads finish off the window's thread
 * and notices are posted, so the helpers wait for the reads and pump events before a test looks at
 * results.
 */
#include "export_fixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "orlique/app_services.h"
#include "platform/registry.h"
#include "search/terrava_srch_exception.h"
#include "tests/export/card_reads.h"
#include "testing/support/event_wait.h"

namespace exporttest {

using namespace std::chrono_literals;

int Recorder::count(platform::ui::UINT message) const {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                        [&](const Message& m) { return m.message == message; }));
}

std::vector<long long> Recorder::sizeStates(int pane) const {
  std::vector<long long> out;
  // wParam names the pane and lParam carries either a state constant or a size in bytes, so a test
  // compares both kinds in one sequence.
  for (const auto& m : messages)
    if (m.message == convoya::UM_EXPORT_SIZE_STATE && static_cast<int>(m.wParam) == pane)
      out.push_back(m.lParam);
  return out;
}

QWidget* createPanelInAMapFrame(SearchDataExportImpl& manager, QWidget& mainWindow) {
  auto* frame = new QWidget;
  frame->setObjectName("MapFrame");
  new QVBoxLayout(frame);
  frame->resize(mainWindow.size());
  manager.CreateExportPanel(frame);
  frame->setParent(&mainWindow);
  // Qt hides a widget when its parent changes, so the frame has to be shown after it joins the
  // main window.
  frame->show();
  return frame;
}

// Returns false when the step should stop, after waking the thread that waits in the cancel.
// RequestCancel stores the event before the state, so a cancel seen here finds its event; a test
// that sets the state directly may leave it null.
bool FakeWorker::checkpoint() {
  if (!honourCancel || state != kWorkerCancelRequested) return true;
  if (platform::Event* event = cancelEvent.load()) event->set();
  return false;
}

bool FakeWorker::CalcAddrSize(std::uint32_t& size) {
  size = 0;
  if (duringWork) duringWork();
  auto& list = owner_->addrReservations();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!checkpoint()) return false;
    // A size of 0 means not yet calculated, and other sizes are kept. With 16384-byte clusters,
    // two reservations of 20000 bytes round up to 32768 each and total 65536.
    if (list[i].size == 0) list[i].size = sizePerFile;
    size += roundUpToCluster(list[i].size, owner_->GetClusterSize());
    owner_->PostRowSized(0, static_cast<int>(i));
  }
  // Catches a cancel that arrived during the last row, or when the list was empty.
  return checkpoint();
}

bool FakeWorker::CalcInstSize(std::uint32_t& size) {
  size = 0;
  if (duringWork) duringWork();
  auto& list = owner_->instReservations();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!checkpoint()) return false;
    if (list[i].size == 0) list[i].size = sizePerFile;
    size += roundUpToCluster(list[i].size, owner_->GetClusterSize());
    owner_->PostRowSized(1, static_cast<int>(i));
  }
  return checkpoint();
}

void FakeWorker::ExportAddrSrchData() {
  ++works;
  if (duringWork) duringWork();
  // Thrown before the list is touched, so a failed step leaves its reservations in place; it has
  // still been counted in works.
  if (throwCode) throw TerravaSrchException(static_cast<std::uint32_t>(throwCode), "ExportAddrSrchData");
  auto& list = owner_->addrReservations();
  while (!list.empty()) {
    // A cancel between files leaves the files already written on the card and the rest still
    // reserved.
    if (!checkpoint()) throw TerravaSrchException(1015, "ProcessAbort");
    AddrSrchFileInfo written = list.back();
    written.state = kOnCard;
    written.size = sizePerFile;
    written.path = "S:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\" + std::to_string(cardAddr.size() + 1);
    // The old file is found by city, not by path, so a rewritten city ends with a single record.
    std::erase_if(cardAddr, [&](const AddrSrchFileInfo& f) {
      return f.prefecture == written.prefecture && f.city == written.city;
    });
    cardAddr.push_back(written);
    list.pop_back();
  }
}

void FakeWorker::ExportInstSrchData() {
  ++works;
  if (duringWork) duringWork();
  if (throwCode) throw TerravaSrchException(static_cast<std::uint32_t>(throwCode), "ExportInstSrchData");
  auto& list = owner_->instReservations();
  while (!list.empty()) {
    InstSrchFileInfo written = list.back();
    written.state = kOnCard;
    written.size = sizePerFile;
    // A merge takes over the card file it names, so that record goes as the new one arrives. There
    // is no checkpoint here: once begun, the loop runs to its end.
    std::erase_if(cardInst, [&](const InstSrchFileInfo& f) { return f.path == written.mergePath; });
    written.mergePath.clear();
    cardInst.push_back(written);
    list.pop_back();
  }
}

void FakeWorker::DeleteAddrSrchData() {
  ++works;
  if (duringWork) duringWork();
  if (throwCode) throw TerravaSrchException(static_cast<std::uint32_t>(throwCode), "DeleteAddrSrchData");
  for (const auto& f : owner_->addrCardFiles()) {
    if (f.state == kCardToBeDeleted || f.state == kCardToBeReplaced)
      std::erase_if(cardAddr, [&](const AddrSrchFileInfo& c) { return c.path == f.path; });
  }
}

void FakeWorker::DeleteInstSrchData() {
  ++works;
  if (duringWork) duringWork();
  if (throwCode) throw TerravaSrchException(static_cast<std::uint32_t>(throwCode), "DeleteInstSrchData");
  for (const auto& f : owner_->instCardFiles()) {
    // Files marked as merged are left alone, unlike replaced ones in the address step; the export
    // removes them by mergePath.
    if (f.state == kCardToBeDeleted)
      std::erase_if(cardInst, [&](const InstSrchFileInfo& c) { return c.path == f.path; });
  }
}

void FakeWorker::ListAddrSrchFiles(AddrSrchFileList& out) {
  // The same code that a test sets in throwCode for a card pulled out during a write.
  if (cardOut) throw TerravaSrchException(1022, "ListAddrSrchFiles");
  out = cardAddr;
}

void FakeWorker::ListInstSrchFiles(InstSrchFileList& out) {
  if (cardOut) throw TerravaSrchException(1022, "ListInstSrchFiles");
  out = cardInst;
}

// The box handler uses boxes_ and answer_, which are declared before it and so are built earlier
// and destroyed later.
ExportTest::ExportTest()
    : registryEnv_("ORLIQUE_REGISTRY_DIR", (dir_.path() / "registry").string()),
      boxHandler_([this](const platform::ui::MessageBoxRequest& request) {
        boxes_.push_back(request);
        return answer_;
      }) {
  main_ = std::make_unique<Recorder>();
  main_->resize(900, 700);
  main_->show();
  program_ = std::make_unique<ProgramMainWindow>(*main_);
  exportPanel_ = std::make_unique<Recorder>();
  manager_ = std::make_unique<SearchDataExportImpl>();
  manager_->setIndexes(&set);
  auto worker = std::make_unique<FakeWorker>();
  // Taken before the move, which empties the local pointer; it is valid only as long as the
  // manager keeps the worker.
  worker_ = worker.get();
  manager_->setWorker(std::move(worker));
  manager_->SetNotifyWnd(exportPanel_.get());
  // The steps tell the card export manager how the run ended; each test's begins without one.
  ::DataExportManager::GetSoleInstance().SetResult(convoya::kResultNone);
}

// The order matters: the panel and manager go while the windows they refer to still exist, pending
// events are then served, and the presenter is restored before the main window it references is
// destroyed.
ExportTest::~ExportTest() {
  manager_->DestroyExportPanel();
  manager_.reset();
  pump();
  program_.reset();
  main_.reset();
  exportPanel_.reset();
}

std::int16_t ExportTest::openDisc(const std::string& title, const std::string& date) {
  discbuilder::DiscBuilder disc = discbuilder::sampleDisc(discbuilder::LabelIdentifier::Standard, title);
  // The date has to be on the label before the disc is opened below.
  disc.label().shortText2 = date;
  layout = discbuilder::writeSearchIndexes(disc, disctest::sampleIndexes());
  handle_ = open(disc);
  set.ReadIndexes(handle_, handle_);
  return handle_;
}

void ExportTest::openPanel() {
  // A disc the test has already opened, perhaps with its own title or date, is kept.
  if (handle_ < 0) openDisc();
  createPanel();
  panel()->resize(800, 600);
  manager_->SetCardDrive('S', true);
  searchtest::cardReadsDone();
  manager_->OpenVolume(handle_, handle_);
  // The manager's notices fill the pages; the address page lists its cities when its timer fires.
  QCoreApplication::sendPostedEvents();
  // A timer that has not started also counts as inactive, so the posted notices must be delivered
  // before this wait.
  ASSERT_TRUE(testsupport::waitFor([&] { return !addressPage().cityListTimer().isActive(); }, 10s));
  pump();
}

// The manager is shared by the whole process, so a test that sets a drive should set 0 again
// before it ends.
void ExportTest::useExportManagerDrive(char letter) {
  platform::RegistryKey::create(platform::RegistryRoot::CurrentUser,
                                Orlique::GetAppRootKey() + "\\DataExportMgr")
      .setDword("CLDrive", static_cast<unsigned char>(letter));
  ::DataExportManager::GetSoleInstance().Initialize();
  convoya::seeTheCardNow();
}

void ExportTest::pump(int ms) {
  QApplication::processEvents();
  if (ms > 0) QTest::qWait(ms);
  // Serves what was queued during the wait.
  QApplication::processEvents();
}

void ExportTest::reserve(ExportPage& page, const std::vector<std::string>& names) {
  QTreeWidget* list = page.discList();
  list->clearSelection();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list->topLevelItem(i);
    // A name that matches no row is passed over silently.
    if (std::find(names.begin(), names.end(), row->text(0).toStdString()) != names.end())
      row->setSelected(true);
  }
  QTest::mouseClick(page.reserveButton(), Qt::LeftButton);
  // A category already on the card is compared with the disc off the window's thread first.
  searchtest::cardReadsDone();
  pump();
}

void ExportTest::selectCardRows(ExportPage& page, const std::vector<std::string>& names) {
  QTreeWidget* list = page.cardList();
  list->clearSelection();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list->topLevelItem(i);
    if (std::find(names.begin(), names.end(), row->text(0).toStdString()) != names.end())
      row->setSelected(true);
  }
}

std::vector<std::string> ExportTest::rowTexts(QTreeWidget* list, int column) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    out.push_back(list->topLevelItem(i)->text(column).toStdString());
  return out;
}

std::vector<int> ExportTest::rowImages(QTreeWidget* list) {
  std::vector<int> out;
  // A row without the role also reads as 0, the same as an unmarked file; a file marked for
  // deletion reads as 2.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    out.push_back(list->topLevelItem(i)->data(0, ExportPage::kImageRole).toInt());
  return out;
}

AddrSrchFileInfo ExportTest::cardCity(const std::string& prefecture, const std::string& city,
                                      const std::string& title, const std::string& date, std::uint32_t size) {
  AddrSrchFileInfo f;
  f.folderNumber = 13;
  f.prefecture = sj(prefecture);
  f.city = sj(city);
  f.discTitle = title;
  f.dataDate = cardsearch::ParseDataDate(date);
  f.state = kOnCard;
  f.size = size;
  // The path comes from the size, so two cities made with the same size share a path, and deleting
  // one by path would remove both. Give them different sizes, such as 1000 and 2000.
  f.path = "S:\\PALM\\PROGRAMS\\LMP2\\ADDRSRCH\\13\\" + std::to_string(size);
  return f;
}

InstSrchFileInfo ExportTest::cardCategory(const std::string& name, const std::string& category,
                                          std::uint32_t size) {
  InstSrchFileInfo f;
  f.facilityName = sj(name);
  f.category = sj(category);
  f.state = kOnCard;
  f.size = size;
  f.path = "S:\\PALM\\PROGRAMS\\LMP2\\INSTSRCH\\1\\" + std::to_string(size);
  return f;
}

}  // namespace exporttest
