// Translucent overlays over a map view, offscreen: the map picture under a control tinted towards
// its glass colour, the fake colour where there is no map, the shadowed text, and the manager's
// repaints.
#include "basalis/map_trans_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <stdexcept>

#include "platform/ui/application.h"

namespace {

using platform::ui::DeviceContext;
using platform::ui::Rect;

// A map view that lends a picture of two halves: red 200 on the left, (0, 100, 240) on the right.
class PictureView : public QWidget, public basalis::TransMapView {
 public:
  explicit PictureView(QWidget* parent) : QWidget(parent), picture_(200, 150, QImage::Format_RGB32) {
    QPainter p(&picture_);
    p.fillRect(0, 0, 100, 150, QColor(200, 0, 0));
    p.fillRect(100, 0, 100, 150, QColor(0, 100, 240));
    p.end();
    dc_ = std::make_unique<DeviceContext>(picture_);
  }
  DeviceContext* LockMapPicture() override {
    if (!hasPicture) throw std::runtime_error("no finished picture");
    ++locks;
    return dc_.get();
  }
  void UnlockMapPicture(DeviceContext* dc) override {
    ++unlocks;
    EXPECT_EQ(dc, dc_.get());
  }
  DeviceContext* picture() { return dc_.get(); }

  bool hasPicture = true;
  int locks = 0, unlocks = 0;

 private:
  QImage picture_;
  std::unique_ptr<DeviceContext> dc_;
};

// A glass label: the glass background and its text with a shadow, as the program's controls
// paint themselves.
class GlassLabel : public QWidget, public MapTransparentWnd {
 public:
  GlassLabel(QWidget* parent, QString text) : QWidget(parent), text_(std::move(text)) {}
  int paints = 0;
  Rect textRect;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    DeviceContext dc(image);
    DrawBaseWnd(&dc);
    Rect r = textRect.isEmpty() ? Rect{0, 0, width(), height()} : textRect;
    DrawShadowText(&dc, text_, &r, basalis::DT_CENTER | basalis::DT_VCENTER | basalis::DT_SINGLELINE);
    QPainter(this).drawImage(0, 0, image);
  }

 private:
  QString text_;
};

// The glass formula: the channel moves alpha / 256 of the way to the glass, rounded down.
int glass(int c, int g, int alpha) { return c + ((alpha * (g - c)) >> 8); }

class TransWndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::ui::ensureApplication(); }

  void SetUp() override {
    frame = std::make_unique<QWidget>();
    frame->resize(300, 200);
    view = new PictureView(frame.get());
    view->setGeometry(50, 0, 200, 150);
    manager.SetMapView(view);
    frame->show();
  }
  void TearDown() override {
    // The overlays go before the manager, as the program's frame destroys its controls first.
    frame.reset();
  }

  GlassLabel* label(QWidget* parent, QRect geometry, QString text = {}) {
    auto* l = new GlassLabel(parent, std::move(text));
    l->setGeometry(geometry);
    l->InitializeTransWnd(l, &manager);
    l->show();
    return l;
  }

  std::unique_ptr<QWidget> frame;
  PictureView* view = nullptr;
  MapTransWndMgr manager;
};

TEST_F(TransWndTest, ANewOverlayIsBlackGlassWithWhiteTextAndTransparent) {
  MapTransparentWnd w;
  EXPECT_EQ(w.alpha(), 154);
  EXPECT_EQ(w.glassColour(), 0u);
  EXPECT_EQ(w.textColour(), 0xFFFFFFu);
  EXPECT_EQ(w.shadowColour(), 0u);
  EXPECT_TRUE(w.isTransparent());
  EXPECT_FALSE(w.isSnapshotValid());
  EXPECT_EQ(w.GetParentWnd(), nullptr);
  EXPECT_EQ(w.FinalizeTransWnd(), 0);
}

TEST_F(TransWndTest, GlassColourSettersAndTheTextColoursTheyChoose) {
  MapTransparentWnd w;
  w.SetTransColor(255, 255, 255, 100);
  EXPECT_EQ(w.alpha(), 100);
  EXPECT_EQ(w.textColour(), 0u);
  EXPECT_EQ(w.shadowColour(), 0xFFFFFFu);
  // The COLORREF form keeps the text colours and answers the previous glass.
  EXPECT_EQ(w.SetTransColor(0x00CC0010u), 0xFFFFFFu);
  EXPECT_EQ(w.glassColour(), 0x00CC0010u);
  EXPECT_EQ(w.textColour(), 0u);
  w.SetTransColor(0, 204, 204, 97);
  EXPECT_EQ(w.textColour(), 0xFFFFFFu);
  EXPECT_EQ(w.SetAlphaValue(7), 97);
}

TEST_F(TransWndTest, FakeColourIsTheGlassOverLightGrey) {
  struct Case {
    int r, g, b, alpha;
    std::uint32_t want;
  } cases[] = {
      {0, 0, 0, 154, platform::ui::rgb(76, 76, 76)},
      {0, 0, 0, 0, platform::ui::rgb(192, 192, 192)},
      {255, 0, 192, 256, platform::ui::rgb(255, 0, 192)},
      // A strength above 256 overshoots and wraps within the byte.
      {0, 255, 192, 512, platform::ui::rgb(192 - 192 * 2 + 256, (192 + 126) % 256, 192)},
  };
  for (const Case& c : cases) {
    MapTransparentWnd w;
    w.SetTransColor(c.r, c.g, c.b, c.alpha);
    EXPECT_EQ(w.GetTransFakeColor(), c.want) << c.r << "," << c.g << "," << c.b << " alpha " << c.alpha;
  }
}

TEST_F(TransWndTest, ControlShowsTheMapUnderItTintedTowardsItsGlass) {
  GlassLabel* l = label(view, QRect(80, 40, 40, 30));
  l->SetTransColor(0, 204, 204, 97);
  const QImage shot = l->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(40, 30));
  EXPECT_EQ(view->locks, 1);
  EXPECT_EQ(view->unlocks, 1);
  EXPECT_TRUE(l->isSnapshotValid());
  // Columns 0..19 lie over the red half, 20..39 over the blue one.
  EXPECT_EQ(shot.pixel(0, 0), qRgb(glass(200, 0, 97), glass(0, 204, 97), glass(0, 204, 97)));
  EXPECT_EQ(shot.pixel(19, 29), qRgb(glass(200, 0, 97), glass(0, 204, 97), glass(0, 204, 97)));
  EXPECT_EQ(shot.pixel(20, 0), qRgb(glass(0, 0, 97), glass(100, 204, 97), glass(240, 204, 97)));
  EXPECT_EQ(shot.pixel(39, 29), qRgb(glass(0, 0, 97), glass(100, 204, 97), glass(240, 204, 97)));
  // A valid snapshot is painted again without borrowing the picture.
  l->grab();
  EXPECT_EQ(view->locks, 1);
}

TEST_F(TransWndTest, WithoutAMapPictureTheControlShowsItsFakeColourAndTriesAgain) {
  view->hasPicture = false;
  GlassLabel* l = label(view, QRect(10, 10, 20, 20));
  QImage shot = l->grab().toImage();
  // The glass alone would be black; the fake colour is the black glass over light grey.
  EXPECT_EQ(shot.pixel(0, 0), qRgb(76, 76, 76));
  EXPECT_EQ(shot.pixel(19, 19), qRgb(76, 76, 76));
  EXPECT_FALSE(l->isSnapshotValid());
  EXPECT_EQ(view->unlocks, 0);
  view->hasPicture = true;
  shot = l->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), qRgb(glass(200, 0, 154), 0, 0));
}

TEST_F(TransWndTest, OverlayStickingOutOfTheViewShowsOnlyTheVisiblePart) {
  // A child of the frame: its left 10 columns lie left of the map view.
  GlassLabel* l = label(frame.get(), QRect(40, 20, 40, 30));
  const QImage shot = l->grab().toImage();
  EXPECT_EQ(l->GetMapDIB()->width, 30);
  EXPECT_EQ(l->GetMapDIB()->height, 30);
  EXPECT_EQ(shot.pixel(0, 5), qRgb(76, 76, 76));
  EXPECT_EQ(shot.pixel(9, 5), qRgb(76, 76, 76));
  EXPECT_EQ(shot.pixel(10, 5), qRgb(glass(200, 0, 154), 0, 0));
  EXPECT_EQ(shot.pixel(39, 29), qRgb(glass(200, 0, 154), 0, 0));
}

TEST_F(TransWndTest, OverlayOutsideTheViewKeepsNoSnapshot) {
  GlassLabel* l = label(frame.get(), QRect(260, 160, 30, 30));
  const QImage shot = l->grab().toImage();
  EXPECT_FALSE(l->isSnapshotValid());
  EXPECT_EQ(shot.pixel(15, 15), qRgb(76, 76, 76));
}

TEST_F(TransWndTest, OpaqueOverlaysShowGreyThenTheirGlass) {
  GlassLabel* l = label(view, QRect(10, 10, 20, 20));
  l->SetTransColor(0, 0, 255, 154);
  l->TransWndSizeChanged();  // as a control reports its size
  l->SetTransparent(0);
  const Dibits* snapshot = l->GetMapDIB();
  const auto pixel = [&] {
    const std::uint8_t* p = snapshot->bits;
    return qRgb(p[2], p[1], p[0]);
  };
  ASSERT_NE(snapshot->bits, nullptr);
  EXPECT_EQ(pixel(), qRgb(96, 96, 96));
  l->SetMapDC(view->picture());
  EXPECT_EQ(pixel(), qRgb(0, 0, 255));
  EXPECT_FALSE(l->isSnapshotValid());
  EXPECT_EQ(l->GetMapDC(), nullptr);
}

TEST_F(TransWndTest, ShadowLiesOnePixelFromTheText) {
  // White text: the black shadow at the rectangle, the text one pixel right and down.
  // Black text (white glass): the text at the rectangle, the white shadow right and down.
  struct Case {
    int r, g, b;
    QRgb text, shadow;
    int textShift;
  } cases[] = {{0, 0, 0, qRgb(255, 255, 255), qRgb(0, 0, 0), 1},
               {255, 255, 255, qRgb(0, 0, 0), qRgb(255, 255, 255), -1}};
  for (const Case& c : cases) {
    MapTransparentWnd w;
    w.SetTransColor(c.r, c.g, c.b, 154);
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(qRgb(128, 128, 128));
    DeviceContext dc(image);
    dc.setTextColor(0x123456);
    Rect r{10, 5, 70, 35};
    w.DrawShadowText(&dc, "WM", &r, basalis::DT_CENTER | basalis::DT_VCENTER | basalis::DT_SINGLELINE);
    EXPECT_EQ(dc.getTextColor(), 0x123456u);
    EXPECT_EQ(r, (c.textShift > 0 ? Rect{11, 6, 71, 36} : Rect{10, 5, 70, 35}));
    int text = 0, shadow = 0, unmatched = 0;
    for (int y = 1; y < 39; ++y)
      for (int x = 1; x < 79; ++x) {
        const QRgb p = image.pixel(x, y);
        text += p == c.text;
        shadow += p == c.shadow;
        // The text is drawn last, so each text pixel has text or shadow at the shadow's place.
        if (p == c.text) {
          const QRgb q = image.pixel(x - c.textShift, y - c.textShift);
          unmatched += q != c.text && q != c.shadow;
        }
      }
    EXPECT_GT(text, 10) << c.r;
    EXPECT_GT(shadow, 0) << c.r;
    EXPECT_EQ(unmatched, 0) << c.r;
  }
}

TEST_F(TransWndTest, ControlDrawsItsTextOverTheGlass) {
  GlassLabel* l = label(view, QRect(10, 10, 60, 30), "WM");
  const QImage shot = l->grab().toImage();
  const QRgb background = qRgb(glass(200, 0, 154), 0, 0);
  int white = 0, black = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      white += shot.pixel(x, y) == qRgb(255, 255, 255);
      black += shot.pixel(x, y) == qRgb(0, 0, 0);
    }
  EXPECT_GT(white, 10);
  EXPECT_GT(black, 0);
  EXPECT_EQ(shot.pixel(0, 0), background);
}

TEST_F(TransWndTest, ManagerHandsThePictureOnlyToVisibleOverlays) {
  GlassLabel* shown = label(view, QRect(10, 10, 20, 20));
  GlassLabel* hidden = label(view, QRect(40, 10, 20, 20));
  hidden->hide();
  manager.SetMapDC(view->picture());
  EXPECT_EQ(manager.GetMapDC(), view->picture());
  EXPECT_TRUE(shown->isSnapshotValid());
  EXPECT_FALSE(hidden->isSnapshotValid());
}

TEST_F(TransWndTest, WithoutAMapViewEachOverlayRepaintsOnceUntilTheViewIsCleared) {
  GlassLabel* a = label(view, QRect(10, 10, 20, 20));
  GlassLabel* b = label(view, QRect(40, 10, 20, 20));
  QApplication::processEvents();
  const auto repaintsAfterBitBlt = [&] {
    const int before = a->paints + b->paints;
    manager.transWndBitBlt();
    QApplication::processEvents();
    return a->paints + b->paints - before;
  };
  EXPECT_EQ(repaintsAfterBitBlt(), 2);  // with a map view: every time
  EXPECT_EQ(repaintsAfterBitBlt(), 2);
  manager.SetMapView(nullptr);  // clears the marks
  EXPECT_EQ(repaintsAfterBitBlt(), 2);
  EXPECT_EQ(repaintsAfterBitBlt(), 0);
  manager.SetMapView(nullptr);
  EXPECT_EQ(repaintsAfterBitBlt(), 2);
}

TEST_F(TransWndTest, RegistrationLastsUntilFinalisedOrDestroyed) {
  GlassLabel* a = label(view, QRect(10, 10, 20, 20));
  GlassLabel* b = label(view, QRect(40, 10, 20, 20));
  EXPECT_EQ(manager.count(), 2);
  EXPECT_EQ(a->GetParentWnd(), view);
  EXPECT_EQ(a->FinalizeTransWnd(), 1);
  EXPECT_EQ(a->FinalizeTransWnd(), 0);
  EXPECT_EQ(a->GetParentWnd(), nullptr);
  EXPECT_EQ(manager.count(), 1);
  delete b;
  EXPECT_EQ(manager.count(), 0);
}

TEST_F(TransWndTest, ManagerGoingFirstLeavesItsOverlaysUnregistered) {
  auto local = std::make_unique<MapTransWndMgr>();
  auto* l = new GlassLabel(view, {});
  l->InitializeTransWnd(l, local.get());
  MapTransparentWnd windowless;
  windowless.InitializeTransWnd(nullptr, local.get());
  local.reset();
  EXPECT_EQ(l->GetMapTransWndMgr(), nullptr);
  EXPECT_EQ(windowless.GetMapTransWndMgr(), nullptr);
}

}  // namespace
