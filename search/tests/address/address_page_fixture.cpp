/*
 * Sets up the address page on real widgets with a disc search engine and a postal database, and
 * drives it as a user would. A test first gives the page a map, through openDisc or usePostalMap,
 * then chooses list entries or types a line, and reads back the result tree, the recorded message
 * boxes and the positions sent to the presenter. SearchGate holds the worker thread before its
 * search so that tests can act while one is running; its flags are shared between the threads
 * under one mutex.
 */
#include "address_page_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "terrava/disc_detection.h"
#include "terrava/map_info.h"
#include "testing/discbuilder/sample_disc.h"
#include "testing/support/event_wait.h"
#include "tests/disc/disc_index_fixture.h"

namespace addresstest {

using namespace std::chrono_literals;

using namespace discbuilder;
using search::AddressSearchPage;

SearchGate::SearchGate() {
  search::AddressSearchThread::setBeforeSearchHook([this] {
    std::unique_lock lock(lock_);
    entered_ = true;
    changed_.notify_all();
    // The predicate ignores spurious wake-ups, and the wait gives up the lock so that release()
    // can take it. The time limit lets the worker go on even if the test blocks before releasing
    // it; timedOut_ then tells the test so.
    if (!changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(20)), [this] { return released_; }))
      timedOut_ = true;
  });
}

bool SearchGate::timedOut() {
  std::lock_guard lock(lock_);
  return timedOut_;
}

SearchGate::~SearchGate() {
  release();
  // A search the page gave up may still be in the gate: it leaves before the gate goes.
  EXPECT_TRUE(search::AddressSearchThread::WaitGivenUp(20'000));
  // The hook captures `this`, so it is removed before the gate's members are destroyed.
  search::AddressSearchThread::setBeforeSearchHook(nullptr);
}

// A search must already have been started, as this wait has no limit. entered_ is never cleared,
// so later calls return at once.
void SearchGate::waitEntered() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return entered_; });
}

void SearchGate::release() {
  std::lock_guard lock(lock_);
  // Stays set: later searches pass this gate without stopping.
  released_ = true;
  changed_.notify_all();
}

SearchIndexSpec pageIndexes() {
  SearchIndexSpec recipe = disctest::sampleIndexes();
  IndexRootSpec& tokyo = recipe.address.prefectureRoots[disctest::kTokyo];
  // The two 芝 entries differ only in position (9100, 9600 and 9150, 9650) and stand next to each
  // other, which is the case where the page should list a name once.
  tokyo.cells.push_back(
      disctest::keyTo(1, "港区",
                      disctest::runAt(9000, 9500,
                                      {disctest::keyTo(1, "芝", disctest::runAt(9100, 9600)),
                                       disctest::keyTo(1, "芝", disctest::runAt(9150, 9650)),
                                       disctest::keyTo(1, "赤坂", disctest::runAt(9200, 9700))})));
  return recipe;
}

postaltest::ZipDatBuilder pagePostalDatabase() {
  postaltest::ZipDatBuilder data;
  data.city(1, "北海道", "札幌市").town("060", "0600000", "以下に掲載がない場合");
  // The towns are not in order of their codes: 永田町 (1000014) stands before 丸の内 (1000005), and the
  // tests expect the page's town list to keep that order.
  data.city(13, "東京都", "千代田区", "TOKYO")
      .town("100", "1000014", "永田町")
      .town("100", "1000005", "丸の内")
      .town("100", "1000099", "千代田ビル");
  // The only town here is the entry for places not listed, so the city itself serves as the
  // address.
  data.city(13, "東京都", "青ヶ島村", "TOKYO").town("100", "1001701", "以下に掲載がない場合");
  data.city(27, "大阪府", "北区", "OSAKA").town("530", "5300001", "梅田");
  return data;
}

// Members are built in the order of their declaration: application_ comes first, because the
// widgets in presenter_ and host_ need an application object. The comma expression merely turns
// that call into a bool.
AddressPageTest::AddressPageTest()
    : application_((platform::ui::ensureApplication(), true)),
      previousPresenter_(search::setMapPresenter(&presenter_)),
      boxHandler_([this](const platform::ui::MessageBoxRequest& box) {
        // Boxes are recorded and answered with OK, so no dialog waits for a user.
        boxes_.push_back(box);
        return platform::ui::IDOK;
      }) {
  postal_ = std::make_unique<VexaSrchImpl>(*postalDatabase_);
  postal_->Initialize();
  AddressSearchPage::usePostalEngine(postal_.get());
  TerravaSrch::GetSoleInstance().Startup();
  page_ = std::make_unique<AddressSearchPage>(&host_, state_);
  host_.resize(240, 420);
  page_->resize(230, 400);
  host_.show();
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a constructor.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&host_, testsupport::underTheBrakes(5000)));
}

AddressPageTest::~AddressPageTest() {
  // The page goes first, while the engines and the presenter it uses still exist. The volumes are
  // closed next, then the engine, and only then the disc handles they were opened on.
  page_.reset();
  for (auto handle : handles_) TerravaSrch::GetSoleInstance().CloseVolume(handle, handle);
  TerravaSrch::GetSoleInstance().Shutdown();
  for (auto handle : handles_) terrava_close(handle);
  AddressSearchPage::usePostalEngine(nullptr);
  postal_->Finalize();
  search::setMapPresenter(previousPresenter_);
}

void AddressPageTest::openDisc(const SearchIndexSpec& recipe) {
  DiscBuilder disc = sampleDisc();
  writeSearchIndexes(disc, recipe);
  // The count of open handles keeps the names apart: map0.map, then map1.map, so a second disc
  // does not overwrite one still open.
  const auto path = install_.installFolder() / ("map" + std::to_string(handles_.size()) + ".map");
  disc.writeMapFile(path);
  const std::int16_t handle = terrava_open(path.c_str(), TerravaOpenMode::read);
  ASSERT_GE(handle, 0);
  // Stored before the next assertion, so the destructor closes the handle even if that one fails.
  handles_.push_back(handle);
  TerravaSrch::GetSoleInstance().OpenVolume(handle, handle);
  ASSERT_TRUE(TerravaSrch::GetSoleInstance().HasDiscIndexes());
  page_->SetSearchMap({static_cast<std::uint16_t>(handle), "SAMPLE MAP", 0, 1});
}

void AddressPageTest::usePostalMap() {
  // Written before the map is set, because the page fills its lists from it during SetSearchMap.
  install_.write("zip.dat", pagePostalDatabase().bytes());
  // 0xFFFF is -1 as a 16-bit handle, so it cannot equal a disc opened by openDisc, whose handles
  // are 0 or more.
  page_->SetSearchMap({0xFFFF, "Kestrova", 4, 1});
}

QStringList AddressPageTest::entries(const QComboBox& box) const {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

QStringList AddressPageTest::resultTexts() const {
  QStringList out;
  for (int i = 0; i < results()->topLevelItemCount(); ++i) out << results()->topLevelItem(i)->text(0);
  return out;
}

void AddressPageTest::choose(QComboBox* box, const QString& text) {
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->setCurrentIndex(index);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted by
  // hand.
  emit box->activated(index);
}

void AddressPageTest::typeAndSearch(const QString& line) {
  // Comes first because the entry is disabled while the page is in choosing mode.
  radio(AddressSearchPage::kTypeRadio)->click();
  entry()->setText(line);
  QTest::mouseClick(button(), Qt::LeftButton);
  waitIdle();
}

void AddressPageTest::waitIdle() {
  // A fatal failure leaves only this helper; the calling test runs on.
  ASSERT_TRUE(testsupport::waitFor([this] { return !page_->searchRunning(); }, 10s));
}

QComboBox* AddressPageTest::combo(int id) const {
  // The cast gives null if the id belongs to another kind of control.
  return qobject_cast<QComboBox*>(platform::ui::findControl(page_.get(), id));
}
QRadioButton* AddressPageTest::radio(int id) const {
  return qobject_cast<QRadioButton*>(platform::ui::findControl(page_.get(), id));
}
QLineEdit* AddressPageTest::entry() const {
  return qobject_cast<QLineEdit*>(platform::ui::findControl(page_.get(), AddressSearchPage::kEntry));
}
QPushButton* AddressPageTest::button() const {
  return qobject_cast<QPushButton*>(platform::ui::findControl(page_.get(), AddressSearchPage::kSearchButton));
}
QTreeWidget* AddressPageTest::results() const {
  return qobject_cast<QTreeWidget*>(platform::ui::findControl(page_.get(), AddressSearchPage::kResultList));
}

}  // namespace addresstest
