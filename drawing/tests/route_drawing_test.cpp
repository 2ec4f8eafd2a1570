// Routes and marks along road links of a synthetic map, drawn onto an offscreen picture in the
// geometry of a map window: sections along the links' shapes, straight pieces for other levels,
// wider pens for wide roads, the joining of a link's pieces and the marks beside a link.
#include "../route/route_drawing.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <cstring>

#include "map_window_fixture.h"
#include "pictora/exceptions.h"
#include "platform/ui/application.h"

using discbuilder::BackgroundSpec;
using discbuilder::LayerSpec;
using discbuilder::RoadLinkBlockSpec;
using discbuilder::RoadLinkElementSpec;
using discbuilder::UnitSpec;
using pictora::LayerRecordBuffer;
using pictora::MapWindowThread;
using pictora::PictoraProxy;
using pictora::RouteSection;
using platform::ui::DeviceContext;
using platform::ui::Pen;

namespace {

constexpr std::uint8_t kBackgroundLayer = 2;  // the sample layer list's background layer
constexpr std::uint8_t kRoadLinkLayer = 9;
constexpr int kStep = 50;  // normalised units between the points of the test roads

// A road of points (x0 + k * step, y) for k = 0 .. n-1 (in normalised units), pen index `pen`.
BackgroundSpec road(std::uint16_t x0, std::uint16_t y, int n, std::uint8_t pen, int dx = kStep, int dy = 0) {
  BackgroundSpec b;
  b.a = 0x01;
  b.b = 0x05;
  b.c = pen;
  b.shift = 1;
  b.x0 = x0;
  b.y0 = y;
  for (int k = 1; k < n; ++k)
    b.steps.emplace_back(static_cast<std::int8_t>(dx / 2), static_cast<std::int8_t>(dy / 2));
  return b;
}

// Where each record starts in the stored layer: what the road-link elements name.
std::uint16_t recordId(const std::vector<BackgroundSpec>& records, std::size_t k) {
  std::uint16_t id = 0;
  for (std::size_t i = 0; i < k; ++i)
    id = static_cast<std::uint16_t>(id + 8 + 2 * records[i].points().size());
  return id;
}

constexpr std::uint16_t kCentre = 16384;
constexpr std::uint16_t kRowA =
    kCentre + 200;  // road A, thin: links 0x111 (points 0-2), 0x112 (2-4), 0x113 (4-6)
constexpr std::uint16_t kRowB = kCentre - 200;  // road B, wide (pen index 3): link 0x131
constexpr std::uint16_t kRowC = kCentre;        // link 0x120 in two pieces that meet at their ends
constexpr std::uint16_t kStartA = kCentre - 3 * kStep;

std::vector<BackgroundSpec> roads() {
  return {
      road(kStartA, kRowA, 7, 0),
      road(kCentre - 2 * kStep, kRowB, 5, 3),
      // Link 0x120: the second piece first, so that the join must put the first in front.
      road(kCentre, kRowC, 3, 0),
      road(kCentre - 2 * kStep, kRowC, 3, 0),
  };
}

UnitSpec roadUnit() {
  const std::vector<BackgroundSpec> records = roads();
  UnitSpec u;
  u.layers.push_back(LayerSpec{kBackgroundLayer, discbuilder::kBackgroundLayer, records});
  RoadLinkBlockSpec links;
  links.subTables = {10, 0xFFFF, 0xFFFF, 0xFFFF};  // rank-0 elements from the first
  RoadLinkElementSpec a;
  a.firstLinkId = 0x111;
  a.lastLinkId = 0x113;
  a.v = recordId(records, 0);
  a.h = 6;
  a.parts = {std::vector<std::uint8_t>{}, {}, {}, {2, 4}};  // link boundaries at nodes 2 and 4
  RoadLinkElementSpec b;
  b.firstLinkId = b.lastLinkId = 0x131;
  b.v = recordId(records, 1);
  b.h = 4;
  RoadLinkElementSpec c1;
  c1.firstLinkId = c1.lastLinkId = 0x120;
  c1.v = recordId(records, 2);
  c1.h = 2;
  RoadLinkElementSpec c2 = c1;
  c2.v = recordId(records, 3);
  // Link 0x150 names a background record that the layer does not hold.
  RoadLinkElementSpec broken;
  broken.firstLinkId = broken.lastLinkId = 0x150;
  broken.v = 999;
  broken.h = 2;
  links.elements = {a, c1, c2, broken, b};
  u.layers.push_back(LayerSpec{kRoadLinkLayer, discbuilder::kRoadLinkLayer, links});
  return u;
}

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr platform::ui::COLORREF kRouteColour = 0x00FF00;  // green

class RouteDrawing : public MapWindowFixture {
 protected:
  static void SetUpTestSuite() { platform::ui::ensureApplication(); }

  void SetUp() override {
    MapWindowFixture::SetUp();
    e = &engineWith(roadUnit());
    w = &window(*e, 300, 200);
    buffer.Allocate(524288);
    image = QImage(300, 200, QImage::Format_RGB32);
    image.fill(kWhite);
    dc = std::make_unique<DeviceContext>(image);
  }
  void TearDown() override {
    dc.reset();
    MapWindowFixture::TearDown();
  }

  pictora::Point at(std::uint16_t x, std::uint16_t y) { return pointOf(*e, *w, x, y); }
  MapCoord map(std::uint16_t x, std::uint16_t y) { return MapWindowFixture::at(*e, x, y); }

  TerravaUniqueLinkID3 link(std::uint32_t id) const {
    TerravaUniqueLinkID3 l;
    l.level = 0;
    l.sheetIndex = sheet_;
    l.linkID = id;
    return l;
  }
  RouteSection section(std::uint32_t id, std::uint32_t length = RouteSection::kWholeLink) const {
    RouteSection s;
    s.level = 0;
    s.sheetIndex = sheet_;
    s.linkID = id;
    s.length = length;
    return s;
  }

  // Draws the sections in the route pen (width 8, green) under the window lock.
  void route(const std::vector<RouteSection>& sections) {
    std::lock_guard lock(w->windowLock());
    const Pen pen{platform::ui::PS_SOLID, 8, kRouteColour};
    dc->selectPen(pen);
    const pictora::DrawStyle* roadStyle = w->currentLevel()->layerStyles.at(kBackgroundLayer);
    pictora::DrawRouteSections(buffer, *dc, *w, *w, *w->currentLevel(), *roadStyle, sections.data(),
                               sections.size(), pen, kRouteColour);
    EXPECT_EQ(dc->getPen(), pen);
  }

  // The rows of column x painted in the colour.
  std::vector<int> rowsAt(int x, platform::ui::COLORREF colour) const {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) == rgbOf(colour)) rows.push_back(y);
    return rows;
  }
  // The columns of row y painted in the colour.
  std::vector<int> columnsAt(int y, platform::ui::COLORREF colour) const {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == rgbOf(colour)) columns.push_back(x);
    return columns;
  }

  // Metres per map unit along x at the test sheet's latitude.
  double metresPerUnitX() const {
    const MapCoord m = const_cast<RouteDrawing*>(this)->map(kCentre, kCentre);
    return pictora::kMetresPerUnit * std::cos(m.y * pictora::kRadiansPerUnit);
  }

  PictoraProxy* e = nullptr;
  MapWindowThread* w = nullptr;
  LayerRecordBuffer buffer;
  QImage image;
  std::unique_ptr<DeviceContext> dc;
};

TEST_F(RouteDrawing, WholeLinkIsDrawnAlongItsShapeInTheRoutePen) {
  route({section(0x112)});
  const pictora::Point from = at(kStartA + 2 * kStep, kRowA), to = at(kStartA + 4 * kStep, kRowA);
  ASSERT_GT(to.x - from.x, 20);
  // Along the link's span, eight pixels thick; nothing before or after it.
  const int mid = (from.x + to.x) / 2;
  const std::vector<int> rows = rowsAt(mid, kRouteColour);
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(rows.front(), from.y - 5);
  EXPECT_LE(rows.back(), from.y + 5);
  EXPECT_NEAR(static_cast<double>(rows.size()), 8.0, 1.0);
  EXPECT_TRUE(rowsAt(from.x - 10, kRouteColour).empty());
  EXPECT_TRUE(rowsAt(to.x + 10, kRouteColour).empty());
}

TEST_F(RouteDrawing, SectionBelowTheLevelIsAStraightPieceAndNotRead) {
  RouteSection s = section(0x150);  // reading it would fail
  s.level = -1;
  s.from = map(kCentre - 50, kCentre + 100);
  s.to = map(kCentre + 50, kCentre + 100);
  route({s});
  const pictora::Point a = at(kCentre - 50, kCentre + 100), b = at(kCentre + 50, kCentre + 100);
  const std::vector<int> columns = columnsAt(a.y, kRouteColour);
  ASSERT_FALSE(columns.empty());
  EXPECT_NEAR(columns.front(), a.x, 5);
  EXPECT_NEAR(columns.back(), b.x, 5);
}

TEST_F(RouteDrawing, WideRoadsGetAnOwnWiderPenInTheDarkRouteColour) {
  // Pen index 3 has width 4: an own pen of width 10; road A (index 0) keeps the route pen.
  route({section(0x112), section(0x131)});
  const platform::ui::COLORREF dark = w->ConvertColorDark(kRouteColour) & 0xFFFFFF;
  const pictora::Point b = at(kCentre, kRowB), a = at(kStartA + 3 * kStep, kRowA);
  const auto near = [](const std::vector<int>& rows, int y) {
    std::vector<int> out;
    for (int r : rows)
      if (std::abs(r - y) <= 12) out.push_back(r);
    return out;
  };
  const std::vector<int> wide = near(rowsAt(b.x, dark), b.y);
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(wide.size(), 10u);
  EXPECT_NEAR((wide.front() + wide.back()) / 2.0, b.y, 1.0);
  EXPECT_EQ(near(rowsAt(a.x, kRouteColour), a.y).size(), 8u);
}

TEST_F(RouteDrawing, LengthDrawsTheFirstMetresOfTheJoinedShape) {
  // Link 0x120 comes in two pieces, the second first; 100 metres from the start of the joined
  // shape (which starts at the west piece) end at an interpolated point.
  const pictora::Point start = at(kCentre - 2 * kStep, kRowC);
  const MapCoord a = map(kCentre - 2 * kStep, kRowC), b = map(kCentre + 2 * kStep, kRowC);
  const double metres = (b.x - a.x) * metresPerUnitX();
  ASSERT_GT(metres, 120.0) << "the test needs a link longer than 100 m";
  route({section(0x120, 100)});
  const std::vector<int> columns = columnsAt(start.y, kRouteColour);
  ASSERT_FALSE(columns.empty());
  const double pixelsPerMetre = (at(kCentre + 2 * kStep, kRowC).x - start.x) / metres;
  EXPECT_NEAR(columns.front(), start.x, 5);
  EXPECT_NEAR(columns.back(), start.x + 100 * pixelsPerMetre, 5);
}

TEST_F(RouteDrawing, MissingLinkDrawsNothing) {
  route({section(0x777)});
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) painted += image.pixel(x, y) != kWhite;
  EXPECT_EQ(painted, 0);
}

TEST_F(RouteDrawing, ReaderErrorsPassWithTheRoutePenSelectedAgain) {
  try {
    route({section(0x131), section(0x150, 100)});
    ADD_FAILURE() << "no error";
  } catch (const TerravaException& x) {
    EXPECT_EQ(x.code, 1049u);
  }
  EXPECT_EQ(dc->getPen(), (Pen{platform::ui::PS_SOLID, 8, kRouteColour}));
}

TEST_F(RouteDrawing, PositionsBelowTheLevelFormOnePolyline) {
  std::vector<TerravaUniqueLinkID3> ids(3);
  const std::uint16_t xs[3] = {kCentre - 100, kCentre, kCentre + 100};
  for (int k = 0; k < 3; ++k) {
    ids[k].level = static_cast<std::int8_t>(k < 2 ? -1 : 0);
    const MapCoord m = map(xs[k], kCentre - 100);
    ids[k].x = m.x;
    ids[k].y = m.y;
  }
  dc->selectPen(Pen{platform::ui::PS_SOLID, 1, kRouteColour});
  const TerravaUniqueLinkID3* stop =
      pictora::DrawRoutePositions(buffer, *dc, *w, ids.data(), ids.data() + ids.size(), 0);
  EXPECT_EQ(stop, ids.data() + 2);
  const pictora::Point a = at(xs[0], kCentre - 100), b = at(xs[1], kCentre - 100);
  const std::vector<int> columns = columnsAt(a.y, kRouteColour);
  ASSERT_FALSE(columns.empty());
  EXPECT_NEAR(columns.front(), a.x, 1);
  EXPECT_NEAR(columns.back(), b.x, 1);
  EXPECT_TRUE(buffer.points.empty());
}

// Packed line records, as a chunk of the reader holds them.
using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

void putRecord(LayerRecordBuffer& b, std::uint8_t pen, const Points& points) {
  std::uint8_t* r = b.records() + b.used;
  std::memset(r, 0, 8);
  r[2] = pen;
  const auto n = static_cast<std::uint16_t>(points.size());
  std::memcpy(r + 4, &n, 2);
  for (std::size_t k = 0; k < points.size(); ++k) {
    std::memcpy(r + 8 + 8 * k, &points[k].first, 4);
    std::memcpy(r + 12 + 8 * k, &points[k].second, 4);
  }
  b.used += static_cast<std::uint32_t>(8 + 8 * points.size());
}

Points pointsOf(const std::uint8_t* r) {
  std::uint16_t n;
  std::memcpy(&n, r + 4, 2);
  Points out(n);
  for (int k = 0; k < n; ++k) {
    std::memcpy(&out[k].first, r + 8 + 8 * k, 4);
    std::memcpy(&out[k].second, r + 12 + 8 * k, 4);
  }
  return out;
}

class LinkJoin : public ::testing::Test {
 protected:
  void SetUp() override { buffer.Allocate(65536); }
  LayerRecordBuffer buffer;
  std::vector<std::uint8_t> scratch;
};

TEST_F(LinkJoin, PiecesMeetingEndToStartBecomeOneRecordAndStraysAreDropped) {
  struct Case {
    const char* name;
    std::vector<Points> pieces;
    Points joined;
    std::uint8_t pen;
  } cases[] = {
      {"appended",
       {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}, {3, 0}}, {{50, 50}, {60, 60}}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
       1},
      {"put in front", {{{1, 0}, {2, 0}}, {{0, 0}, {1, 0}}}, {{0, 0}, {1, 0}, {2, 0}}, 2},
      // The third piece closes the gap between the first and a later chain.
      {"gap closed",
       {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {{1, 0}, {2, 0}}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
       1},
      // A piece put in front of chain 0 closes the gap to a later chain, which goes in front too.
      {"gap closed in front",
       {{{0, 0}, {1, 0}}, {{5, 0}, {6, 0}}, {{6, 0}, {7, 0}}, {{7, 0}, {0, 0}}},
       {{5, 0}, {6, 0}, {7, 0}, {0, 0}, {1, 0}},
       2},
  };
  for (const Case& c : cases) {
    buffer.used = 0;
    for (std::size_t k = 0; k < c.pieces.size(); ++k)
      putRecord(buffer, static_cast<std::uint8_t>(k + 1), c.pieces[k]);
    const std::vector<std::uint8_t> chunk(buffer.records(), buffer.records() + buffer.used);
    const std::uint8_t* r = pictora::JoinLinkRecords(buffer, scratch);
    EXPECT_EQ(pointsOf(r), c.joined) << c.name;
    EXPECT_EQ(r[2], c.pen) << c.name << ": the header of the chain's first record";
    // The chunk is left as it was read; the joined record lives apart from it.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.records(), buffer.records() + buffer.used), chunk) << c.name;
    EXPECT_TRUE(r < buffer.records() || r >= buffer.records() + buffer.size()) << c.name;
  }
}

TEST_F(LinkJoin, JoinFillingTheRecordAreaStaysInItsOwnBuffer) {
  // A chunk that fills the record area: writing the join behind it would run past the area.
  LayerRecordBuffer small;
  small.Allocate(8 + 8 * 100 + 8 + 8 * 100);
  Points first, second;
  for (int k = 0; k < 100; ++k) first.push_back({k, 0});
  for (int k = 99; k < 199; ++k) second.push_back({k, 0});
  putRecord(small, 0, first);
  putRecord(small, 0, second);
  ASSERT_EQ(small.used, small.size());
  const Points joined = pointsOf(pictora::JoinLinkRecords(small, scratch));
  ASSERT_EQ(joined.size(), 199u);
  EXPECT_EQ(joined.back(), std::make_pair(198, 0));
}

TEST_F(LinkJoin, DamagedChunksAreInconsistentData) {
  struct Case {
    const char* name;
    std::function<void(LayerRecordBuffer&)> damage;
  } cases[] = {
      {"point count beyond the chunk", [](LayerRecordBuffer& b) { b.records()[4] = 200; }},
      {"record without points", [](LayerRecordBuffer& b) { b.records()[4] = 0; }},
      {"chunk ends inside a header", [](LayerRecordBuffer& b) { b.used += 4; }},
      {"chunk longer than the record area", [](LayerRecordBuffer& b) { b.used = b.size() + 8; }},
  };
  for (const Case& c : cases) {
    buffer.used = 0;
    putRecord(buffer, 0, {{0, 0}, {1, 0}});
    putRecord(buffer, 0, {{1, 0}, {2, 0}});
    c.damage(buffer);
    try {
      pictora::JoinLinkRecords(buffer, scratch);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TerravaException& x) {
      EXPECT_EQ(x.code, 1049) << c.name;
    }
  }
}

// A road object of the tests: link 0x112 of road A with the given marks.
class TestRoad : public pictora::RoadObject {
 public:
  std::uint32_t linkID() const override { return 0x112; }
  std::uint16_t sheetIndex() const override { return sheet; }
  std::uint32_t rangeMarkCount() const override { return static_cast<std::uint32_t>(ranges.size()); }
  const pictora::RangeMark* rangeMarks() const override { return ranges.data(); }
  std::uint32_t pointMarkCount() const override { return static_cast<std::uint32_t>(points.size()); }
  pictora::PointMark* pointMarks() override { return points.data(); }
  std::vector<pictora::RangeMark> ranges;
  std::vector<pictora::PointMark> points;
  std::uint16_t sheet = 0;
};

class LinkMarks : public RouteDrawing {
 protected:
  void SetUp() override {
    RouteDrawing::SetUp();
    QImage strip(8, 8, QImage::Format_RGB32);
    strip.fill(qRgb(255, 0, 0));
    images.addMasked(strip, qRgb(255, 0, 255));
    from = at(kStartA + 2 * kStep, kRowA);
    to = at(kStartA + 4 * kStep, kRowA);
    const MapCoord a = map(kStartA + 2 * kStep, kRowA), b = map(kStartA + 4 * kStep, kRowA);
    pixelsPerMetre = (to.x - from.x) / ((b.x - a.x) * metresPerUnitX());
  }
  void mark(TestRoad& road) {
    std::lock_guard lock(w->windowLock());
    pictora::ReadLinkChunks(buffer, *w, link(0x112), [&] {
      pictora::DrawLinkMarks(buffer, *dc, *w, *w, kLevel0Scale, road, images, pictora::IconSize{8, 8});
    });
  }
  platform::ui::COLORREF dark(platform::ui::COLORREF c) { return w->ConvertColorDark(c) & 0xFFFFFF; }

  platform::ui::ImageList images{8, 8};
  pictora::Point from, to;
  double pixelsPerMetre = 0;
};

TEST_F(LinkMarks, HalfWidthFollowsThePenIndex) {
  const int want[] = {5, 5, 6, 6, 7, 5, 5, 5};
  for (std::uint8_t p = 0; p < 8; ++p) {
    const std::uint8_t record[8] = {0, 0, static_cast<std::uint8_t>(0x30 | p), 0, 0, 0, 0, 0};
    EXPECT_EQ(pictora::MarkHalfWidth(record), want[p]) << int(p);
  }
}

TEST_F(LinkMarks, RangeMarkRunsBesideItsStretchOutlinedOnThinRoads) {
  TestRoad road;
  pictora::RangeMark m;
  m.start = 10;
  m.length = 40;
  m.flags = 1;
  road.ranges = {m};
  mark(road);
  const platform::ui::COLORREF orange = dark(pictora::paletteRgb(255, 100, 0));
  const platform::ui::COLORREF blue = dark(pictora::paletteRgb(0, 0, 255));
  // The road runs east: the mark lies to its left, above it, five pixels out; the outline seven.
  const int x = from.x + static_cast<int>(30 * pixelsPerMetre);
  const std::vector<int> o = rowsAt(x, orange), b = rowsAt(x, blue);
  ASSERT_FALSE(o.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NEAR((o.front() + o.back()) / 2.0, from.y - 5, 1.5);
  EXPECT_NEAR((b.front() + b.back()) / 2.0, from.y - 7, 1.5);
  // The stretch: from 10 to 50 metres.
  const std::vector<int> columns = columnsAt(o.front(), orange);
  ASSERT_FALSE(columns.empty());
  EXPECT_NEAR(columns.front(), from.x + 10 * pixelsPerMetre, 3);
  EXPECT_NEAR(columns.back(), from.x + 50 * pixelsPerMetre, 3);
}

TEST_F(LinkMarks, RangeMarkToTheEndReachesTheLinksLastPointWithItsHead) {
  TestRoad road;
  pictora::RangeMark m;
  m.start = 10;
  m.length = 1;
  m.flags = 2 | pictora::RangeMark::kToTheEnd | pictora::RangeMark::kWithHead;
  road.ranges = {m};
  mark(road);
  const platform::ui::COLORREF red = dark(pictora::paletteRgb(255, 0, 0));
  const std::vector<int> columns = columnsAt(from.y - 5, red);
  ASSERT_FALSE(columns.empty());
  EXPECT_NEAR(columns.back(), to.x, 2);
  // The half head points back along the last segment, further out than the line.
  EXPECT_FALSE(rowsAt(to.x - 4, red).empty());
  EXPECT_LT(rowsAt(to.x - 4, red).front(), from.y - 6);
}

TEST_F(LinkMarks, RangeMarksOfKindsZeroAndThreeAreNotDrawn) {
  TestRoad road;
  pictora::RangeMark m;
  m.start = 0;
  m.length = 50;
  m.flags = 0;
  pictora::RangeMark n = m;
  n.flags = 3;
  road.ranges = {m, n};
  mark(road);
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) painted += image.pixel(x, y) != kWhite;
  EXPECT_EQ(painted, 0);
}

TEST_F(LinkMarks, IconSitsBesideTheLinkPointAndCachesIt) {
  TestRoad road;
  pictora::PointMark p;
  p.kind = 7;
  p.start = 20;
  road.points = {p};
  mark(road);
  const QRect box = boxOf(image, 0x0000FF);  // red
  ASSERT_FALSE(box.isEmpty());
  EXPECT_EQ(box.size(), QSize(8, 8));
  const pictora::Point at20{from.x + static_cast<int>(20 * pixelsPerMetre), from.y};
  EXPECT_NEAR(box.center().x(), at20.x, 2);
  EXPECT_NEAR(box.center().y(), at20.y - 5, 2);
  const pictora::PointMark& c = road.points[0];
  EXPECT_EQ(c.cachedLevel,
            static_cast<std::uint8_t>((w->currentLevel()->level << 4) | w->currentLevel()->viewSet));
  EXPECT_EQ(c.cachedOffset[0], 0);
  EXPECT_NEAR(c.cachedOffset[1], -5, 1);
}

TEST_F(LinkMarks, IconWithACacheOfThisLevelIsPlacedWithoutWalking) {
  TestRoad road;
  pictora::PointMark p;
  p.kind = 7;
  p.start = 20;
  p.cachedLevel = static_cast<std::uint8_t>((w->currentLevel()->level << 4) | w->currentLevel()->viewSet);
  p.cachedPosition = map(kCentre, kCentre - 100);  // not on the link
  p.cachedOffset[0] = 3;
  p.cachedOffset[1] = -4;
  road.points = {p};
  mark(road);
  const pictora::Point q = at(kCentre, kCentre - 100);
  const QRect box = boxOf(image, 0x0000FF);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_NEAR(box.center().x(), q.x + 3, 1);
  EXPECT_NEAR(box.center().y(), q.y - 4, 1);
  EXPECT_EQ(road.points[0].cachedPosition.x, map(kCentre, kCentre - 100).x);
}

TEST_F(LinkMarks, ArrowAlongTheLinkIsBlackWithItsIconAtTheStart) {
  TestRoad road;
  pictora::PointMark arrow;
  arrow.kind = pictora::PointMark::kArrowAlongLink;
  road.points = {arrow};
  mark(road);
  const platform::ui::COLORREF black = dark(pictora::paletteRgb(0, 0, 0));
  const std::vector<int> columns = columnsAt(from.y - 5, black);
  ASSERT_FALSE(columns.empty());
  // The icon covers the line's first pixels.
  const QRect box = boxOf(image, 0x0000FF);
  EXPECT_NEAR(box.center().x(), from.x, 2);
  EXPECT_NEAR(box.center().y(), from.y - 5, 2);
  EXPECT_EQ(columns.front(), box.right() + 1);
  EXPECT_NEAR(columns.back(), to.x, 2);
}

// Walks on a record of two points 200 normalised units apart (about 139 metres) at row C.
class LinkWalkTest : public RouteDrawing {
 protected:
  void SetUp() override {
    RouteDrawing::SetUp();
    const MapCoord a = map(kCentre - 100, kRowC), b = map(kCentre + 100, kRowC);
    record.assign(24, 0);
    record[4] = 2;
    std::memcpy(record.data() + 8, &a, 8);
    std::memcpy(record.data() + 16, &b, 8);
  }
  int trace(pictora::LinkWalk& walk, float start, float length, int head) {
    return pictora::TraceAlongLink(buffer, *w, w->currentLevel(), walk, 5, kLevel0Scale, start, length, head,
                                   nullptr, nullptr, nullptr);
  }
  int counted() const {
    int n = 0;
    for (int c : buffer.counts) n += c;
    return n;
  }
  std::vector<std::uint8_t> record;
};

TEST_F(LinkWalkTest, StartBeyondTheLinkEmitsNothing) {
  pictora::LinkWalk walk = pictora::LinkWalk::of(record.data());
  EXPECT_EQ(trace(walk, 500, 10, 1), 0);
  EXPECT_TRUE(buffer.points.empty());
  EXPECT_TRUE(buffer.counts.empty());
}

TEST_F(LinkWalkTest, WithoutAHeadTheHeadPointsStayUncountedAndPending) {
  pictora::LinkWalk walk = pictora::LinkWalk::of(record.data());
  ASSERT_EQ(trace(walk, 10, 20, 0), 1);
  EXPECT_EQ(walk.pending, 1);
  ASSERT_EQ(buffer.counts.size(), 1u);
  EXPECT_EQ(buffer.counts[0], 2);  // the start and the end beside the link
  EXPECT_EQ(static_cast<int>(buffer.points.size()), counted());
  // A later call that finds no more link takes them back when it wants a head.
  EXPECT_EQ(trace(walk, 500, 10, 1), 0);
  EXPECT_EQ(walk.pending, 0);
  EXPECT_EQ(buffer.counts[0], 4);
  EXPECT_EQ(static_cast<int>(buffer.points.size()), counted());
  buffer.reset();
  // With a head they count at once; the walk resumes on the segment it ended on.
  pictora::LinkWalk again = pictora::LinkWalk::of(record.data());
  ASSERT_EQ(trace(again, 10, 20, 1), 1);
  EXPECT_EQ(buffer.counts[0], 4);
  EXPECT_EQ(again.pending, 0);
  EXPECT_EQ(again.cursor, 0);
  ASSERT_EQ(trace(again, 40, 20, 1), 1);
  EXPECT_EQ(buffer.counts.size(), 2u);
}

TEST_F(LinkWalkTest, OnePointLinksAndStartsBehindTheWalkStayInside) {
  // A one-point record has no direction; a start before the walk's point starts there.
  std::vector<std::uint8_t> dot(record.begin(), record.begin() + 16);
  dot[4] = 1;
  pictora::LinkWalk walk = pictora::LinkWalk::of(dot.data());
  EXPECT_EQ(trace(walk, 0, 10, 1), 0);
  pictora::LinkWalk line = pictora::LinkWalk::of(record.data());
  ASSERT_EQ(trace(line, 50, 10, 1), 1);
  ASSERT_EQ(trace(line, -100, 10, 1), 1);
  EXPECT_EQ(static_cast<int>(buffer.points.size()), counted());
}

}  // namespace

// The window's own operations: a route, road links and road-link marks drawn onto a caller's
// context in the window's geometry.
class RouteWindow : public RouteDrawing {
 protected:
  platform::ui::COLORREF dark(platform::ui::COLORREF c) { return w->ConvertColorDark(c) & 0xFFFFFF; }
  // The rows of the column through the middle of link 0x112 painted in the colour, near road A.
  std::vector<int> acrossLink112(platform::ui::COLORREF colour) {
    const pictora::Point a = at(kStartA + 3 * kStep, kRowA);
    std::vector<int> rows;
    for (int r : rowsAt(a.x, colour))
      if (std::abs(r - a.y) <= 8) rows.push_back(r);
    return rows;
  }
  int painted() const {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != kWhite;
    return n;
  }
};

TEST_F(RouteWindow, RouteLinksAreDrawnInAPenOfWidthEightColouredByTheFlags) {
  struct Case {
    int first, second;
    platform::ui::COLORREF colour;
  } cases[] = {
      {1, 1, pictora::paletteRgb(255, 255, 0)},
      {1, 0, pictora::paletteRgb(255, 178, 0)},
      {0, 1, pictora::paletteRgb(255, 64, 255)},
      {0, 0, pictora::paletteRgb(255, 64, 255)},
  };
  const TerravaUniqueLinkID3 links[] = {link(0x112)};
  const Pen caller{platform::ui::PS_SOLID, 1, 0x123456};
  for (const Case& c : cases) {
    image.fill(kWhite);
    dc->selectPen(caller);
    w->RenderToDC(dc.get(), nullptr, links, 1, nullptr, 0, c.first, c.second);
    EXPECT_EQ(acrossLink112(dark(c.colour)).size(), 8u) << c.first << c.second;
    EXPECT_EQ(dc->getPen(), caller);
  }
}

TEST_F(RouteWindow, LinksBelowTheLevelAreAStraightLineAndSectionsFollow) {
  // Two positions of a more detailed level, then link 0x131 of road B; section 0x112 after them.
  std::vector<TerravaUniqueLinkID3> links(3);
  const std::uint16_t xs[2] = {kCentre - 100, kCentre + 100};
  for (int k = 0; k < 2; ++k) {
    links[k].level = -1;
    const MapCoord m = map(xs[k], kCentre - 100);
    links[k].x = m.x;
    links[k].y = m.y;
  }
  links[2] = link(0x131);
  const RouteSection sections[] = {section(0x112)};
  w->RenderToDC(dc.get(), w, links.data(), links.size(), sections, 1, 1, 1);
  const platform::ui::COLORREF yellow = dark(pictora::paletteRgb(255, 255, 0));
  const pictora::Point a = at(xs[0], kCentre - 100), b = at(xs[1], kCentre - 100);
  const std::vector<int> straight = columnsAt(a.y, yellow);
  ASSERT_FALSE(straight.empty());
  EXPECT_NEAR(straight.front(), a.x, 5);
  EXPECT_NEAR(straight.back(), b.x, 5);
  // Road B's link in the route pen (links keep it whatever their width), and the section.
  const pictora::Point road = at(kCentre, kRowB);
  EXPECT_FALSE(rowsAt(road.x, yellow).empty());
  EXPECT_EQ(acrossLink112(yellow).size(), 8u);
}

TEST_F(RouteWindow, RoadLinksTakeTheBlackAndTheGreyPenByTurns) {
  const TerravaUniqueLinkID3 links[] = {link(0x111), link(0x112), link(0x113)};
  w->DrawRoadLinks(dc.get(), nullptr, links, 3);
  const platform::ui::COLORREF black = dark(pictora::paletteRgb(0, 0, 0));
  const platform::ui::COLORREF grey = dark(pictora::paletteRgb(128, 128, 128));
  EXPECT_EQ(acrossLink112(grey).size(), 4u);
  EXPECT_TRUE(acrossLink112(black).empty());
  const pictora::Point first = at(kStartA + kStep, kRowA), last = at(kStartA + 5 * kStep, kRowA);
  EXPECT_EQ(rowsAt(first.x, black).size(), 4u);
  EXPECT_EQ(rowsAt(last.x, black).size(), 4u);
}

TEST_F(RouteWindow, RoadObjectsAreMarkedOnTheirLinks) {
  TestRoad road;
  road.sheet = sheet_;
  pictora::PointMark p;
  p.kind = 7;
  p.start = 20;
  road.points = {p};
  pictora::RoadObject* objects[] = {&road, nullptr};
  platform::ui::ImageList images{8, 8};
  QImage strip(8, 8, QImage::Format_RGB32);
  strip.fill(qRgb(255, 0, 0));
  images.addMasked(strip, qRgb(255, 0, 255));
  w->DrawRoadLinkMarks(dc.get(), nullptr, objects, 2, images, 8, 8);
  const QRect box = boxOf(image, 0x0000FF);  // red
  ASSERT_FALSE(box.isEmpty());
  EXPECT_EQ(box.size(), QSize(8, 8));
  EXPECT_NE(road.points[0].cachedOffset[1], 0);
  // A road object on another sheet finds no link there.
  image.fill(kWhite);
  TestRoad elsewhere = road;
  elsewhere.sheet = 0;
  pictora::RoadObject* other[] = {&elsewhere};
  w->DrawRoadLinkMarks(dc.get(), nullptr, other, 1, images, 8, 8);
  EXPECT_EQ(painted(), 0);
}
