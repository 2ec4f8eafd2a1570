// The vehicle-position marker drawn into a real map window: its box, its colours, and its place in
// flat and tilted views.
#include "pictora/position_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <set>

#include "map_window_fixture.h"
#include "pictora/units.h"
#include "platform/ui/gdi_context.h"

namespace {

class PositionIcon : public MapWindowFixture {
 protected:
  void SetUp() override {
    MapWindowFixture::SetUp();
    image.fill(Qt::white);
  }
  std::set<QRgb> colours() const {
    std::set<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) found.insert(image.pixel(x, y) & 0xFFFFFF);
    return found;
  }
  // The window centred on the middle of the test sheet.
  pictora::MapWindowThread& centredWindow() {
    pictora::PictoraProxy& e = engineWith(discbuilder::UnitSpec{});
    engine_ = &e;
    return window(e, 100, 100);
  }
  void draw(pictora::MapWindowThread& w, const MapCoord& position, pictora::PositionStatus status,
            pictora::Rect& out, long heading = 0) {
    platform::ui::DeviceContext dc(image);
    pictora::DrawPositionIcon(&dc, position, heading, &w, status, out);
  }
  // The pixels of one colour: their count, bounding box and centre.
  struct Spread {
    int count = 0, left = 1000, top = 1000, right = -1, bottom = -1;
    double x = 0, y = 0;
  };
  Spread spreadOf(QRgb colour) const {
    Spread s;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if ((image.pixel(x, y) & 0xFFFFFF) != colour) continue;
        ++s.count;
        s.left = std::min(s.left, x), s.right = std::max(s.right, x);
        s.top = std::min(s.top, y), s.bottom = std::max(s.bottom, y);
        s.x += x, s.y += y;
      }
    }
    if (s.count) s.x /= s.count, s.y /= s.count;
    return s;
  }
  static constexpr QRgb kMain = 0xFF0000, kDark = 0x990000;

  QImage image{100, 100, QImage::Format_RGB32};
  pictora::PictoraProxy* engine_ = nullptr;
};

TEST_F(PositionIcon, DrawsTheArrowInTheStatusColoursInsideItsBox) {
  pictora::MapWindowThread& w = centredWindow();
  pictora::Rect out;
  draw(w, at(*engine_, 16384, 16384), pictora::PositionStatus4, out);
  EXPECT_EQ(out, (pictora::Rect{34, 34, 65, 65}));
  const std::set<QRgb> found = colours();
  for (QRgb c : {0xFF0000u, 0x990000u, 0x000000u}) EXPECT_TRUE(found.count(c)) << std::hex << c;
  // Nothing lands outside the box with the ring's and the shadow's reach.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (x < out.left - 1 || y < out.top - 1 || x > out.right + 6 || y > out.bottom + 10) {
        EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
      }
}

// The arrow's tip stands on the position and its body trails behind it: the heading (a binary
// angle of the full circle, clockwise from up) turns it whole, its dark half always on the right
// of the way it points.
TEST_F(PositionIcon, TheHeadingTurnsTheArrowAboutThePosition) {
  pictora::MapWindowThread& w = centredWindow();
  struct Case {
    long heading;
    int bodyX, bodyY;  // where the body lies from the position: -1, 0 or 1
  } cases[] = {
      {0, 0, 1}, {0x40000000L, -1, 0}, {static_cast<long>(0x80000000UL), 0, -1}, {-0x40000000L, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    image.fill(Qt::white);
    pictora::Rect out;
    draw(w, at(*engine_, 16384, 16384), pictora::PositionStatus4, out, c.heading);
    const Spread main = spreadOf(kMain), dark = spreadOf(kDark);
    ASSERT_GT(main.count, 10);
    ASSERT_GT(dark.count, 10);
    const double tipX = (out.left + out.right) / 2.0, tipY = (out.top + out.bottom) / 2.0;
    EXPECT_NEAR((main.x + dark.x) / 2 - tipX, 7.0 * c.bodyX, 2.5);
    EXPECT_NEAR((main.y + dark.y) / 2 - tipY, 7.0 * c.bodyY, 2.5);
    // From the main half to the dark half, turning right from the way the arrow points.
    const double cross = (-c.bodyX) * (dark.y - main.y) - (-c.bodyY) * (dark.x - main.x);
    EXPECT_GT(cross, 0);
  }
}

// As the view tilts towards the horizon the arrow is drawn wider, never taller: lying on the
// ground, it is seen from the side.
TEST_F(PositionIcon, TheTiltStretchesTheArrowAcrossOnly) {
  pictora::MapWindowThread& w = centredWindow();
  const auto extent = [&](long heading) {
    image.fill(Qt::white);
    pictora::Rect out;
    draw(w, at(*engine_, 16384, 16384), pictora::PositionStatus4, out, heading);
    const Spread main = spreadOf(kMain), dark = spreadOf(kDark);
    return std::pair{std::max(main.right, dark.right) - std::min(main.left, dark.left) + 1,
                     std::max(main.bottom, dark.bottom) - std::min(main.top, dark.top) + 1};
  };
  // Pointing up, its width lies across the view; pointing right, its length.
  const auto [flatWidth, flatHeight] = extent(0);
  const auto [flatLength, flatSpan] = extent(0x40000000L);
  w.GetViewPoint()->SetViewPoint(0.0, 1.0, 0.0, 0.0, nullptr);
  w.Redraw(1);
  waitIdle(w);
  // The stretch is 1 + cos(tilt) / 2, some 1.27 here: a few pixels on an arrow of ten.
  const auto [tiltedWidth, tiltedHeight] = extent(0);
  const auto [tiltedLength, tiltedSpan] = extent(0x40000000L);
  EXPECT_GE(tiltedWidth, flatWidth + 2);
  EXPECT_LE(tiltedWidth, flatWidth + 5);
  EXPECT_EQ(tiltedHeight, flatHeight);
  EXPECT_GE(tiltedLength, flatLength + 2);
  EXPECT_LE(tiltedLength, flatLength + 5);
  EXPECT_EQ(tiltedSpan, flatSpan);
}

TEST_F(PositionIcon, AStatusWithoutColoursIsDrawnGray) {
  pictora::MapWindowThread& w = centredWindow();
  pictora::Rect out;
  draw(w, at(*engine_, 16384, 16384), static_cast<pictora::PositionStatus>(7), out);
  EXPECT_TRUE(colours().count(0x808080u));
  EXPECT_FALSE(colours().count(0xFF0000u));
}

TEST_F(PositionIcon, NothingIsDrawnWhenTheBoxMissesTheWindow) {
  pictora::MapWindowThread& w = centredWindow();
  // 250 pixels east of the window's centre.
  MapCoord east = at(*engine_, 16384, 16384);
  east.x += 250 * w.working().xUnitsPerPixel;
  pictora::Rect out;
  draw(w, east, pictora::PositionStatus2, out);
  EXPECT_NEAR(out.left, 284, 1);
  EXPECT_EQ(out.top, 34);
  EXPECT_EQ(colours(), (std::set<QRgb>{0xFFFFFFu}));
}

TEST_F(PositionIcon, TiltedViewPutsTheMarkerWhereTheTiltedMapShowsThePosition) {
  pictora::MapWindowThread& w = centredWindow();
  w.GetViewPoint()->SetViewPoint(0.4, 1.0, 0.0, 0.0, nullptr);
  w.Redraw(1);
  waitIdle(w);
  // A position 15 pixels east and 30 south of the centre in the flat picture, low in the
  // picture where the tilt moves it most.
  MapCoord position = at(*engine_, 16384, 16384);
  position.x += 15 * w.working().xUnitsPerPixel;
  position.y -= 30 * w.working().yUnitsPerPixel;
  pictora::Point flat;
  w.MapCoord2Point2D(position, &flat);
  pictora::Point tilted = flat;
  w.ProjectPoint(tilted);
  ASSERT_GT(std::abs(tilted.x - flat.x) + std::abs(tilted.y - flat.y), 6) << "the tilt moves the point";

  pictora::Rect out;
  draw(w, position, pictora::PositionStatus4, out);
  // The box is centred on the tilted point (the arrow is widened by the tilt's cosine).
  EXPECT_NEAR((out.left + out.right) / 2.0, tilted.x, 1.0);
  EXPECT_NEAR((out.top + out.bottom) / 2.0, tilted.y, 1.0);
  EXPECT_EQ(out.right - out.left, static_cast<int>(tilted.x + 15.5 + 7.75 * std::cos(1.0)) -
                                      static_cast<int>(tilted.x - 15.5 - 7.75 * std::cos(1.0)));
  // The arrow's red half is drawn around that point.
  QRect red;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == 0xFF0000u) red |= QRect(x, y, 1, 1);
  ASSERT_FALSE(red.isEmpty());
  EXPECT_LE(std::abs(red.center().x() - tilted.x), 12);
  EXPECT_LE(std::abs(red.center().y() - tilted.y), 12);
}

}  // namespace
