// What the window's own thread reads of a map window, and switches in it, while the drawing thread
// draws: the drawn view comes whole from one picture, and card-tile reading switched off holds
// from the next picture on. Another thread stands in for the window's thread, with nothing
// between it and the drawing thread but the window's own operations, so that a build with the
// thread sanitizer also sees whether those operations are ordered with the drawing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "map_window_fixture.h"

using pictora::MapWindowThread;
using pictora::PictoraProxy;

namespace {

// A card that holds nothing and counts how often the drawing pass asks it.
class CountingCard : public pictora::CardTileSource {
 public:
  void GetKDF2MeshesInRect(const MapRectangle&, int, std::vector<pictora::CardTile>&) override { ++asks; }
  std::atomic<int> asks{0};
};

bool same(const MapRectangle& x, const MapRectangle& y) {
  return x.centerX == y.centerX && x.centerY == y.centerY && x.width == y.width && x.height == y.height;
}
bool same(const MapCoord& x, const MapCoord& y) { return x.x == y.x && x.y == y.y; }
bool same(const VPMoveVector& x, const VPMoveVector& y) {
  return x.rotation == y.rotation && x.tilt == y.tilt && x.valid == y.valid;
}

struct DrawnView {
  double scale = 0.0;
  MapRectangle rect{};
  MapCoord centre{};
  VPMoveVector vector;
  MapCoord corner{};  // the map point under the window's top-left corner
};

// The drawn view as the map view saves it, one getter after the other.
DrawnView drawnView(MapWindowThread& w) {
  DrawnView v;
  v.scale = w.GetScale();
  w.GetDrawnMapRect(&v.rect);
  w.GetViewCenter(&v.centre);
  w.GetViewPointVector(&v.vector);
  w.Point2MapCoord(pictora::Point{0, 0}, &v.corner);
  return v;
}

// The drawn view taken in one call, as the map view remembers it.
DrawnView drawnViewTogether(MapWindowThread& w) {
  pictora::DrawnView d;
  EXPECT_EQ(w.GetDrawnView(&d), 1) << "a picture has been drawn";
  DrawnView v;
  v.scale = d.scale;
  v.rect = d.mapRect;
  v.centre = d.viewCentre;
  v.vector = d.vector;
  return v;
}

class WindowThreadReads : public MapWindowFixture {
 protected:
  void TearDown() override {
    pictora::setCardTileSource(nullptr, nullptr);
    MapWindowFixture::TearDown();
  }

  // Draws the view of that centre and scale and waits for the picture.
  void show(MapWindowThread& w, const MapCoord& centre, double scale) {
    w.SetCenter(&centre, 1, 0);
    w.SetScale(scale, 1, 1);
    waitIdle(w);
  }
};

TEST_F(WindowThreadReads, TheDrawnViewReadWhilePicturesAreDrawnIsAlwaysOnePicturesWhole) {
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = window(e);
  const MapCoord near = at(e, 16384, 16384), far = at(e, 24000, 9000);
  show(w, near, kLevel0Scale);
  const DrawnView a = drawnView(w);
  show(w, far, 3.0);
  const DrawnView b = drawnView(w);
  ASSERT_NE(a.scale, b.scale);
  ASSERT_NE(a.rect.centerX, b.rect.centerX);
  ASSERT_NE(a.centre.y, b.centre.y);
  ASSERT_NE(a.corner.x, b.corner.x);

  // Each value on its own belongs to one of the two pictures; a value put together from both
  // (a rectangle with one picture's centre and the other's size) belongs to neither. The drawn
  // view taken in one call belongs to one picture as a whole, as the view that the program
  // remembers and saves must.
  const auto onePictures = [](const DrawnView& v, const DrawnView& p) {
    return v.scale == p.scale && same(v.rect, p.rect) && same(v.centre, p.centre) && same(v.vector, p.vector);
  };
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, mixed{0}, wholeReads{0}, torn{0};
  std::thread windowThread([&] {
    while (!done) {
      const DrawnView v = drawnView(w);
      const bool whole = (v.scale == a.scale || v.scale == b.scale) &&
                         (same(v.rect, a.rect) || same(v.rect, b.rect)) &&
                         (same(v.centre, a.centre) || same(v.centre, b.centre)) && same(v.vector, a.vector) &&
                         (same(v.corner, a.corner) || same(v.corner, b.corner));
      mixed += whole ? 0 : 1;
      ++reads;
      std::this_thread::yield();
    }
  });
  std::thread rememberingThread([&] {
    while (!done) {
      const DrawnView v = drawnViewTogether(w);
      torn += onePictures(v, a) || onePictures(v, b) ? 0 : 1;
      ++wholeReads;
    }
  });
  // Pictures go on until the other thread has read all along a good number of them.
  for (int i = 0; i < 20 || reads < 200; ++i) show(w, i % 2 ? far : near, i % 2 ? 3.0 : kLevel0Scale);
  show(w, far, 3.0);
  done = true;
  windowThread.join();
  rememberingThread.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_EQ(torn, 0) << "of " << wholeReads << " reads of the whole drawn view";
  const DrawnView last = drawnView(w);
  EXPECT_EQ(last.scale, b.scale) << "the last picture's view";
  EXPECT_TRUE(same(last.rect, b.rect));
  EXPECT_TRUE(same(last.centre, b.centre));
  EXPECT_TRUE(same(last.corner, b.corner));
}

// The card's tiles are read only for pictures with sheet frames and while the window reads them:
// either switch, turned off, keeps the card from being asked from the next picture on.
TEST_F(WindowThreadReads, SwitchesThatTurnTheCardMarksOffHoldFromTheNextPicture) {
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  // Centred on the test sheet's corner, so that sheets lie under the window and their frames,
  // and with them the card's tiles, are drawn.
  MapWindowThread& w = window(e, 200, 150, NormalCoord{0, 32768});
  CountingCard card;
  pictora::setCardTileSource(&card, nullptr);
  e.ShowMeshFrames(1, 0);
  const std::pair<const char*, std::function<void(int)>> switches[] = {
      {"card-tile reading", [&](int on) { w.EnableReadKDF2Mesh(on); }},
      {"sheet frames", [&](int on) { e.ShowMeshFrames(on, 0); }},
  };
  for (const auto& [name, turn] : switches) {
    SCOPED_TRACE(name);
    // Switched back and forth while pictures are drawn, as the window's thread does (and, for
    // card-tile reading, the converter's): an unordered switch shows only under the thread
    // sanitizer.
    std::atomic<bool> done{false};
    std::atomic<int> turns{0};
    std::thread windowThread([&] {
      while (!done) {
        turn(++turns % 2);
        std::this_thread::yield();
      }
    });
    for (int i = 0; i < 20 || turns < 200; ++i) {
      w.Redraw(1);
      waitIdle(w);
    }
    done = true;
    windowThread.join();

    turn(0);
    const int asked = card.asks;
    w.Redraw(1);
    waitIdle(w);
    EXPECT_EQ(card.asks, asked) << "switched off: the card is not asked";
    turn(1);
    w.Redraw(1);
    waitIdle(w);
    EXPECT_GT(card.asks, asked) << "switched on again";
  }
}

// A quick picture of a tilted view is followed by one of full quality unless a current position
// is shown. The position comes and goes on the window's thread while the drawing thread decides
// on the picture that follows: an unordered look at it shows only under the thread sanitizer.
TEST_F(WindowThreadReads, ACurrentPositionComesAndGoesWhileTiltedPicturesAreDrawn) {
  PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
  MapWindowThread& w = window(e);
  const VPMoveVector tilt{0.0, 1.0, VPMoveVector::kTiltValid};
  const std::size_t heard = owner.codes().size();
  ASSERT_EQ(w.MoveViewPoint(&tilt, 1, 1), 1);
  ASSERT_TRUE(owner.waitFor(heard + 2)) << "the quick picture and the full-quality one";
  waitIdle(w);

  const MapCoord position = at(e, 16384, 16384);
  std::atomic<bool> done{false};
  std::atomic<int> turns{0};
  std::thread windowThread([&] {
    while (!done) {
      if (++turns % 2)
        w.SetCurrentPosition(&position, 0);
      else
        w.ClearCurrentPosition();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 20 || turns < 200; ++i) {
    w.Rotate(0.01, 1, 1);
    waitIdle(w);
  }
  done = true;
  windowThread.join();
  w.ClearCurrentPosition();
  waitIdle(w);
}

}  // namespace
