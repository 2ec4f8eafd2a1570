#include "view/zoom_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "view/view_messages.h"
#include "view/zoom_controls.h"

namespace {

using orlique::ZoomView;

void pump(int ms = 0) {
  QApplication::processEvents();
  if (ms > 0) QTest::qWait(ms);
  QApplication::processEvents();
}

// A zoom view that records its zoom requests and agrees to each.
class RecordingZoomView : public ZoomView {
 public:
  RecordingZoomView() : ZoomView(nullptr) {}
  bool OnZoom(unsigned code, double scale) override {
    requests.emplace_back(code, scale);
    return agree;
  }
  void wheelTurned(int delta) override { wheels.push_back(delta); }
  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override {
    if (message == orlique::WM_VSCROLL) scrolls.push_back(orlique::loWord(wParam));
    return ZoomView::handleMessage(message, wParam, lParam);
  }
  std::vector<int> scrolls;
  std::vector<std::pair<unsigned, double>> requests;
  std::vector<int> wheels;
  bool agree = true;
};

class ZoomViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::ui::ensureApplication(); }
  ZoomViewTest() {
    view_.resize(400, 300);
    view_.SetScaleLevels(int(levels_.size()), levels_.data(), 1.111111, 0.9);
    view_.UpdateZoomControls(10.0);
    view_.show();
    pump();
    // A request from an earlier test must not count as the last one.
    scroll(orlique::SB_ENDSCROLL, 0);
    view_.requests.clear();
  }
  void scroll(int code, int position) {
    platform::ui::sendMessage(&view_, orlique::WM_VSCROLL, orlique::makeWParam(code, position), 0);
  }
  std::vector<double> levels_{1000.0, 100.0, 10.0, 1.0, 0.5};
  RecordingZoomView view_;
};

TEST_F(ZoomViewTest, TheControlsSitInTheRightStripAndShowTheScaleOnTheLogarithmicLadder) {
  orlique::LMSliderCtrl* slider = view_.slider();
  EXPECT_EQ(slider->geometry(), QRect(400 - 21, 0, 21, 300 - 33));
  EXPECT_EQ(view_.zoomButtons()->geometry(), QRect(400 - 21, 300 - 33, 21, 33));
  // offset 70 (ln 0.5 = -0.69): the slider runs from -(690 + 70) at the top to -1 at the bottom.
  EXPECT_EQ(slider->minimum(), -760);
  EXPECT_EQ(slider->maximum(), -1);
  EXPECT_EQ(slider->tickCount(), 5);
  int low = 0, high = 0;
  view_.zoomButtons()->GetRange(&low, &high);
  EXPECT_EQ(std::pair(low, high), std::pair(1, 760));
  // ln 10 x 100 + 70 = 300.25.
  EXPECT_EQ(slider->pos(), -300);
  EXPECT_EQ(view_.zoomButtons()->pos(), 300);
  EXPECT_EQ(view_.scrollPosition(), -300);
  // Not a scale: the controls stay.
  view_.UpdateZoomControls(std::nan(""));
  view_.UpdateZoomControls(-4.0);
  EXPECT_EQ(slider->pos(), -300);
  EXPECT_EQ(view_.currentScale(), 10.0);
}

TEST_F(ZoomViewTest, ACommandStepWalksTheLadderAndBeepsAtTheEnd) {
  EXPECT_EQ(view_.NextScaleIn(), 1.0);
  EXPECT_EQ(view_.NextScaleIn(), 0.5);
  const int beeps = orlique::messageBeepCount();
  EXPECT_EQ(view_.NextScaleIn(), 0.5);
  EXPECT_EQ(orlique::messageBeepCount(), beeps + 1);
  EXPECT_EQ(view_.NextScaleOut(), 1.0);
}

TEST_F(ZoomViewTest, AClickOnTheTrackTracksTheThumbThereAndTheReleaseEndsTheZoom) {
  orlique::LMSliderCtrl* slider = view_.slider();
  const int y = slider->yOf(-100);  // a scale of exp((100 - 70) / 100)
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(10, y));
  pump();
  ASSERT_EQ(view_.requests.size(), 1u);
  EXPECT_EQ(view_.requests[0].first, orlique::kZoomTrack);
  EXPECT_NEAR(view_.requests[0].second, std::exp(double(std::abs(slider->pos()) - 70) / 100), 1e-9);
  EXPECT_NEAR(std::abs(slider->pos()), 100, 2);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(10, y));
  pump();
  // The position report after tracking is ignored; the end carries the tracked scale.
  ASSERT_EQ(view_.requests.size(), 2u);
  EXPECT_EQ(view_.requests[1].first, orlique::kZoomEnd);
  EXPECT_EQ(view_.requests[1].second, view_.requests[0].second);

  // A drag beyond the bottom stops at the finest level.
  view_.requests.clear();
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(10, y));
  QTest::mouseMove(slider, QPoint(10, slider->height() + 40));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(10, slider->height() + 40));
  pump();
  ASSERT_FALSE(view_.requests.empty());
  // The bottom position stands for the finest level, truncated: exp((1 - 70) / 100).
  EXPECT_EQ(slider->pos(), -1);
  EXPECT_EQ(view_.requests.back().first, orlique::kZoomEnd);
  EXPECT_NEAR(view_.requests.back().second, std::exp(-0.69), 1e-12);
}

TEST_F(ZoomViewTest, HoldingAButtonStepsByTheViewsRatioUntilReleased) {
  orlique::ZoomButton* down = view_.zoomButtons()->downButton();
  QTest::mousePress(down, Qt::LeftButton, {}, QPoint(5, 5));
  pump(80);
  QTest::mouseRelease(down, Qt::LeftButton, {}, QPoint(5, 5));
  pump(30);
  ASSERT_GE(view_.requests.size(), 2u);
  double expected = 10.0;
  for (std::size_t i = 0; i + 1 < view_.requests.size(); ++i) {
    expected *= 0.9;
    EXPECT_EQ(view_.requests[i].first, orlique::kZoomStepIn);
    EXPECT_NEAR(view_.requests[i].second, expected, 1e-9);
  }
  EXPECT_EQ(view_.requests.back().first, orlique::kZoomEnd);
  EXPECT_FALSE(view_.zoomButtons()->repeating());

  // A press released before the first repeat still reports the end (which the view, having just
  // ended a zoom, lets pass).
  view_.requests.clear();
  view_.scrolls.clear();
  QTest::mouseClick(down, Qt::LeftButton, {}, QPoint(5, 5));
  pump();
  EXPECT_EQ(view_.scrolls, std::vector<int>{orlique::SB_ENDSCROLL});
  EXPECT_TRUE(view_.requests.empty());
}

TEST_F(ZoomViewTest, AStepAtTheEndTheSliderShowsGoesNowhereAndTheLadderClampsTheRest) {
  view_.UpdateZoomControls(1000.0);
  scroll(orlique::SB_THUMBPOSITION, 760);
  EXPECT_TRUE(view_.requests.empty());
  // Beyond the ends requests are clamped into the ladder.
  scroll(orlique::SB_THUMBTRACK, 900);
  ASSERT_EQ(view_.requests.size(), 1u);
  EXPECT_EQ(view_.requests[0], std::pair(unsigned(orlique::kZoomTrack), 1000.0));
  scroll(orlique::SB_BOTTOM, 0);
  scroll(orlique::SB_TOP, 0);
  EXPECT_EQ(view_.requests[1], std::pair(unsigned(orlique::kZoomToFinest), 0.5));
  EXPECT_EQ(view_.requests[2], std::pair(unsigned(orlique::kZoomToWidest), 1000.0));
  // A refused request puts the controls back to the current scale.
  view_.agree = false;
  scroll(orlique::SB_THUMBTRACK, 100);
  EXPECT_EQ(view_.slider()->pos(), -760);
  // The scroll keys turn the wheel.
  scroll(orlique::SB_LINEUP, 0);
  scroll(orlique::SB_PAGEDOWN, 0);
  EXPECT_EQ(view_.wheels, (std::vector<int>{120, -240}));
}

TEST_F(ZoomViewTest, TicksAndEndMarksAreDrawnBelowTwentyTicks) {
  const auto tickRowIsMarked = [&](ZoomView& view) {
    const QImage picture = view.slider()->grab().toImage();
    const int y = view.slider()->tickPosition(1);
    // The white part of the tick line from L + 4 to M + 2.
    return picture.pixelColor(8, y) == QColor(Qt::white);
  };
  std::vector<double> nineteen, twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(1000.0 / std::pow(1.5, i));
  nineteen.assign(twenty.begin(), twenty.end() - 1);
  RecordingZoomView a, b;
  for (auto [view, ladder] : {std::pair{&a, &nineteen}, std::pair{&b, &twenty}}) {
    view->resize(300, 600);
    view->SetScaleLevels(int(ladder->size()), ladder->data(), 1.111111, 0.9);
    view->UpdateZoomControls(1000.0);
  }
  EXPECT_EQ(a.slider()->tickCount(), 19);
  EXPECT_EQ(b.slider()->tickCount(), 20);
  EXPECT_TRUE(tickRowIsMarked(a));
  EXPECT_FALSE(tickRowIsMarked(b));
}

}  // namespace
