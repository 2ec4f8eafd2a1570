// Sheet frames and the marks of reserved sheets, sheets on the card and sheets marked for
// removal appear on a window's picture and toggle back.
#include <gtest/gtest.h>

#include <thread>

#include "../engine/pictora_proxy.h"
#include "../mesh/mesh_drawing.h"
#include "map_window_fixture.h"
#include "terrava/map_sheets.h"

using pictora::MapWindowThread;
using pictora::PictoraProxy;

namespace {

// The card holds the tiles the test gives it.
class FakeCard : public pictora::CardTileSource {
 public:
  void GetKDF2MeshesInRect(const MapRectangle&, int level, std::vector<pictora::CardTile>& out) override {
    if (fail) throw std::runtime_error("card removed");
    if (level == 1) out.insert(out.end(), tiles.begin(), tiles.end());
  }
  std::vector<pictora::CardTile> tiles;
  bool fail = false;
};

class MeshStates : public MapWindowFixture {
 protected:
  void TearDown() override {
    pictora::setCardTileSource(nullptr, nullptr);
    MapWindowFixture::TearDown();
  }

  // The test sheet's record among the sheets under the window.
  TerravaMesh2 sheetUnder(MapWindowThread& w) {
    std::vector<TerravaMesh2> all(64);
    all.resize(terrava_readMesh2(w.deltaWindow(), 64, all.data()));
    for (const TerravaMesh2& m : all)
      if (m.zuyou == sheet_) return m;
    ADD_FAILURE() << "the test sheet is not under the window";
    return {};
  }
  pictora::Rect frameOf(MapWindowThread& w, const TerravaMesh2& m) {
    pictora::Rect f;
    w.MapRect2Rect2D(&m.rect, &f);
    return f;
  }
  // Marks the test sheet on the newest picture.
  std::vector<pictora::KDF2TerravaMesh> mark(MapWindowThread& w, int mode) {
    pictora::LayerRecordBuffer buffer;
    buffer.Allocate(sizeof(TerravaMesh2));
    const TerravaMesh2 m = sheetUnder(w);
    std::memcpy(buffer.records(), &m, sizeof m);
    buffer.used = sizeof m;
    std::vector<pictora::KDF2TerravaMesh> changed;
    pictora::Rect update{};
    platform::ui::DeviceContext* dc = w.LockSurface(1);
    pictora::MarkMeshes(buffer, *dc, w, mode, &update, &changed, 1);
    w.UnlockSurface(dc);
    return changed;
  }
  // A window whose centre is the test sheet's north-west corner: the sheet fills the lower right
  // quarter, its frame's left and top edges cross the window.
  MapWindowThread& cornerWindow(PictoraProxy& e) { return window(e, 200, 150, NormalCoord{0, 32768}); }
  static QPoint inside(const pictora::Rect& f) { return QPoint(f.left + 20, f.top + 20); }
  static QPoint onLeftEdge(const pictora::Rect& f) { return QPoint(f.left, f.top + 20); }
  QRgb insideOf(MapWindowThread& w, const pictora::Rect& f) { return picture(w).pixel(inside(f)); }
  static QRgb xorOf(QRgb p, pictora::COLORREF c) { return 0xFF000000u | ((p ^ rgbOf(c)) & 0xFFFFFF); }

  FakeCard card;
};

TEST_F(MeshStates, SheetsGetWhiteFramesAndTheReservedMarkTogglesBack) {
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = cornerWindow(e);
  e.ShowMeshFrames(1, 0);
  w.Redraw(1);
  const QImage plain = picture(w);
  const pictora::Rect f = frameOf(w, sheetUnder(w));
  ASSERT_TRUE(f.left > 50 && f.left < 150 && f.top > 40 && f.top < 110) << f.left << "," << f.top;
  EXPECT_EQ(plain.pixel(onLeftEdge(f)), 0xFFFFFFFFu) << "white outline";
  const QRgb background = plain.pixel(inside(f));
  const auto& c = w.xorColours();

  ASSERT_EQ(mark(w, 1).size(), 1u);
  EXPECT_EQ(insideOf(w, f), xorOf(background, c[1]));
  EXPECT_EQ(picture(w).pixel(onLeftEdge(f)), 0xFF000000u) << "black outline";
  // A new picture draws the mark from the sheet's state.
  w.Redraw(1);
  EXPECT_EQ(insideOf(w, f), xorOf(background, c[1]));
  ASSERT_EQ(mark(w, 0).size(), 1u);
  EXPECT_EQ(picture(w), plain) << "taking the reservation back restores the plain frame";
  EXPECT_TRUE(mark(w, 0).empty()) << "nothing more to take back";
}

TEST_F(MeshStates, ASheetOnTheCardCanBeMarkedForRemovalAndBack) {
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = cornerWindow(e);
  pictora::setCardTileSource(&card, nullptr);
  e.ShowMeshFrames(1, 0);
  w.Redraw(1);
  const QRgb background = insideOf(w, frameOf(w, sheetUnder(w)));
  card.tiles.push_back(pictora::CardTile{sheetUnder(w).rect, 1});
  w.Redraw(1);
  const pictora::Rect f = frameOf(w, sheetUnder(w));
  const auto& c = w.xorColours();
  EXPECT_EQ(insideOf(w, f), xorOf(background, c[0])) << "on the card";
  const QImage onCard = picture(w);

  ASSERT_EQ(mark(w, 0).size(), 1u);
  EXPECT_EQ(insideOf(w, f), xorOf(background, c[2])) << "marked for removal";
  EXPECT_EQ(w.selectedMeshCount(), 1);
  w.Redraw(1);
  EXPECT_EQ(insideOf(w, f), xorOf(background, c[2]));
  ASSERT_EQ(mark(w, 1).size(), 1u);
  EXPECT_EQ(picture(w), onCard);
  EXPECT_EQ(w.selectedMeshCount(), 0);

  // A card that fails to answer leaves the sheets without card marks; the picture is drawn.
  card.fail = true;
  w.Redraw(1);
  EXPECT_EQ(insideOf(w, f), background);
}

TEST_F(MeshStates, DetailFramesAreDrawnInXorAroundEachSheet) {
  detailSplit = 2;
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = cornerWindow(e);
  const pictora::Rect f = frameOf(w, sheetUnder(w));
  const QImage image = picture(w);
  const QRgb background = image.pixel(inside(f));
  EXPECT_EQ(image.pixel(onLeftEdge(f)), xorOf(background, 0xFFFFFF));
  w.ShowDetailMeshFrames(0);
  w.Redraw(1);
  EXPECT_EQ(picture(w).pixel(onLeftEdge(f)), background);
}

// Marks hang on the sheets of the window's level, not on the detail sheets whose frames a level-0
// picture shows (by default): a reserved sheet keeps its fill in the next picture.
TEST_F(MeshStates, AReservedSheetKeepsItsFillWhereDetailFramesAreShown) {
  detailSplit = 2;
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = cornerWindow(e);
  e.ShowMeshFrames(1, 0);
  w.Redraw(1);
  const pictora::Rect f = frameOf(w, sheetUnder(w));
  const QRgb background = insideOf(w, f);
  ASSERT_EQ(mark(w, 1).size(), 1u);
  const QRgb reserved = xorOf(background, w.xorColours()[1]);
  ASSERT_EQ(insideOf(w, f), reserved);
  w.Redraw(1);
  EXPECT_EQ(insideOf(w, f), reserved);
}

// Showing the sheet frames again forgets the marks, and the marks' memory goes with them.
TEST_F(MeshStates, ShowingTheFramesAgainForgetsTheMarks) {
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = cornerWindow(e);
  e.ShowMeshFrames(1, 0);
  w.Redraw(1);
  const QImage plain = picture(w);
  ASSERT_EQ(mark(w, 1).size(), 1u);
  ASSERT_NE(sheetUnder(w).state2, nullptr);
  e.ShowMeshFrames(1, 1);
  EXPECT_EQ(sheetUnder(w).state2, nullptr);
  EXPECT_EQ(picture(w), plain);
}

// A pass reads the sheets' marks only under the engine's mesh lock: marks that the user-interface
// thread clears while the pass waits for the lock are not read after they were freed (the
// address sanitizer sees such a read).
TEST_F(MeshStates, MarksClearedWhileAPassWaitsForTheMeshLockAreNotRead) {
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = cornerWindow(e);
  e.ShowMeshFrames(1, 0);
  // Above level 0 the pass reads the sheets for their frames before it draws their marks.
  w.SetScale(e.ScaleOfLevel(1, 11, 1), 1, 1);
  waitIdle(w);
  ASSERT_EQ(w.currentLevel()->level, 1);
  const QImage plain = picture(w);
  pictora::LayerRecordBuffer buffer;
  buffer.Allocate(64 * sizeof(TerravaMesh2));
  const std::uint16_t n =
      terrava_readMesh2(w.deltaWindow(), 64, reinterpret_cast<TerravaMesh2*>(buffer.records()));
  ASSERT_GT(n, 0);
  buffer.used = n * sizeof(TerravaMesh2);
  std::vector<pictora::KDF2TerravaMesh> changed;
  pictora::Rect update{};
  platform::ui::DeviceContext* dc = w.LockSurface(1);
  pictora::MarkMeshes(buffer, *dc, w, 1, &update, &changed, 1);
  w.UnlockSurface(dc);
  ASSERT_EQ(changed.size(), n);
  ASSERT_NE(picture(w), plain);
  {
    std::lock_guard meshLock(e.meshLock());
    w.Redraw(1);
    // Time for the pass to come up to the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    e.ClearAllMeshes();
  }
  EXPECT_EQ(picture(w), plain);
}

}  // namespace
