// The overlay object manager: drawing order, hit tests and their area of interest, selection and
// highlight, the scratch buffers, icon masks, and the objects on every picture of a map window.
#include "pictora/map_objects.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "basalis/users_data_window.h"
#include "map_window_fixture.h"
#include "pictora/exceptions.h"
#include "platform/ui/image_list.h"

using discbuilder::BackgroundSpec;
using discbuilder::LayerSpec;
using discbuilder::UnitSpec;
using pictora::MapWindowThread;
using pictora::PictoraProxy;
using pictora::Point;
using pictora::Rect;
using pictora::SearchResult;

namespace {

// A users-data window that records what is done to it.
class RecordingUsersData : public basalis::UsersDataDeltaWindow {
 public:
  void undefine() override { ++undefined; }
  void redefine(MapRectangle& r) override {
    // redefinitions() copies the list under the same mutex, so a redefine arriving from another
    // thread cannot grow the vector in the middle of that copy.
    std::lock_guard lock(mutex);
    rects.push_back(r);
  }
  void move(const MapCoord&) override {}
  std::vector<MapRectangle> redefinitions() {
    std::lock_guard lock(mutex);
    return rects;
  }

  int undefined = 0;

 private:
  std::mutex mutex;
  std::vector<MapRectangle> rects;
};

// An overlay object that appends its verb and tag to a log shared by all objects of a test, so
// calls can be compared in order across objects. The public flags choose what the next call does:
// throw, hit, paint or report a highlight. The log is held by reference and must outlive the
// object.
class RecordingObject : public MapObject {
 public:
  RecordingObject(int priority, std::string tag, std::vector<std::string>& log)
      : priority(priority), tag(std::move(tag)), log(log) {}

  // Returns 7 when attached and 8 when detached with null. The fixture's add() and remove() expect
  // these numbers back from the manager, which shows that the object's own result is handed
  // through.
  int SetManager(MapObjectManagerInterface* m) override {
    manager = m;
    return m ? 7 : 8;
  }
  int GetPriority() override { return priority; }
  void Draw(CDC* dc, MapWindowInterface* window, MapWindowInterface* target,
            basalis::UsersDataDeltaWindow* usersData) override {
    // Logged before anything can throw, so a failing object still leaves its entry and a test can
    // see that it was asked.
    log.push_back("draw " + tag);
    drawnWith = {window, target};
    drawnUsersData = usersData;
    // The two exceptions are treated differently by the manager: MapObjectException only skips
    // this object, while the runtime_error below leaves DrawObjects.
    if (fails) throw MapObjectException(MapObjectException::NotInitialized);
    if (breaks) throw std::runtime_error("broken");
    // The square covers pixel (12, 12), the one the picture test reads back.
    if (paint) dc->fillSolidRect(platform::ui::Rect{10, 10, 15, 15}, 0x0000FF);
  }
  BOOL Search(std::int32_t x, std::int32_t y, CDC*, MapWindowInterface*, basalis::UsersDataDeltaWindow*,
              SearchResult& result) override {
    log.push_back("search " + tag);
    if (fails) throw MapObjectException(MapObjectException::NotInitialized);
    if (!hit) return 0;
    result.kind = SearchResult::kMapObjectWithText;
    result.box = Rect{x - 1, y - 1, x + 1, y + 1};
    // The tag travels in layerName, so a test can tell which object answered, and Select()
    // recognises its own result by it.
    result.layerName = tag;
    return 1;
  }
  BOOL Select(SearchResult* result) override {
    log.push_back("select " + tag);
    if (fails) throw MapObjectException(MapObjectException::NotInitialized);
    return result && result->layerName == tag;
  }
  int Highlight(CDC*, MapWindowInterface*, int n) override {
    log.push_back("highlight " + tag);
    if (fails) throw MapObjectException(MapObjectException::NotInitialized);
    // Only the bits common to both numbers are reported: highlight 6 asked with 3 gives 2.
    return highlight & n;
  }

  int priority;
  std::string tag;
  std::vector<std::string>& log;
  MapObjectManagerInterface* manager = nullptr;
  bool fails = false, breaks = false, paint = false;
  BOOL hit = 0;
  int highlight = 0;
  std::pair<MapWindowInterface*, MapWindowInterface*> drawnWith{};
  basalis::UsersDataDeltaWindow* drawnUsersData = nullptr;
};

// A sheet holding one horizontal line that starts 100 units left of the middle, for tests that
// need a map but do not care what is on it.
UnitSpec plainUnit() {
  BackgroundSpec b;
  b.a = 0x01;
  b.b = 5;
  b.x0 = 16384 - 100;
  b.y0 = 16384;
  b.steps = {{100, 0}};
  UnitSpec u;
  u.layers.push_back(LayerSpec{2, discbuilder::kBackgroundLayer, std::vector<BackgroundSpec>{b}});
  return u;
}

// The manager is a single instance shared by all tests, so each test initialises it with its own
// users-data window and must leave it without objects.
class MapObjects : public MapWindowFixture {
 protected:
  MapObjectManagerInterface& manager = MapObjectManagerInterface::GetSoleInstance();

  void SetUp() override {
    MapWindowFixture::SetUp();
    manager.Initialize(&usersData);
  }
  void TearDown() override {
    // The manager outlives the test: it forgets the test's objects and windows.
    for (RecordingObject* o : added) manager.RemoveObject(o);
    // Terminate calls undefine() on the users-data window, so it has to run while that member
    // still exists, not after the fixture is gone.
    manager.Terminate();
    MapWindowFixture::TearDown();
  }
  // Creates an object, registers it and notes it for TearDown. The unique_ptr keeps its address
  // fixed while the vector grows; the manager, the added list and the returned reference all rely
  // on that.
  RecordingObject& add(int priority, const std::string& tag) {
    objects.push_back(std::make_unique<RecordingObject>(priority, tag, log));
    RecordingObject& o = *objects.back();
    EXPECT_EQ(manager.AddObject(&o), 7);
    EXPECT_EQ(o.manager, &manager);
    added.push_back(&o);
    return o;
  }
  // Also takes the object off the added list, otherwise TearDown would remove it a second time.
  // The object itself lives on in objects until the fixture ends.
  void remove(RecordingObject& o) {
    EXPECT_EQ(manager.RemoveObject(&o), 8);
    std::erase(added, &o);
  }

  RecordingUsersData usersData;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<RecordingObject>> objects;
  std::vector<RecordingObject*> added;
};

// Lower numbers are drawn first: priorities 5, 1, 5, 3 give b, d, then a before c, because a was
// added earlier.
TEST_F(MapObjects, ObjectsAreDrawnByPriorityEqualOnesInTheOrderTheyCame) {
  add(5, "a");
  add(1, "b");
  add(5, "c");
  RecordingObject& d = add(3, "d");
  QImage image(20, 20, QImage::Format_RGB32);
  platform::ui::DeviceContext dc(image);
  manager.DrawObjects(&dc, nullptr, nullptr, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"draw b", "draw d", "draw a", "draw c"}));

  remove(d);
  log.clear();
  manager.DrawObjects(&dc, nullptr, nullptr, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"draw b", "draw a", "draw c"}));
}

TEST_F(MapObjects, AnObjectsOwnExceptionPassesItOverOthersReachTheCaller) {
  RecordingObject& a = add(1, "a");
  RecordingObject& b = add(2, "b");
  a.fails = true;
  b.hit = 1;
  b.highlight = 6;
  QImage image(20, 20, QImage::Format_RGB32);
  platform::ui::DeviceContext dc(image);
  manager.DrawObjects(&dc, nullptr, nullptr, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"draw a", "draw b"}));
  // Object a throws here too and is skipped; b contributes 6 & 3 = 2.
  EXPECT_EQ(manager.DrawHighlight(&dc, nullptr, 3), 2);
  SearchResult r;
  r.layerName = "b";
  log.clear();
  manager.SelectObject(&r);
  EXPECT_EQ(log, (std::vector<std::string>{"select a", "select b"}));

  b.breaks = true;
  EXPECT_THROW(manager.DrawObjects(&dc, nullptr, nullptr, nullptr), std::runtime_error);
}

TEST_F(MapObjects, AHitTestSetsTheAreaOfInterestAndStopsAtTheFirstHit) {
  PictoraProxy& e = engineWith(plainUnit());
  MapWindowThread& w = window(e);
  SearchResult r;
  // Without objects: nothing found, but the area of interest is the box's map rectangle.
  EXPECT_EQ(manager.Search(Point{100, 70}, &w, r), 0);
  MapRectangle expected;
  // The searched box reaches 64 pixels from the point on each side: 100 - 64 = 36 and 70 - 64 = 6,
  // up to 164 and 134.
  const Rect box{36, 6, 164, 134};
  w.Rect2MapRect2D(&box, &expected);
  ASSERT_EQ(usersData.redefinitions().size(), 1u);
  const MapRectangle got = usersData.redefinitions()[0];
  EXPECT_EQ(got.centerX, expected.centerX);
  EXPECT_EQ(got.centerY, expected.centerY);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.height, expected.height);
  // With no objects registered, highlighting reports 0 even without a device context, and
  // selecting below simply returns.
  EXPECT_EQ(manager.DrawHighlight(nullptr, &w, 1), 0);
  manager.SelectObject(&r);

  add(1, "a");
  add(2, "b").hit = 1;
  // c would hit as well, but b comes earlier by priority and ends the search, so c never appears
  // in the log.
  add(3, "c").hit = 1;
  EXPECT_EQ(manager.Search(Point{100, 70}, &w, r), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"search a", "search b"}));
  EXPECT_EQ(r.layerName, "b");
  EXPECT_EQ(r.kind, SearchResult::kMapObjectWithText);
  EXPECT_EQ(r.box, (Rect{99, 69, 101, 71}));
}

TEST_F(MapObjects, AHitTestAboveTheHorizonOfATiltedViewAsksNoObject) {
  PictoraProxy& e = engineWith(plainUnit());
  MapWindowThread& w = window(e);
  add(1, "a").hit = 1;
  const VPMoveVector tilt{0.0, pictora::kQuarterPi, VPMoveVector::kTiltValid};
  ASSERT_EQ(w.MoveViewPoint(&tilt, 1, 1), 1);
  waitIdle(w);
  // Read only after the window is idle, so that the horizon belongs to the tilted view and not to
  // the flat one before it.
  const int horizon = w.GetViewPoint()->GetHorizontalLine();
  ASSERT_FALSE(w.GetViewPoint()->Is2DNorthUp());
  SearchResult r;
  // With 64 pixels either way, the box ends at horizon - 1 and so lies wholly above the horizon.
  // At horizon + 10 it runs from horizon - 54 to horizon + 74 and straddles it.
  EXPECT_EQ(manager.Search(Point{100, horizon - 65}, &w, r), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(usersData.redefinitions().empty());
  // Straddling the horizon the box is cut at it and the object is asked.
  EXPECT_EQ(manager.Search(Point{100, horizon + 10}, &w, r), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"search a"}));
}

TEST_F(MapObjects, ScratchBuffersExistOnlyBetweenInitializeAndTerminate) {
  EXPECT_EQ(manager.GetPointCapacity(), 65536u);
  EXPECT_EQ(manager.GetIndexCapacity(), 32768u);
  Point* points = manager.GetPointBuffer();
  // The fill pointer is handed out by address, so callers can advance it; after Initialize it
  // stands at the start of the buffer.
  EXPECT_EQ(*manager.GetPointFillPointer(), points);
  std::int32_t* indexes = manager.GetIndexBuffer();
  EXPECT_EQ(*manager.GetIndexFillPointer(), indexes);
  EXPECT_TRUE(std::all_of(indexes, indexes + 32768, [](std::int32_t v) { return v == 0; }));

  manager.Terminate();
  EXPECT_EQ(usersData.undefined, 1);
  // Turns a call into its exception code; 0 means that nothing was thrown, so a call that still
  // works after Terminate fails the comparison with 1.
  const auto code = [](auto call) {
    try {
      call();
    } catch (const MapObjectException& e) {
      return static_cast<int>(e.code);
    }
    return 0;
  };
  EXPECT_EQ(code([&] { manager.GetPointBuffer(); }), 1);
  EXPECT_EQ(code([&] { manager.GetPointFillPointer(); }), 1);
  EXPECT_EQ(code([&] { manager.GetIndexBuffer(); }), 1);
  EXPECT_EQ(code([&] { manager.GetIndexFillPointer(); }), 1);
  EXPECT_EQ(code([&] { manager.GetIconBits(nullptr, nullptr, nullptr); }), 1);
  // Pairs with the Terminate in TearDown, which would otherwise meet a manager already terminated.
  manager.Initialize(&usersData);
}

TEST_F(MapObjects, IconMasksAreHitOnTheirOpaquePixelsOnly) {
  // Two 4 x 3 images: the first opaque in its left half, the second only at its bottom-right pixel.
  const QRgb key = qRgb(255, 0, 255);
  QImage strip(8, 3, QImage::Format_RGB32);
  strip.fill(key);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) strip.setPixel(x, y, qRgb(0, 0, 0));
  strip.setPixel(7, 2, qRgb(10, 20, 30));
  platform::ui::ImageList images(4, 3);
  ASSERT_EQ(images.addMasked(strip, key), 0);

  pictora::Size size;
  const std::uint8_t* bits = manager.GetIconBits(nullptr, &images, &size);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(size, (pictora::Size{8, 3}));
  const auto* header = reinterpret_cast<const std::uint8_t*>(manager.GetPointBuffer());
  EXPECT_EQ(header[0], 40);
  EXPECT_EQ(header[14], 1);  // bits per pixel
  // The mask is built in the manager's point buffer as a bitmap: a 40-byte header, two 4-byte
  // palette entries, then the pixels at 48. Anything that refills the point buffer therefore
  // overwrites the mask.
  EXPECT_EQ(bits, header + 48);
  // Bottom row first, four bytes a row: opaque pixels are 0 bits.
  EXPECT_EQ(bits[0], 0x3E);
  // The leftmost pixel is the highest bit. Pixels 0 and 1 are opaque, giving 00111111 = 0x3F; in
  // the bottom row pixel 7 is opaque too, giving 0x3E.
  EXPECT_EQ(bits[4], 0x3F);
  EXPECT_EQ(bits[8], 0x3F);

  const Rect first{100, 50, 104, 53};
  const Point p0{100, 50};
  const Point origin0{0, 0}, origin1{4, 0};
  // The mask pixel tested is the point minus the rectangle's corner plus the origin. With origin
  // (4, 0), point (103, 52) becomes pixel (7, 2), the second image's only opaque one.
  const auto hit = [&](const Point& origin, const Rect& rect, Point p) {
    return manager.HitIconMask(&size, bits, &origin, &rect, &p);
  };
  EXPECT_EQ(hit(origin0, first, {100, 50}), 1);
  EXPECT_EQ(hit(origin0, first, {101, 52}), 1);
  EXPECT_EQ(hit(origin0, first, {102, 51}), 0);
  EXPECT_EQ(hit(origin0, first, {99, 51}), 0);
  EXPECT_EQ(hit(origin1, first, {103, 52}), 1);
  EXPECT_EQ(hit(origin1, first, {102, 52}), 0);
  // An icon rectangle larger than the mask picture: its points beyond the picture are no hit.
  const Rect large{100, 50, 200, 150};
  // Each point lies inside the rectangle but maps outside the 8 x 3 mask: to (8, 2), then (0, 3),
  // then (99, 99).
  EXPECT_EQ(hit(origin1, large, {104, 52}), 0);
  EXPECT_EQ(hit(origin0, large, {100, 53}), 0);
  EXPECT_EQ(hit(origin0, large, {199, 149}), 0);
  const Point below{0, 5};
  EXPECT_EQ(hit(below, first, {100, 50}), 0);

  // A transparent 8 x 3 mask whose row padding and surroundings read as opaque: only reading
  // outside the mask could make a hit.
  std::vector<std::uint8_t> memory(64, 0x00);
  // The mask takes 12 bytes, three rows of four, with zeroed memory on both sides, so a read
  // slightly before or after it stays within the vector and would look like a hit.
  std::uint8_t* mask = memory.data() + 24;
  for (int row = 0; row < 3; ++row) mask[row * 4] = 0xFF;
  EXPECT_EQ(manager.HitIconMask(&size, mask, &origin0, &first, &p0), 0);
  // These map to pixels (8, 0), (0, 3), (0, -1) and (-1, 0), one step beyond each edge of the
  // mask.
  for (const Point p : {Point{108, 50}, Point{100, 53}, Point{100, 49}, Point{99, 50}}) {
    EXPECT_EQ(manager.HitIconMask(&size, mask, &origin0, &large, &p), 0) << p.x << "," << p.y;
  }
  const Point above{0, -2};
  EXPECT_EQ(manager.HitIconMask(&size, mask, &above, &first, &p0), 0);
}

TEST_F(MapObjects, ObjectsAreDrawnOnEveryPictureOfAWindowWithAUsersDataWindow) {
  PictoraProxy& e = engineWith(plainUnit());
  RecordingObject& o = add(1, "a");
  o.paint = true;
  MapWindowThread& w = window(e, 200, 150, NormalCoord{16384, 16384}, &usersData);
  QImage image = picture(w);
  EXPECT_EQ(image.pixel(12, 12), rgbOf(0x0000FF));
  EXPECT_EQ(o.drawnWith.first, &w);
  EXPECT_EQ(o.drawnWith.second, &w);
  EXPECT_EQ(o.drawnUsersData, &usersData);

  // A scroll picture gets them too.
  std::erase(log, "draw a");
  // Counted before the move starts, so the two notices waited for cannot be ones from earlier
  // pictures.
  const std::size_t heard = owner.codes().size();
  ASSERT_EQ(w.MoveMap(20, 0, 1 | (1u << 31)), 1);
  ASSERT_TRUE(owner.waitFor(heard + 2));
  w.StopMove();
  // The drawing thread appends to the log without a lock, so the log is read only once the window
  // is idle.
  waitIdle(w);
  EXPECT_FALSE(log.empty());
  image = picture(w);
  EXPECT_EQ(image.pixel(12, 12), rgbOf(0x0000FF));

  // A window without a users-data window draws no objects.
  log.clear();
  MapWindowThread& plain = window(e);
  (void)plain;
  EXPECT_TRUE(log.empty());
}

}  // namespace
