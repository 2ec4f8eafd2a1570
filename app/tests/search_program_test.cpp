// The search window in the running program: the engine starts with the program and opens with
// each map, the palette's search tab holds its window, and a facility chosen there is centred on
// the map view with its mark.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "application/library_services.h"
#include "document/map_doc_template.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/text.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/messages.h"
#include "program_fixture.h"
#include "search/terrava_srch.h"
#include "selection/map_select_manager_impl.h"
#include "testing/discbuilder/search_index_writer.h"
#include "testing/support/event_wait.h"
#include "view/map_view.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

std::string sj(const char* utf8) { return platform::utf8ToCp932(utf8); }

constexpr std::int32_t kLongitude = 5036400, kLatitude = 1285200;
constexpr std::int32_t kTownLongitude = 5036000, kTownLatitude = 1285000;

// A key cell whose child run is led by its place.
discbuilder::IndexCellSpec keyTo(const char* utf8, std::int32_t lon, std::int32_t lat,
                                 std::vector<discbuilder::IndexCellSpec> cells = {}) {
  using namespace discbuilder;
  IndexCellSpec c = IndexCellSpec::key(1, sj(utf8), sj(utf8));
  c.child = std::make_shared<IndexRun>();
  c.child->cells.push_back(IndexCellSpec::position(lon, lat, 16, 16));
  for (auto& cell : cells) c.child->cells.push_back(std::move(cell));
  return c;
}

// An address index of one ward of 東京都 with one town, and one facility category with one
// subcategory, divided by prefecture, with one bank in 東京都.
void addFacilityIndex(discbuilder::DiscBuilder& disc) {
  using namespace discbuilder;
  SearchIndexSpec recipe;
  recipe.address.attribute = 0x10;
  IndexRootSpec wards;
  wards.displaySize = wards.compareSize = 16;
  wards.cells.push_back(keyTo("千代田区", 5030000, 1280000, {keyTo("永田町", kTownLongitude, kTownLatitude)}));
  recipe.address.prefectureRoots[12] = wards;
  recipe.telephone = IndexTreeSpec{};
  recipe.telephone->root = IndexRootSpec{};
  IndexTreeSpec banks;
  banks.attribute = 0x10;
  IndexRootSpec tokyo;
  IndexCellSpec cell = IndexCellSpec::key(1, "a", "");
  cell.record =
      encodeFacilityRecord(0x10, 5, kLongitude, kLatitude, "03-0000-0000", sj("中央銀行\t東京都中央区\t"));
  tokyo.cells.push_back(cell);
  banks.prefectureRoots[12] = tokyo;  // 東京都
  recipe.facilities.push_back({sj("金融"), {}, {{sj("銀行"), banks}}});
  const SearchIndexLayout layout = writeSearchIndexes(disc, recipe);
  // The label tells that the disc carries search data: the volume manager then opens it as its
  // own information volume.
  disc.label().searchDataSector = layout.treeList.firstSector;
  disc.label().searchDataValue = 1;
}

class SearchProgramTest : public ProgramTest {};

TEST_F(SearchProgramTest, AFacilityChosenInThePalettesSearchPageIsCentredOnTheMapWithItsMark) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO", 2, addFacilityIndex)}});
  start();
  ASSERT_TRUE(app_->started());
  TerravaSrch& engine = TerravaSrch::GetSoleInstance();
  EXPECT_TRUE(engine.HasDiscIndexes());
  auto* palette =
      static_cast<orlique::MapSelectHomeDlg*>(orlique::LibraryServices::selection().GetHomeDialog());
  ASSERT_NE(palette, nullptr);
  QWidget* window = engine.GetSearchWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(palette->tabs()->widget(1), window);

  app_->mainFrame()->action(orlique::ID_SEARCH_PAGE)->trigger();
  EXPECT_EQ(palette->tabs()->currentIndex(), 1);
  auto* kind = window->findChild<QComboBox*>(QString(), Qt::FindChildrenRecursively);
  ASSERT_NE(kind, nullptr);
  kind->setCurrentIndex(1);
  QWidget* page = window->findChild<QWidget*>("FacilitySearchPage");
  ASSERT_NE(page, nullptr);
  auto combo = [&](int id) {
    for (auto* c : page->findChildren<QComboBox*>())
      if (c->property("ctrlId").toInt() == id) return c;
    return static_cast<QComboBox*>(nullptr);
  };
  ASSERT_EQ(combo(4671)->currentText(), "金融");
  combo(4673)->setCurrentIndex(0);
  ASSERT_EQ(combo(4657)->itemText(0), "東京都");
  combo(4657)->setCurrentIndex(0);
  auto* list = page->findChild<QTreeWidget*>();
  ASSERT_TRUE(testsupport::waitFor([&] { return list->topLevelItemCount() == 1; }, 10s));

  const QPoint row = list->visualItemRect(list->topLevelItem(0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
  auto* view = dynamic_cast<orlique::MapView*>(app_->mainFrame()->activeView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testsupport::waitFor([&] { return view->positionMarkShown(); }, 10s));
  EXPECT_EQ(view->markPosition().x, discAngleToMapCoord(kLongitude));
  EXPECT_EQ(view->markPosition().y, discAngleToMapCoord(kLatitude));

  // Closing the map empties the window's pages; closing the palette destroys the window.
  app_->mapTemplate().CloseAllDocuments();
  EXPECT_FALSE(engine.HasDiscIndexes());
  stop();
  EXPECT_EQ(engine.GetSearchWindow(), nullptr);
}

// The address page of a map that the postal database serves hands an address text to the main
// window, which searches it on the map's address index and answers the search window with the
// places found; the page asks for one place by its value, and it is centred on the map with its
// mark. Whatever is found, the page is answered and not left busy.
TEST_F(SearchProgramTest, AnAddressTextHandedToTheMainWindowIsSearchedAndItsPlaceShown) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO", 2, addFacilityIndex)}});
  start();
  ASSERT_TRUE(app_->started());
  QWidget* frame = app_->mainFrame();
  QWidget* window = TerravaSrch::GetSoleInstance().GetSearchWindow();
  ASSERT_NE(window, nullptr);
  QWidget* page = window->findChild<QWidget*>("AddressSearchPage");
  ASSERT_NE(page, nullptr);
  auto* list = qobject_cast<QTreeWidget*>(platform::ui::findControl(page, 4669));
  auto* status = qobject_cast<QLabel*>(platform::ui::findControl(window, 4679));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(status, nullptr);
  auto* view = dynamic_cast<orlique::MapView*>(app_->mainFrame()->activeView());
  ASSERT_NE(view, nullptr);

  // The text the library posts lives as long as the library; so does this one.
  static std::string address;
  address = sj("東京都千代田区永田町");
  platform::ui::postMessage(frame, UM_SEARCH_ADDRESS_TEXT, 0, reinterpret_cast<platform::ui::LPARAM>(&address));
  ASSERT_TRUE(testsupport::waitFor([&] { return list->topLevelItemCount() == 1; }, 10s));
  EXPECT_EQ(list->topLevelItem(0)->text(0), "東京都千代田区永田町");
  EXPECT_EQ(status->text(), "該当件数 1件");
  platform::ui::postMessage(frame, UM_SEARCH_LOCATION, 0, 0);
  ASSERT_TRUE(testsupport::waitFor([&] { return view->positionMarkShown(); }, 10s));
  EXPECT_EQ(view->markPosition().x, discAngleToMapCoord(kTownLongitude));
  EXPECT_EQ(view->markPosition().y, discAngleToMapCoord(kTownLatitude));

  // The page emptied its list (-1): the places are forgotten, and their values move nothing.
  view->DrawMap(MapCoord{0, 0}, 0.0, 1, true);
  platform::ui::postMessage(frame, UM_SEARCH_LOCATION, static_cast<platform::ui::WPARAM>(-1), 0);
  platform::ui::postMessage(frame, UM_SEARCH_LOCATION, 0, 0);
  QTest::qWait(50);
  EXPECT_EQ(view->markPosition().x, 0);

  // An address the map lacks: the page hears that nothing was found.
  address = sj("東京都港区芝");
  platform::ui::postMessage(frame, UM_SEARCH_ADDRESS_TEXT, 0, reinterpret_cast<platform::ui::LPARAM>(&address));
  ASSERT_TRUE(testsupport::waitFor([&] { return status->text() == "該当項目はありません"; }, 10s));
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace apptest
