#include <QCoreApplication>
#include <QImage>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "fake_map_window.h"
#include "pictora/exceptions.h"
#include "terrava/layer_reads.h"
#include "terrava/map_sheets.h"
#include "terrava/map_window.h"
#include "terrava/units.h"
#include "testing/discbuilder/layer_writers.h"
#include "testing/discbuilder/sheet_block_writer.h"

using discbuilder::buildMapDisc;
using pictora::PictoraProxy;
using Log = std::vector<std::string>;

namespace {

class Engine : public EngineFixture {
 protected:
  static PictoraException::ExceptionCode codeOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const PictoraException& e) {
      return e.code;
    }
    return PictoraException::ExceptionCode{};
  }
  void deliverPosted() { QCoreApplication::sendPostedEvents(nullptr, platform::ui::MessageEvent::kType); }
};

TEST_F(Engine, BuildsItsTablesFromEachFormat) {
  for (std::uint8_t minor : {0, 1, 2}) {
    SCOPED_TRACE(int(minor));
    PictoraProxy& e = create(minor);
    const TerravaMapInfo& info = infoOf(minor);
    ASSERT_EQ(e.GetScaleLevels()->size(), info.levelCount);
    EXPECT_EQ(e.GetMaxScale(), e.GetScaleLevels()->front()->scale);
    EXPECT_EQ(e.GetLayerTable(), &e.styles().categories());
    EXPECT_EQ(e.GetLayerTable()->size(), 1u);
    EXPECT_EQ(e.styles().layerCount(), minor == 2 ? 8 : 4);
    EXPECT_EQ(e.GetBackgroundLayer(), 2);
    MapCoord origin{1, 1};
    EXPECT_EQ(e.GetOrigin(&origin), &origin);
    EXPECT_EQ(origin.x, info.coverage.centerX);
    EXPECT_EQ(origin.y, info.coverage.centerY);
    EXPECT_EQ(e.GetMapHandle(), static_cast<short>(minor));
    EXPECT_EQ(e.GetGrayMode(), 0);
    EXPECT_EQ(e.AreMeshFramesShown(), 0);
    for (int size = 0; size < 4; ++size) EXPECT_FALSE(e.fonts().font(size).isNull());
    ASSERT_NE(e.hiddenWindow(), nullptr);
    EXPECT_EQ(e.hiddenWindow()->objectName(), "PictoraProxy");
  }
}

// The sample level table of format 2.1, in order:
//   12.37 6.18 3.09 10.31 5.15 2.58 12.37 7.73 3.86
TEST_F(Engine, FindScaleLevelTakesTheLevelBeforeTheFirstSmallerScale) {
  PictoraProxy& e = create(1);
  const auto& L = *e.GetScaleLevels();
  ASSERT_EQ(L.size(), 9u);
  const struct {
    double scale;
    std::size_t level;
  } cases[] = {
      {1000.0, 0},       // larger than every level
      {7.0, 0},          // larger than the second level's
      {L[1]->scale, 1},  // equal to a level's scale: that level
      {5.0, 1},          // between the second and third
      {0.1, 8},          // smaller than every level: the last
  };
  for (const auto& c : cases) EXPECT_EQ(e.FindScaleLevel(c.scale), L[c.level].get()) << c.scale;
}

TEST_F(Engine, ScaleOfLevelAndTheScaleJustBelowIt) {
  PictoraProxy& e = create(2);
  const auto& L = *e.GetScaleLevels();
  EXPECT_EQ(e.ScaleOfLevel(2, 11, 0), L[1]->scale);
  EXPECT_DOUBLE_EQ(e.ScaleOfLevel(2, 11, 1), L[2]->scale + 0.001);
  // Level 0 view set 10 appears once; the first match counts.
  EXPECT_EQ(e.ScaleOfLevel(0, 10, 0), L[6]->scale);
  // The last level: 0.5 below it.
  EXPECT_EQ(e.ScaleOfLevel(0, 4, 1), 0.5);
  EXPECT_EQ(e.ScaleOfLevel(0, 4, 0), L.back()->scale);
  // A pair the table does not have.
  EXPECT_EQ(e.ScaleOfLevel(5, 10, 0), 0.5);
}

TEST_F(Engine, ClampScaleSetsTheLimitAndThrowsItsCode) {
  PictoraProxy& e = create(1);
  double s = 0.3;
  EXPECT_EQ(codeOf([&] { e.ClampScale(s); }), PictoraException::ScaleBelowMinimum);
  EXPECT_EQ(s, 0.5);
  s = e.GetMaxScale() * 2;
  EXPECT_EQ(codeOf([&] { e.ClampScale(s); }), PictoraException::ScaleAboveLargestLevel);
  EXPECT_EQ(s, e.GetMaxScale());
  for (double ok : {0.5, 3.0, e.GetMaxScale()}) {
    s = ok;
    EXPECT_EQ(codeOf([&] { e.ClampScale(s); }), PictoraException::ExceptionCode{});
    EXPECT_EQ(s, ok);
  }
}

TEST_F(Engine, FitScaleKeepsTheWindowExtentInsideTheMapUnitRange) {
  PictoraProxy& e = create(1);
  const double k = 4294967296.0 / (2 * 3.1415926535898 * 6377397.155);
  // At the equator a wide window is limited by its width, a tall one by its height.
  EXPECT_DOUBLE_EQ(e.FitScale({0, 0}, {0, 0, 1000, 500}), (2147483647 / 1000) / k);
  EXPECT_DOUBLE_EQ(e.FitScale({0, 0}, {10, 10, 510, 1010}), (2147483647 / 1000) / k);
  // At 60 degrees north the width counts half.
  const MapCoord north60{0, static_cast<std::int32_t>(4294967296.0 / 6)};
  EXPECT_NEAR(e.FitScale(north60, {0, 0, 800, 800}), 0.5 * (2147483647 / 800) / k, 1e-3);
  // A window without extent on an axis: the other axis decides, nothing divides by zero.
  EXPECT_DOUBLE_EQ(e.FitScale({0, 0}, {0, 0, 0, 600}), (2147483647 / 600) / k);
  EXPECT_DOUBLE_EQ(e.FitScale({0, 0}, {0, 0, 0, 0}), 2147483647 / k);
}

TEST_F(Engine, SetLayersVisibleShowsSelectedCategoriesWithTheirExtraLayers) {
  PictoraProxy& e = create(2);
  Log log;
  FakeMapWindow a(e, log, "a"), b(e, log, "b");
  auto& sel = e.styles().selection();
  const_cast<std::vector<std::uint8_t>&>(sel)[1] = 2;  // a layer the display tables always read

  pictora::CategoryTable table;
  table.Add("shown", 1, 3);
  table.Attach(3, 5);
  table.Add("hidden", 0, 4);
  table.Attach(4, 6);
  table.Add("beyond the map's layers", 1, 200);
  table.Attach(200, 250);
  e.SetLayersVisible(&table, 1, 0, 0);
  EXPECT_EQ(sel, (std::vector<std::uint8_t>{0, 2, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(log, (Log{"a.UM_DRAW_LAYERS", "b.UM_DRAW_LAYERS"}));

  log.clear();
  e.SetLayersVisible(&table, 0, 1, 1);
  EXPECT_EQ(sel, (std::vector<std::uint8_t>{0, 2, 0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(log, (Log{"a.UM_DRAW_LAYERS", "b.UM_DRAW_LAYERS", "a.Redraw(1)", "b.Redraw(1)"}));

  // The engine's own table, with the flag the preferences library sets in place.
  (*e.GetLayerTable())[0].flag = 1;
  e.SetLayersVisible(e.GetLayerTable(), 1, 1, 0);
  EXPECT_EQ(sel[(*e.GetLayerTable())[0].layer], 1);
}

// A window's redraw may wait for its drawing thread, which hands the selection to the reader
// under the layer lock: the engine must not hold that lock while it asks for the redraw.
TEST_F(Engine, RedrawIsAskedForWithoutTheLayerLockHeld) {
  PictoraProxy& e = create(2);
  const short readerWindow = terrava_defineWindow(e.GetMapHandle(), MapRectangle{0, 0, 10, 10});
  struct WaitingWindow : FakeMapWindow {
    using FakeMapWindow::FakeMapWindow;
    int Redraw(int now) override {
      FakeMapWindow::Redraw(now);
      std::thread drawing([this] { engine->SelectLayers(readerWindow, selection, false); });
      drawing.join();
      return 1;
    }
    PictoraProxy* engine = nullptr;
    short readerWindow = -1;
    std::vector<std::uint8_t> selection;
  };
  Log log;
  WaitingWindow a(e, log, "a");
  a.engine = &e;
  a.readerWindow = readerWindow;
  e.SetLayersVisible(e.GetLayerTable(), 1, 1, 1);
  EXPECT_EQ(e.SetLayerVisible(1, 1, 1), 1);
  EXPECT_EQ(log, (Log{"a.UM_DRAW_LAYERS", "a.Redraw(1)", "a.UM_DRAW_LAYERS", "a.Redraw(1)"}));
  terrava_undefineWindow(readerWindow);
}

TEST_F(Engine, SetLayerVisibleChangesOnlyWhatDiffers) {
  PictoraProxy& e = create(0);
  Log log;
  FakeMapWindow a(e, log, "a");
  const auto& sel = e.styles().selection();
  EXPECT_EQ(e.SetLayerVisible(3, 0, 1), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(e.SetLayerVisible(3, 7, 0), 1);
  EXPECT_EQ(sel[3], 1);
  EXPECT_EQ(log, (Log{"a.UM_DRAW_LAYERS"}));
  log.clear();
  EXPECT_EQ(e.SetLayerVisible(3, 1, 1), 0);
  EXPECT_EQ(e.SetLayerVisible(3, 0, 1), 1);
  EXPECT_EQ(log, (Log{"a.UM_DRAW_LAYERS", "a.Redraw(1)"}));
  // A layer the map does not have is left alone rather than written past the selection.
  EXPECT_EQ(e.SetLayerVisible(200, 1, 0), 0);
}

// The window is reselected (with its own copy of the selection) exactly when a layer changed.
TEST_F(Engine, ShowingAnObjectMakesItsLayersVisibleOnce) {
  PictoraProxy& e = create(2);
  Log log;
  FakeMapWindow w(e, log, "w");
  const auto& sel = e.styles().selection();
  const std::uint8_t layers[] = {3, 3, 1, 200};
  pictora::MapObjectReference ref{0, 10, NormalCoord{16384, 16384}, layers};

  char level = 0;
  MapCoord expected;
  terrava_normalizedToMapCoord(e.GetMapHandle(), 0, ref.position, level, expected);
  double scale = 0;
  MapCoord at;
  EXPECT_EQ(e.ShowObjectLayers(ref, w, scale, at), 1);
  EXPECT_EQ(at.x, expected.x);
  EXPECT_EQ(at.y, expected.y);
  EXPECT_EQ(scale, e.ScaleOfLevel(level, 10, 0));
  EXPECT_EQ(sel[3], 1);
  EXPECT_EQ(sel[1], 1);
  EXPECT_EQ(e.ShowObjectLayers(ref, w, scale, at), 0);
  // No layers: the place and scale still come back.
  ref.layers = nullptr;
  scale = 0;
  EXPECT_EQ(e.ShowObjectLayers(ref, w, scale, at), 0);
  EXPECT_EQ(scale, e.ScaleOfLevel(level, 10, 0));

  ref.layers = layers;
  EXPECT_EQ(e.SetObjectLayerVisible(ref, w, 0), 1);
  EXPECT_EQ(sel[3], 0);
  EXPECT_EQ(e.SetObjectLayerVisible(ref, w, 0), 0);
  EXPECT_EQ(sel[1], 1);
  EXPECT_EQ(log, (Log{"w.ReselectLayers", "w.ReselectLayers"}));
}

// What the reader reads follows the selection the engine hands it: a service layer appears in a
// window's reads once the layer is made visible and the window's layers are reselected.
TEST_F(Engine, TheReaderReadsTheLayersTheEngineSelects) {
  constexpr std::uint8_t kLayer = 5;
  discbuilder::MapDiscSpec s = recipe(2);
  const std::uint16_t sheet = discbuilder::gridSheetIndex(discbuilder::makeSheetGrid(s.grid), s.grid, 1, 1);
  discbuilder::ServiceSpec service;
  service.x = service.y = 16384;
  service.name = "SERVICE";
  discbuilder::UnitSpec unit;
  unit.layers.push_back({kLayer, discbuilder::kServiceLayer, std::vector<discbuilder::ServiceSpec>{service}});
  discbuilder::SheetBlockSpec block;
  block.groups.push_back({discbuilder::UnitEntrySpec{0, unit}});
  s.sheetBlocks[sheet] = block;
  PictoraProxy& e = create(buildMapDisc(s));

  char level = 0;
  MapCoord centre;
  terrava_normalizedToMapCoord(e.GetMapHandle(), sheet, NormalCoord{16384, 16384}, level, centre);
  const short w = terrava_defineWindow(e.GetMapHandle(), MapRectangle{centre.x, centre.y, 1000, 1000});
  terrava_selectLevel(w, 0, 10);
  const auto readBytes = [&] {
    std::vector<std::uint8_t> buffer(4 * kTerravaReadReserve);
    TerravaReadState state;
    long total = 0;
    long n =
        terrava_readServiceLayer(w, buffer.size(), reinterpret_cast<TerravaService*>(buffer.data()), &state);
    for (int guard = 0; n > 0 && guard < 100; ++guard) {
      total += n;
      n = terrava_readWithState(&state, buffer.size(), buffer.data());
    }
    return total;
  };
  std::vector<std::uint8_t> selection;  // the window's copy, which the reader keeps
  e.SelectLayers(w, selection, false);
  EXPECT_EQ(readBytes(), 0);
  ASSERT_EQ(e.SetLayerVisible(kLayer, 1, 0), 1);
  e.SelectLayers(w, selection, false);
  EXPECT_GT(readBytes(), 0);
  e.SetLayersVisible(e.GetLayerTable(), 0, 0, 0);  // names only the category layer
  e.SelectLayers(w, selection, false);
  EXPECT_GT(readBytes(), 0);
  e.SetLayerVisible(kLayer, 0, 0);
  e.SelectLayers(w, selection, false);
  EXPECT_EQ(readBytes(), 0);
  terrava_undefineWindow(w);
}

TEST_F(Engine, GrayModeAndMeshFramesReachEveryWindow) {
  PictoraProxy& e = create(1);
  Log log;
  FakeMapWindow a(e, log, "a"), b(e, log, "b");
  e.SetGrayMode(1, 0);
  EXPECT_EQ(e.GetGrayMode(), 1);
  // Showing the frames releases the sheets' states.
  terrava_setMeshState2(e.GetMapHandle(), 0, ::operator new(1));
  e.ShowMeshFrames(1, 1);
  EXPECT_EQ(e.AreMeshFramesShown(), 1);
  EXPECT_EQ(terrava_setMeshState2(e.GetMapHandle(), 0, nullptr), nullptr);
  EXPECT_EQ(log, (Log{"a.SetGrayMode(1,0)", "b.SetGrayMode(1,0)", "a.Redraw(1)", "b.Redraw(1)"}));
}

TEST_F(Engine, ClearAllMeshesReleasesTheStatesAndTheWindowsSelections) {
  PictoraProxy& e = create(1);
  Log log;
  FakeMapWindow a(e, log, "a");
  terrava_setMeshState2(e.GetMapHandle(), 1, ::operator new(24));
  e.ClearAllMeshes();
  EXPECT_EQ(terrava_setMeshState2(e.GetMapHandle(), 1, nullptr), nullptr);
  EXPECT_EQ(log, (Log{"a.ClearSelectedMeshes"}));
}

// The sample sheets carry no unit lists, so the reader answers view set 12 wherever the map has
// sheets: only a scale level of view set 12 counts as covered.
TEST_F(Engine, IsPointCoveredWantsTheLevelAndViewSetOfTheScale) {
  PictoraProxy& e = create(1);
  MapCoord origin;
  e.GetOrigin(&origin);
  ASSERT_EQ(e.FindScaleLevel(0.1)->viewSet, 12);
  EXPECT_EQ(e.IsPointCovered(origin, 0.1), 1);
  ASSERT_EQ(e.FindScaleLevel(100.0)->viewSet, 10);
  EXPECT_EQ(e.IsPointCovered(origin, 100.0), 0);
  // Far outside the map's sheets.
  EXPECT_EQ(e.IsPointCovered(MapCoord{0, 0}, 0.1), 0);
}

// A level-0 sheet whose first unit list covers it: the reader finds view set 10 there, which
// covers a scale level of its detail form 1.
TEST_F(Engine, IsPointCoveredTakesTheOrdinaryFormForADetailViewSet) {
  discbuilder::MapDiscSpec s = recipe(2);
  const std::uint16_t sheet = discbuilder::gridSheetIndex(discbuilder::makeSheetGrid(s.grid), s.grid, 1, 1);
  discbuilder::SheetBlockSpec block;
  block.groups.push_back({discbuilder::UnitEntrySpec{}});
  s.sheetBlocks[sheet] = block;
  PictoraProxy& e = create(buildMapDisc(s));
  char level = 0;
  MapCoord centre;
  terrava_normalizedToMapCoord(e.GetMapHandle(), sheet, NormalCoord{16384, 16384}, level, centre);
  ASSERT_EQ(level, 0);
  ASSERT_EQ(e.FindScaleLevel(2.0)->viewSet, 1);
  EXPECT_EQ(e.IsPointCovered(centre, 2.0), 1);
  // Level 2 in view set 10 is not covered by the level-0 answer.
  EXPECT_EQ(e.IsPointCovered(centre, 100.0), 0);
}

// The rule itself, case by case: a detail answer (1..3) never serves an ordinary scale level
// (10..12). The reader gives no such answer for one point, so no map shows it.
TEST(CoverAnswer, ServesItsOwnViewSetOrTheDetailFormOfItsOrdinaryOne) {
  struct Case {
    std::int32_t wanted;
    std::int32_t answer;
    bool serves;
  } cases[] = {{1, 10, true},  {2, 11, true},  {3, 12, true},  {11, 11, true}, {10, 1, false},
               {11, 2, false}, {12, 3, false}, {1, 11, false}, {4, 13, false}, {10, 19, false}};
  for (const Case& c : cases) {
    pictora::ScaleLevel wanted;
    wanted.level = 2;
    wanted.viewSet = c.wanted;
    EXPECT_EQ(pictora::coverAnswerServes(wanted, 2, c.answer), c.serves) << c.wanted << " " << c.answer;
    EXPECT_FALSE(pictora::coverAnswerServes(wanted, 1, c.wanted)) << c.wanted;
  }
}

TEST_F(Engine, DrawIconGivesA24PixelBoxCentredOnThePoint) {
  PictoraProxy& e = create(2);
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  pictora::TextDC dc(image);
  pictora::Rect out;
  const pictora::Point centre{30, 20};
  e.DrawIcon(&dc, &centre, 0xF040, &out);
  EXPECT_EQ(out, (pictora::Rect{18, 8, 42, 32}));
}

TEST_F(Engine, DestroyDestroysTheWindowsStillAttachedFirst) {
  PictoraProxy& e = create(0);
  Log log;
  FakeMapWindow a(e, log, "a"), b(e, log, "b"), c(e, log, "c");
  c.Destroy(0);
  log.clear();
  destroy(e);
  EXPECT_EQ(log, (Log{"a.Destroy(0)", "b.Destroy(0)"}));
}

// Deferred destruction: a window's own thread cannot delete it, so it has the engine's hidden
// window finish the job on the user-interface thread.
TEST_F(Engine, HiddenWindowFinishesDeferredDestructionThroughTheEventLoop) {
  PictoraProxy& e = create(2);
  Log log;
  FakeMapWindow a(e, log, "a"), b(e, log, "b");
  a.Destroy(1);
  EXPECT_EQ(log, (Log{"a.Destroy(1)"}));
  EXPECT_TRUE(e.isAttached(&a));
  deliverPosted();
  EXPECT_EQ(log, (Log{"a.Destroy(1)", "a.Destroy(0)"}));
  EXPECT_FALSE(e.isAttached(&a));

  // WM_USER carries the argument of Destroy; a null window or one no longer attached is ignored.
  log.clear();
  platform::ui::postMessage(e.hiddenWindow(), platform::ui::WM_USER, b.handle(), 0);
  platform::ui::postMessage(e.hiddenWindow(), platform::ui::WM_USER, 0, 1);
  platform::ui::postMessage(e.hiddenWindow(), platform::ui::WM_USER + 1, a.handle(), 0);
  deliverPosted();
  EXPECT_EQ(log, (Log{"b.Destroy(0)"}));
  EXPECT_TRUE(e.windows().empty());
}

TEST_F(Engine, MessagesPendingWhenTheEngineIsDestroyedAreDropped) {
  PictoraProxy& e = create(1);
  Log log;
  FakeMapWindow a(e, log, "a");
  EXPECT_TRUE(e.PostToHiddenWindow(&a));
  destroy(e);
  deliverPosted();
  EXPECT_EQ(log, (Log{"a.Destroy(0)"}));
}

}  // namespace
