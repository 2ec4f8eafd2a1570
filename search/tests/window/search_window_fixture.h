#pragma once
// The search engine and its window offscreen over a synthetic disc with address, telephone and
// facility indexes, with the settings store in a folder of the test's own and a fake program
// that records where the map was asked to show a place.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTest>
#include <QTreeWidget>

#include "../disc/disc_index_fixture.h"
#include "engine/terrava_srch_impl.h"
#include "orlique/app_services.h"
#include "orlique/map_doc.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/support/event_wait.h"
#include "testing/support/scoped_env.h"
#include "window/address_page.h"
#include "window/facility_page.h"
#include "window/search_window.h"

namespace searchwindowtest {

using namespace disctest;

// Facilities: 銀行 (three in 東京都, one in 大阪府), 公園 (one in 東京都, no subcategories but its
// own name), and a category with a subcategory whose tree is not divided (no prefectures).
inline SearchIndexSpec facilityIndexes() {
  SearchIndexSpec recipe = sampleIndexes();
  recipe.facilities.clear();
  IndexTreeSpec banks;
  banks.attribute = 0x10;
  IndexRootSpec tokyo;
  tokyo.cells.push_back(keyRecord(
      1, "a", "",
      encodeFacilityRecord(0x10, 5, 5036400, 1285200, "03-3333-0003", sj("三井銀行\t東京都中央区\t本店"))));
  tokyo.cells.push_back(keyRecord(
      1, "b", "",
      encodeFacilityRecord(0x10, 5, 5036500, 1285300, "03-1111-0001", sj("あおば銀行\t東京都千代田区\t"))));
  tokyo.cells.push_back(keyRecord(
      1, "c", "", encodeFacilityRecord(0x00, 5, 0, 1285400, "", sj("うみ銀行\t東京都港区\t位置なし"))));
  banks.prefectureRoots[kTokyo] = tokyo;
  IndexRootSpec osaka;
  osaka.cells.push_back(keyRecord(
      1, "d", "",
      encodeFacilityRecord(0x10, 5, 4900000, 1250000, "06-2222-0002", sj("なにわ銀行\t大阪府北区\t"))));
  banks.prefectureRoots[kOsaka] = osaka;
  IndexTreeSpec parks;
  parks.attribute = 0x10;
  IndexRootSpec parksTokyo;
  parksTokyo.cells.push_back(keyRecord(
      1, "p", "", encodeFacilityRecord(0, 9, 5036000, 1285000, "", sj("上野公園\t東京都台東区\t"))));
  parks.prefectureRoots[kTokyo] = parksTokyo;
  recipe.facilities.push_back({sj("金融"), {}, {{sj("銀行"), banks}}});
  recipe.facilities.push_back({sj("公園"), parks, {}});
  recipe.facilities.push_back(
      {sj("その他"), {}, {{sj("全国"), facilityTree({encodeFacilityRecord(0, 1, 1, 1, "", "x")})}}});
  return recipe;
}

// The program's main window: records the private messages posted to it.
class MainWindow final : public platform::ui::MessageTarget<QWidget> {
 public:
  MainWindow() { setObjectName("Orlique2"); }
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override {
    messages.push_back({message, wParam, lParam});
    return 0;
  }
  void keyPressEvent(QKeyEvent* e) override { keys.push_back({int(e->type()), e->key()}); }
  void keyReleaseEvent(QKeyEvent* e) override { keys.push_back({int(e->type()), e->key()}); }
  struct Message {
    platform::ui::UINT message;
    platform::ui::WPARAM wParam;
    platform::ui::LPARAM lParam;
  };
  std::vector<Message> messages;
  std::vector<std::pair<int, int>> keys;  // event type, key
};

// The open map document: records the categories it is asked to show.
class FakeDocument final : public MapDoc {
 public:
  CategoryList* GetCategoryList() override { return nullptr; }
  int ShowTerravaCategory(std::uint8_t category) override {
    shownCategories.push_back(category);
    return 1;
  }
  void SelectTerravaInfo(int) override {}
  PictoraInterface* GetPictoraInterface() override { return nullptr; }
  std::int16_t GetTerravaHandle() override { return -1; }
  const std::string& GetCopyrightString() override { return copyright; }
  const TerravaMapID* GetMapID() override { return nullptr; }

  std::vector<int> shownCategories;
  std::string copyright;
};

// The program's side: the main window, the open document and the map view that shows a chosen
// place.
class FakeProgram final : public search::MapPresenter, public orlique::DocumentCallbacks {
 public:
  QWidget* mainWindow() override { return &main; }
  bool showPosition(const MapCoord& position) override {
    shown.push_back(position);
    return true;
  }
  MapDoc* mapDoc() override { return &document; }
  int realizeLayerSelection(unsigned, unsigned, int) override { return 0; }

  MainWindow main;
  FakeDocument document;
  std::vector<MapCoord> shown;
};

class SearchWindowTest : public DiscIndexTest {
 protected:
  SearchWindowTest() {
    platform::ui::ensureApplication();
    search::setMapPresenter(&program_);
    parent_ = std::make_unique<QWidget>();
    parent_->resize(240, 420);
    engine().Startup();
  }
  void TearDown() override {
    engine().DestroySearchWindow();
    for (short h : opened_) engine().CloseVolume(h, h);
    engine().Shutdown();
    parent_.reset();
    search::setMapPresenter(nullptr);
    DiscIndexTest::TearDown();
  }

  static search::TerravaSrchImpl& engine() { return search::TerravaSrchImpl::instance(); }

  // A disc with the indexes of `recipe`, opened in the reader and in the engine.
  short openDisc(const SearchIndexSpec& recipe = facilityIndexes()) {
    DiscBuilder disc = sampleDisc();
    layout = writeSearchIndexes(disc, recipe);
    const short h = open(disc);
    engine().OpenVolume(h, h);
    opened_.push_back(h);
    return h;
  }
  void closeDisc(short h) {
    engine().CloseVolume(h, h);
    opened_.erase(std::remove(opened_.begin(), opened_.end(), h), opened_.end());
  }

  search::SearchWindow& window() {
    if (!engine().GetSearchWindow()) {
      engine().CreateSearchWindow(parent_.get());
      parent_->show();
    }
    return *engine().window();
  }
  search::FacilitySearchPage& facilities() {
    search::SearchWindow& w = window();
    w.kindCombo()->setCurrentIndex(1);
    return *w.facilityPage();
  }

  static QStringList texts(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
  }
  static QStringList column(const QTreeWidget* list, int c) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(c);
    return out;
  }
  // Runs the event loop until the page's search has reported its end.
  static bool waitForSearch(search::FacilitySearchPage& page) {
    return testsupport::waitFor([&] { return !page.searching(); }, std::chrono::seconds(10));
  }
  // Chooses a category, subcategory and prefecture by their texts and waits for the results.
  static void search(search::FacilitySearchPage& page, const QString& category, const QString& subcategory,
                     const QString& prefecture) {
    page.categoryCombo()->setCurrentIndex(page.categoryCombo()->findText(category));
    page.subcategoryCombo()->setCurrentIndex(page.subcategoryCombo()->findText(subcategory));
    if (page.prefectureCombo()->currentText() != prefecture)
      page.prefectureCombo()->setCurrentIndex(page.prefectureCombo()->findText(prefecture));
    ASSERT_TRUE(waitForSearch(page));
  }

  testsupport::TempDir registryDir_;
  testsupport::ScopedEnv registryEnv_{"ORLIQUE_REGISTRY_DIR", registryDir_.path().string()};
  // Before the first widget.
  bool applicationReady_ = (platform::ui::ensureApplication(), true);
  FakeProgram program_;
  orlique::ScopedDocumentCallbacks documents_{program_};
  std::unique_ptr<QWidget> parent_;
  std::vector<short> opened_;
  std::vector<platform::ui::MessageBoxRequest> boxes_;
  platform::ui::ScopedMessageBoxHandler boxHandler_{[this](const platform::ui::MessageBoxRequest& r) {
    boxes_.push_back(r);
    return platform::ui::IDOK;
  }};
};

}  // namespace searchwindowtest
