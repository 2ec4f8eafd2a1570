// The search result types and the engine's landmark layer: hit texts of a landmark list, and the
// layer's drawing and hit test on a real map window of the synthetic disc. Nothing in the program
// fills the layer, so the test fills it.

#include "engine/landmark_layer.h"

#include <QImage>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pictora/map_window_owner.h"
#include "pictora/pictora_interface.h"
#include "platform/ui/gdi_context.h"
#include "search/search_results.h"
#include "search_window_fixture.h"
#include "testing/discbuilder/dpat2_writer.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/brake_limits.h"

using namespace searchwindowtest;

namespace {

TEST(HitList, TheHitTextNamesTheTextsThatAreThereAndIsBuiltOnce) {
  CLMHitList* list = CLMHitList::Create();
  ASSERT_NE(list, nullptr);
  // Two landmarks share id 2 on purpose: a lookup by id stops at the first one added, so "later"
  // must not turn up in any text below. Empty fields leave no label behind, which is why the first
  // landmark gives its name alone.
  list->Add(new SimpleLandMark(1, MapCoord{}, sj("駅"), "", "", 0));
  list->Add(new SimpleLandMark(2, MapCoord{}, sj("店"), sj("本町"), "06-1", 0));
  list->Add(new SimpleLandMark(2, MapCoord{}, "later", "", "", 0));
  EXPECT_EQ(list->GetCount(0), 3);
  EXPECT_EQ(list->GetCount2(0), 3);
  const char* first = list->FindHitText(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(u8(first), "名称=駅;");
  EXPECT_EQ(list->FindHitText(1), first);  // kept, not built again
  // The old content shows that GetHitText replaces the string and does not append to it. For an
  // unknown id it empties the string, while FindHitText returns null.
  std::string text = "old";
  list->GetHitText(text, 2);  // the first landmark of that id
  EXPECT_EQ(u8(text), "名称=店;住所=本町;TEL=06-1;");
  list->GetHitText(text, 9);
  EXPECT_EQ(text, "");
  EXPECT_EQ(list->FindHitText(9), nullptr);
  list->Release();
}

// Turns the map window's callback into something a test can wait for. The callback counts pictures
// under the mutex and the wait checks the count, so a picture finished before waitForPicture() is
// called is not missed. The count is never reset: after the first picture each later call returns
// at once. False means that the time ran out.
class DrawnOwner final : public LMMapWindowOwner {
 public:
  void OnRenderingDone(unsigned long) override {
    std::lock_guard lock(mutex_);
    ++pictures_;
    changed_.notify_all();
  }
  void OnDrawSky(platform::ui::DeviceContext*, pictora::Rect, double, double) override {}
  bool waitForPicture() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(10)),
                             [this] { return pictures_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int pictures_ = 0;
};

class LandmarkLayerTest : public SearchWindowTest {
 protected:
  void SetUp() override {
    // A map the drawing library can draw (format 2.2, with its display attribute tables), whose
    // glyph set gives the landmark icon 0xF040 a 2 x 2 block.
    discbuilder::MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    discbuilder::Dpat2Spec styles = discbuilder::sampleDpat2(2);
    discbuilder::Dpat2GlyphSet icons;
    icons.name = "ICONS";
    discbuilder::Dpat2Glyph block{0xF040, {}};
    // Each row of the glyph takes two bytes, so row 7 starts at byte 14 and row 8 at byte 16. The
    // highest bit is the leftmost pixel: 0x01 in the first byte is pixel 7, and 0x80 in the second
    // is pixel 8.
    block.image[2 * 7 + 0] = block.image[2 * 8 + 0] = 0x01;  // pixel (7, 7) and (7, 8)
    block.image[2 * 7 + 1] = block.image[2 * 8 + 1] = 0x80;  // pixel (8, 7) and (8, 8)
    icons.glyphs = {block};
    styles.glyphSets = {icons};
    recipe.dpat2 = styles;
    const short h = open(discbuilder::buildMapDisc(recipe).disc);
    // The order matters: the drawing needs the open disc's handle, and the window is made from the
    // drawing.
    drawing_ = PictoraInterface::Create(h);
    window_ = LMMapWindowInterface::Create(drawing_, &owner_, 1, nullptr, 1);
    for (auto* s : {&a_, &b_}) {
      s->fill(Qt::white);
      dcs_.push_back(std::make_unique<platform::ui::DeviceContext>(*s));
    }
    // The surfaces have to be attached before the redraw that paints on them. The centre is read
    // only after the first picture is reported, and the tests place landmarks and search points by
    // pixel offsets from it.
    window_->AttachSurfaces(dcs_[0].get(), dcs_[1].get(), 1);
    window_->Redraw(1);
    ASSERT_TRUE(owner_.waitForPicture());
    window_->GetCenter(&centre_);
    window_->MapCoord2Point(&centre_, &centrePoint_);
  }
  void TearDown() override {
    // Null when SetUp stopped early. The drawing goes first, while the images, their device
    // contexts and the owner it calls back still exist; as members they outlive TearDown.
    if (drawing_) drawing_->Destroy();
    SearchWindowTest::TearDown();
  }
  // A map position `dx`, `dy` pixels from the window's centre.
  MapCoord near(int dx, int dy) {
    // Goes through the window's own conversion, so tests can give distances in pixels whatever the
    // map's scale is.
    MapCoord m;
    window_->Point2MapCoord(pictora::Point{centrePoint_.x + dx, centrePoint_.y + dy}, &m);
    return m;
  }
  bool hits(int dx, int dy, pictora::SearchResult* out = nullptr) {
    pictora::SearchResult r;
    const bool hit =
        layer_.Search(centrePoint_.x + dx, centrePoint_.y + dy, nullptr, window_, nullptr, r) != 0;
    // Copied on a miss too, so `out` then holds whatever Search left in a fresh result.
    if (out) *out = r;
    return hit;
  }

  DrawnOwner owner_;
  PictoraInterface* drawing_ = nullptr;
  LMMapWindowInterface* window_ = nullptr;
  QImage a_{200, 150, QImage::Format_RGB32};
  QImage b_{200, 150, QImage::Format_RGB32};
  std::vector<std::unique_ptr<platform::ui::DeviceContext>> dcs_;
  MapCoord centre_;
  pictora::Point centrePoint_;
  search::LandmarkLayer layer_;
};

TEST_F(LandmarkLayerTest, AnEmptyLayerFindsNothingAndMakesItsListOnce) {
  EXPECT_FALSE(layer_.hasHitList());
  // The search makes the hit list even though there is nothing to find.
  EXPECT_FALSE(hits(0, 0));
  EXPECT_TRUE(layer_.hasHitList());
  EXPECT_EQ(layer_.GetPriority(), 9000);
}

TEST_F(LandmarkLayerTest, APointWithinTwelvePixelsLeftAndAboveOrElevenRightAndBelowHits) {
  layer_.AddLandMark(new SimpleLandMark(1, centre_, sj("駅"), sj("本町1"), "03-1", 0xF040, 77));
  // The hit area is a square that includes its left and top edges but not its right and bottom
  // ones: offsets from -12 to 11, 24 pixels each way. The corner (-12, -12) hits although it is
  // about 17 pixels away, so the distance is not measured as a circle.
  const std::pair<std::pair<int, int>, bool> cases[] = {
      {{0, 0}, true},   {{-12, 0}, true}, {{0, -12}, true},  {{11, 0}, true},   {{0, 11}, true},
      {{12, 0}, false}, {{0, 12}, false}, {{-13, 0}, false}, {{0, -13}, false}, {{-12, -12}, true}};
  for (auto [offset, expected] : cases)
    EXPECT_EQ(hits(offset.first, offset.second), expected) << offset.first << "," << offset.second;

  pictora::SearchResult r;
  // Asked at (3, 4), yet the position and box are those of the landmark and not of the point. The
  // box's right and bottom, centre + 12, are the first pixels that no longer hit.
  ASSERT_TRUE(hits(3, 4, &r));
  EXPECT_EQ(r.kind, 4);
  EXPECT_EQ(r.type, 0x80);
  EXPECT_EQ(r.position.x, centre_.x);
  EXPECT_EQ(r.position.y, centre_.y);
  EXPECT_EQ(r.box, (pictora::Rect{centrePoint_.x - 12, centrePoint_.y - 12, centrePoint_.x + 12,
                                  centrePoint_.y + 12}));
  // The name is read by its given length, not up to a terminator.
  EXPECT_EQ(u8(std::string(reinterpret_cast<const char*>(r.name.data()), r.nameLength)), "駅");
  EXPECT_EQ(u8(r.extraText), "本町1\n03-1");
  EXPECT_EQ(r.number, 77);
  EXPECT_EQ(u8(r.layerName), "周辺検索結果");
}

TEST_F(LandmarkLayerTest, OfTwoLandmarksUnderThePointTheOneNearerTheStartIsFound) {
  // In pixels from the centre, the first box spans -7 to 16 and the second -17 to 6. Both cover 0,
  // where the one added first wins; -15 lies in the second alone.
  layer_.AddLandMark(new SimpleLandMark(1, near(5, 0), "first", "", "", 0xF040, 1));
  layer_.AddLandMark(new SimpleLandMark(2, near(-5, 0), "second", "", "", 0xF040, 2));
  pictora::SearchResult r;
  ASSERT_TRUE(hits(0, 0, &r));
  EXPECT_EQ(r.number, 1);
  ASSERT_TRUE(hits(-15, 0, &r));  // only the second reaches there
  EXPECT_EQ(r.number, 2);
}

TEST_F(LandmarkLayerTest, LandmarksAreDrawnAsIconsAtTheirWindowPoints) {
  layer_.AddLandMark(new SimpleLandMark(1, near(40, 0), "a", "", "", 0xF040));
  // A separate white image, so the map's own picture does not count as ink.
  QImage image(200, 150, QImage::Format_RGB32);
  image.fill(Qt::white);
  platform::ui::DeviceContext dc(image);
  layer_.Draw(&dc, window_, window_, nullptr);
  auto inked = [&](QRect r) {
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence the <= in both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) ++n;
    return n;
  };
  pictora::Point p;
  const MapCoord at = near(40, 0);
  window_->VPMapCoord2Point(&at, &p);
  EXPECT_GT(inked(QRect(p.x - 12, p.y - 12, 24, 24)), 0);
  // Equal counts mean that nothing was drawn outside the 24 x 24 box around the landmark, the same
  // pixels that its hit test covers.
  EXPECT_EQ(inked(QRect(0, 0, 200, 150)), inked(QRect(p.x - 12, p.y - 12, 24, 24)));
}

}  // namespace
