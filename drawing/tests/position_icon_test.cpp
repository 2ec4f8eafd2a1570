#include "pictora/position_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "pictora/view_point.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi_context.h"

namespace {

// A flat, north-up window that puts every map position at one point.
class IconWindow : public pictora::PositionIconWindow {
 public:
  const ViewPoint* GetViewPoint() override { return &view; }
  pictora::Point MapCoord2Point(const MapCoord&) override { return at; }
  std::uint32_t ConvertColorDark(std::uint32_t c) override { return c; }
  pictora::Rect windowRect() override { return {0, 0, 100, 100}; }

  ViewPoint view;
  pictora::Point at{50, 50};
};

class PositionIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::ensureApplication();
    image.fill(Qt::white);
  }
  std::set<QRgb> colours() const {
    std::set<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) found.insert(image.pixel(x, y) & 0xFFFFFF);
    return found;
  }
  void draw(pictora::PositionStatus status, pictora::Rect& out) {
    platform::ui::DeviceContext dc(image);
    pictora::DrawPositionIcon(&dc, MapCoord{}, 0, &window, status, out);
  }

  QImage image{100, 100, QImage::Format_RGB32};
  IconWindow window;
};

TEST_F(PositionIcon, DrawsTheArrowInTheStatusColoursInsideItsBox) {
  pictora::Rect out;
  draw(pictora::PositionStatus4, out);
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

TEST_F(PositionIcon, AStatusWithoutColoursIsDrawnGray) {
  pictora::Rect out;
  draw(static_cast<pictora::PositionStatus>(7), out);
  EXPECT_TRUE(colours().count(0x808080u));
  EXPECT_FALSE(colours().count(0xFF0000u));
}

TEST_F(PositionIcon, NothingIsDrawnWhenTheBoxMissesTheWindow) {
  window.at = {300, 40};
  pictora::Rect out;
  draw(pictora::PositionStatus2, out);
  EXPECT_EQ(out, (pictora::Rect{284, 24, 315, 55}));
  EXPECT_EQ(colours(), (std::set<QRgb>{0xFFFFFFu}));
}

}  // namespace
