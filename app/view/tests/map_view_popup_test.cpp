// The information pop-up: a pointer resting on a map object names it in a small window beside the
// pointer, which goes when the pointer leaves the object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "frame/main_frame.h"
#include "pictora/pictora_interface.h"
#include "platform/text.h"
#include "terrava/disc_detection.h"
#include "terrava/map_sheets.h"
#include "testing/discbuilder/layer_writers.h"
#include "testing/discbuilder/map_disc.h"
#include "tests/program_fixture.h"
#include "view/light_weight_window.h"
#include "view/map_view.h"

namespace apptest {
namespace {

using orlique::LightWeightWindow;
using orlique::MapView;
using pictora::SearchResult;

constexpr std::uint8_t kServiceLayer = 7;
constexpr std::uint16_t kPostX = 16384 + 200, kPostY = 16384 + 100;

std::string cp932(const char* utf8) { return platform::utf8ToCp932(utf8); }

class MapViewPopupTest : public ProgramTest {
 protected:
  // A disc whose sheet (1, 1) holds one named post office in a layer called "郵便局".
  std::filesystem::path makePostOfficeDisc() {
    using namespace discbuilder;
    MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    recipe.label.title = "TOKYO";
    recipe.dpat2 = sampleDpat2(recipe.grid.topLevel);
    for (Dpat2Layer& layer : recipe.dpat2->layers)
      if (layer.number == kServiceLayer) layer.name = cp932("郵便局");
    ServiceSpec post;
    post.sort = 0;
    post.x = kPostX;
    post.y = kPostY;
    post.a = 'P';
    post.b = 'O';
    post.name = cp932("名称=本郷局;電話=03-1234");
    UnitSpec unit;
    unit.layers.push_back(
        LayerSpec{kServiceLayer, discbuilder::kServiceLayer, std::vector<ServiceSpec>{post}});
    SheetBlockSpec block;
    for (int g = 0; g < 3; ++g) block.groups.push_back({UnitEntrySpec{0, unit}});
    const std::uint16_t sheet = gridSheetIndex(makeSheetGrid(recipe.grid), recipe.grid, 1, 1);
    recipe.sheetBlocks[sheet] = block;
    const auto folder = root_ / "post";
    std::filesystem::create_directories(folder);
    buildMapDisc(recipe).disc.writeMapFile(folder / "Terrava.map");
    const std::int16_t handle = terrava_open((folder / "Terrava.map").c_str(), TerravaOpenMode::read);
    char level = 0;
    terrava_normalizedToMapCoord(handle, sheet, NormalCoord{kPostX, kPostY}, level, post_);
    terrava_close(handle);
    return folder;
  }

  MapViewPopupTest() {
    setDrives({{'Q', makePostOfficeDisc()}});
    start();
    app_->mainFrame()->resize(1000, 720);
    pump();
    view_ = dynamic_cast<MapView*>(app_->mainFrame()->activeView());
    if (view_) {
      view_->engine()->SetLayerVisible(kServiceLayer, 1, 0);
      view_->activateWindow();
      view_->setFocus();
      settleView();
      view_->DrawMap(post_, 1.5, 0, false);
      settleView();
    }
  }
  QPoint postOffice() {
    QPoint p;
    view_->MapCoord2Point(post_, &p);
    return p;
  }
  // The pointer comes to rest at `p` for longer than the hover period.
  void restAt(QPoint p) {
    QTest::mouseMove(view_, p);
    pump(orlique::LMView::kHoverPeriod + 150);
  }
  bool popupShown() { return view_->lightWeightWindow()->isVisible(); }

  MapView* view_ = nullptr;
  MapCoord post_{};
};

TEST_F(MapViewPopupTest, APointerRestingOnAnObjectNamesItUntilItLeavesTheObject) {
  ASSERT_NE(view_, nullptr);
  const QPoint at = postOffice();
  ASSERT_TRUE(view_->rect().contains(at));

  restAt(at + QPoint(30, 30));
  EXPECT_FALSE(popupShown()) << "nothing under the pointer";

  restAt(at);
  ASSERT_TRUE(popupShown());
  LightWeightWindow* popup = view_->lightWeightWindow();
  // The layer's name, then each attribute as a blank and its value.
  EXPECT_EQ(popup->text(), QString::fromUtf8("郵便局\n 本郷局\n 03-1234"));
  const QPoint cursor = view_->mapToGlobal(at);
  EXPECT_FALSE(popup->geometry().contains(cursor)) << "the pop-up keeps clear of the pointer";
  EXPECT_EQ(popup->geometry(),
            LightWeightWindow::placeNear(cursor, popup->size(), view_->screen()->availableGeometry()));
  EXPECT_FALSE(popup->isActiveWindow());
  // Black frame, white inside, dark text.
  const QImage picture = popup->grab().toImage();
  EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(picture.pixel(picture.width() - 1, picture.height() - 1)), QColor(Qt::black));
  EXPECT_EQ(QColor(picture.pixel(2, 2)), QColor(Qt::white));
  int ink = 0;
  for (int y = 6; y < picture.height() - 6; ++y)
    for (int x = 6; x < picture.width() - 6; ++x) ink += qGray(picture.pixel(x, y)) < 128;
  EXPECT_GT(ink, 20);

  // Moving on the object keeps it; leaving the object takes it away.
  QTest::mouseMove(view_, at + QPoint(1, 1));
  pump(20);
  EXPECT_TRUE(popupShown());
  QTest::mouseMove(view_, at + QPoint(40, 40));
  pump(20);
  EXPECT_FALSE(popupShown());
  EXPECT_TRUE(view_->lightWeightRegion().isEmpty());

  // An arrow key that starts the map moving takes it away too.
  restAt(at);
  ASSERT_TRUE(popupShown());
  QTest::keyPress(view_, Qt::Key_Left);
  pump(20);
  QTest::keyRelease(view_, Qt::Key_Left);
  EXPECT_FALSE(popupShown());
}

TEST_F(MapViewPopupTest, APointerThatLeavesTheViewBeforeComingToRestOpensNothing) {
  ASSERT_NE(view_, nullptr);
  QTest::mouseMove(view_, postOffice());
  pump(20);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view_, &leave);
  pump(orlique::LMView::kHoverPeriod + 150);
  EXPECT_FALSE(popupShown());
}

TEST_F(MapViewPopupTest, ThePopUpGoesWhenThePointerLeavesTheViewOrTheMapMovesUnderIt) {
  // The pop-up names what lies under the pointer: off the view, or after the map moved away
  // under a resting pointer (a search shows another place), it would name the wrong thing.
  ASSERT_NE(view_, nullptr);
  // The pointer comes from elsewhere: it may still stand where an earlier test left it.
  QTest::mouseMove(view_, postOffice() + QPoint(40, 40));
  restAt(postOffice());
  ASSERT_TRUE(popupShown());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view_, &leave);
  pump(20);
  EXPECT_FALSE(popupShown()) << "left the view";

  QTest::mouseMove(view_, postOffice() + QPoint(40, 40));
  restAt(postOffice());
  ASSERT_TRUE(popupShown());
  view_->DrawMap(MapCoord{post_.x + 200000, post_.y + 200000}, 0.0, 0, false);
  pump(20);
  EXPECT_FALSE(popupShown()) << "moved to another place";
}

TEST_F(MapViewPopupTest, EachKindOfObjectHasItsText) {
  ASSERT_NE(view_, nullptr);
  struct Case {
    const char* what;
    std::int32_t kind, type;
    const char* name;
    const char* layerName;
    const char* extra;
    std::int32_t number;
    bool opens;
    const char* text;
  };
  const Case cases[] = {
      {"map object with attributes", SearchResult::kName, 0, "a=1;b=2", "L", "", 0, true, "L\n 1\n 2"},
      {"attribute line without a key", SearchResult::kName, 0, "a=1;note;c=3", "L", "", 0, true,
       "L\n 1\nnote\n 3"},
      {"map object with codes", SearchResult::kCodePair, 0, "", "駅", "", 0, true, "駅"},
      {"overlay object by name", SearchResult::kMapObjectWithText, 1, "寺", "", "", 0, true, "寺"},
      {"overlay object with distance", SearchResult::kMapObjectWithText, 128, "銀行", "", "本町1\n03-1\n",
       250, true, "銀行\n本町1\n03-1\n250m"},
      {"distance without address", SearchResult::kMapObjectWithText, 128, "銀行", "", "", 7, true,
       "銀行\n7m"},
      {"overlay object with second text", SearchResult::kMapObjectWithText, 16, "A", "", "B", 0, true,
       "A\nB"},
      {"overlay object named only", SearchResult::kMapObjectWithText, 32, "A", "", "B", 0, true, "A"},
      {"overlay object of another type", SearchResult::kMapObjectWithText, 512, "A", "", "", 0, false, ""},
      {"nothing detailed", SearchResult::kNone, 0, "", "L", "", 0, false, ""},
  };
  for (const Case& c : cases) {
    SearchResult r;
    r.kind = c.kind;
    r.type = c.type;
    const std::string name = cp932(c.name);
    r.nameLength = std::uint8_t(name.size());
    std::copy(name.begin(), name.end(), r.name.begin());
    r.layerName = cp932(c.layerName);
    r.extraText = cp932(c.extra);
    r.number = c.number;
    QString text;
    EXPECT_EQ(view_->OpenLightWeight(r, QPoint(), text), c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.what;
    }
  }
}

TEST(LightWeightPlacementTest, TheFirstSideOfThePointerThatFitsTheWorkArea) {
  const QRect work(0, 0, 800, 600);
  const QSize size(100, 40);
  struct Case {
    QPoint cursor;
    QRect expected;
  };
  const Case cases[] = {
      {{400, 300}, QRect(QPoint(290, 250), size)},  // above left
      {{50, 300}, QRect(QPoint(60, 250), size)},    // above right: no room on the left
      {{50, 20}, QRect(QPoint(60, 30), size)},      // below right: no room above either
      {{790, 20}, QRect(QPoint(680, 30), size)},    // below left: room nowhere else
  };
  for (const Case& c : cases)
    EXPECT_EQ(LightWeightWindow::placeNear(c.cursor, size, work), c.expected)
        << c.cursor.x() << "," << c.cursor.y();
  // A work area smaller than the pop-up: below left all the same.
  EXPECT_EQ(LightWeightWindow::placeNear({60, 30}, size, QRect(0, 0, 120, 60)), QRect(QPoint(-50, 40), size));
}

}  // namespace
}  // namespace apptest
