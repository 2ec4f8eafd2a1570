// A map window draws the layers of a synthetic map on its own thread: backgrounds, texts and
// services at the right window points in the colours of the map's styles.
#include <gtest/gtest.h>

#include "map_window_fixture.h"

using discbuilder::BackgroundSpec;
using discbuilder::LayerSpec;
using discbuilder::ServiceSpec;
using discbuilder::SymbolSpec;
using discbuilder::UnitSpec;
using pictora::MapWindowThread;
using pictora::PictoraProxy;

namespace {

constexpr std::uint8_t kBackgroundLayer = 2;  // the sample layer list's background layer
constexpr std::uint8_t kSymbolLayer = 1;
constexpr std::uint8_t kServiceLayer = 7;

// A horizontal line of colour index 5 north of the sheet's centre, 200 normalised units long.
BackgroundSpec line(std::uint8_t colour = 5) {
  BackgroundSpec b;
  b.a = 0x01;
  b.b = colour;
  b.c = 0;
  b.shift = 1;
  b.x0 = 16384 - 100;
  b.y0 = 16384 + 60;
  b.steps = {{100, 0}};
  return b;
}

// An outlined area (no fill patterns) in colour index 6: a square south-east of the centre.
BackgroundSpec outlinedSquare() {
  BackgroundSpec b;
  b.a = 0x10 | 0x80 | 6;
  b.b = 0;
  b.c = 0;
  b.shift = 1;
  b.x0 = 16384 + 20;
  b.y0 = 16384 - 20;
  b.steps = {{30, 0}, {0, -30}, {-30, 0}, {0, 30}};
  return b;
}

UnitSpec unitOf(std::vector<BackgroundSpec> backgrounds, std::vector<SymbolSpec> symbols = {},
                std::vector<ServiceSpec> services = {}) {
  UnitSpec u;
  u.layers.push_back(LayerSpec{kBackgroundLayer, discbuilder::kBackgroundLayer, std::move(backgrounds)});
  if (!symbols.empty())
    u.layers.push_back(LayerSpec{kSymbolLayer, discbuilder::kSymbolLayer, std::move(symbols)});
  if (!services.empty())
    u.layers.push_back(LayerSpec{kServiceLayer, discbuilder::kServiceLayer, std::move(services)});
  return u;
}

class MapWindowDraw : public MapWindowFixture {};

TEST_F(MapWindowDraw, DrawsTheBackgroundOfTheStylesAndALineAtItsWindowPoints) {
  PictoraProxy& e = engineWith(unitOf({line()}));
  MapWindowThread& w = window(e);
  ASSERT_NE(w.currentLevel(), nullptr);
  ASSERT_EQ(w.currentLevel()->level, 0);
  const QImage image = picture(w);
  EXPECT_EQ(owner.codes(), (std::vector<unsigned long>{0}));

  const pictora::ColourEntry& C = coloursOfLayer(e, w, kBackgroundLayer);
  // The background colour fills the window where nothing else is drawn.
  EXPECT_EQ(image.pixel(0, 0), rgbOf(C[0] & 0xFFFFFF));
  EXPECT_EQ(image.pixel(199, 149), rgbOf(C[0] & 0xFFFFFF));
  // The window names that ground colour, over which the sheet marks are laid.
  MapWindowInterface::COLORREF ground = 0;
  ASSERT_TRUE(w.GetGroundColor(&ground));
  EXPECT_EQ(rgbOf(ground), image.pixel(0, 0));
  // The line: from its first point up to (not including) its last, on one row.
  const pictora::Point a = pointOf(e, w, 16384 - 100, 16384 + 60);
  const pictora::Point b = pointOf(e, w, 16384 + 100, 16384 + 60);
  ASSERT_GT(b.x - a.x, 10);
  ASSERT_TRUE(a.y > 0 && a.y < 150);
  EXPECT_EQ(boxOf(image, C[5]), QRect(QPoint(a.x, a.y), QPoint(b.x - 1, a.y)));
}

TEST_F(MapWindowDraw, OutlinesAnAreaAsItsRingAndLeavesItsInsideAlone) {
  PictoraProxy& e = engineWith(unitOf({outlinedSquare()}));
  MapWindowThread& w = window(e);
  const QImage image = picture(w);
  const pictora::ColourEntry& C = coloursOfLayer(e, w, kBackgroundLayer);
  const pictora::Point nw = pointOf(e, w, 16384 + 20, 16384 - 20);
  const pictora::Point se = pointOf(e, w, 16384 + 80, 16384 - 80);
  ASSERT_GT(se.x - nw.x, 4);
  ASSERT_GT(se.y - nw.y, 4);
  EXPECT_EQ(boxOf(image, C[6]), QRect(QPoint(nw.x, nw.y), QPoint(se.x, se.y)));
  EXPECT_EQ(image.pixel((nw.x + se.x) / 2, (nw.y + se.y) / 2), rgbOf(C[0] & 0xFFFFFF));
}

TEST_F(MapWindowDraw, DrawsATextAboveItsAnchorInTheColourOfItsSort) {
  SymbolSpec text;
  text.sort = 0x80 | 3;  // size 2, colour index 3, horizontal
  text.x = text.y = 16384;
  text.text = "AB";
  PictoraProxy& e = engineWith(unitOf({}, {text}));
  MapWindowThread& w = window(e);
  const QImage image = picture(w);
  const pictora::ColourEntry& C = coloursOfLayer(e, w, kSymbolLayer);
  const pictora::Point anchor = pointOf(e, w, 16384, 16384);
  const QRect box = boxOf(image, C[3]);
  ASSERT_FALSE(box.isEmpty());
  // Bottom-aligned at the anchor, two half-width cells of the size-2 font to its right.
  EXPECT_LE(box.bottom(), anchor.y);
  EXPECT_GE(box.top(), anchor.y - 16);
  EXPECT_GE(box.left(), anchor.x);
  EXPECT_LE(box.right(), anchor.x + 16);
}

TEST_F(MapWindowDraw, DrawsAServiceCharacterCentredOnItsPosition) {
  ServiceSpec s;
  s.sort = 0;
  s.x = s.y = 16384;
  s.a = 'X';
  s.b = 'Y';
  s.c = 4;
  s.name = "POI";
  PictoraProxy& e = engineWith(unitOf({}, {}, {s}));
  ASSERT_EQ(e.SetLayerVisible(kServiceLayer, 1, 0), 1);
  MapWindowThread& w = window(e);
  const QImage image = picture(w);
  const pictora::COLORREF colour = w.ConvertColorText(pictora::defaultGlyphColours()[4]);
  const pictora::Point p = pointOf(e, w, 16384, 16384);
  const QRect box = boxOf(image, colour);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(QRect(p.x - 8, p.y - 8, 16, 16).contains(box)) << box.x() << "," << box.y();
}

TEST_F(MapWindowDraw, AServiceLayerThatIsNotSelectedIsNotDrawn) {
  ServiceSpec s;
  s.x = s.y = 16384;
  s.a = 'X';
  s.b = 'Y';
  s.c = 4;
  PictoraProxy& e = engineWith(unitOf({}, {}, {s}));
  MapWindowThread& w = window(e);
  const QImage image = picture(w);
  EXPECT_EQ(countOf(image, w.ConvertColorText(pictora::defaultGlyphColours()[4])), 0);
}

// A run of lines shares one pen only while both its colour and its pen stay: two lines of pen 0,
// in colours 5 and then 3, each come out in their own colour.
TEST_F(MapWindowDraw, LinesOfOnePenInDifferentColoursKeepTheirOwnColours) {
  BackgroundSpec south = line(3);
  south.y0 = 16384 - 60;
  PictoraProxy& e = engineWith(unitOf({line(5), south}));
  MapWindowThread& w = window(e);
  const QImage image = picture(w);
  const pictora::ColourEntry& C = coloursOfLayer(e, w, kBackgroundLayer);
  ASSERT_NE(C[5] & 0xFFFFFF, C[3] & 0xFFFFFF);
  const pictora::Point a = pointOf(e, w, 16384 - 100, 16384 + 60);
  const pictora::Point b = pointOf(e, w, 16384 + 100, 16384 + 60);
  const pictora::Point c = pointOf(e, w, 16384 - 100, 16384 - 60);
  ASSERT_NE(a.y, c.y);
  EXPECT_EQ(boxOf(image, C[5]), QRect(QPoint(a.x, a.y), QPoint(b.x - 1, a.y)));
  EXPECT_EQ(boxOf(image, C[3]), QRect(QPoint(c.x, c.y), QPoint(b.x - 1, c.y)));
}

// A fill with a pattern paints the pattern's 1 bits in the fill conversion of the fill's colour
// and its 0 bits in the text colour: colour 0 for the first fill, the first fill's colour for the
// second. The pattern lines up with the window's origin.
TEST_F(MapWindowDraw, PatternFillsPaintTheirBitsInTheFillAndTheTextColour) {
  struct Case {
    const char* what;
    std::uint8_t b, c;  // record bytes 1 and 2: colour indexes and patterns
    int pattern, fill, text;
  };
  const Case cases[] = {{"first fill", 0x70, 0x20, 2, 7, 0}, {"second fill", 0x49, 0x03, 3, 9, 4}};
  // Patterns of mixed bits in every pattern set.
  dpat2 = discbuilder::sampleDpat2(recipe(2).grid.topLevel);
  for (std::size_t i = 0; i < dpat2->patternSets.size(); ++i)
    for (std::size_t b = 0; b < 128; ++b)
      dpat2->patternSets[i][b] = static_cast<std::uint8_t>(0x35 + 7 * b + i);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BackgroundSpec area;
    area.a = 0x10;  // no outline
    area.b = k.b;
    area.c = k.c;
    area.shift = 2;
    area.x0 = 16384 - 80;
    area.y0 = 16384 + 80;
    area.steps = {{40, 0}, {0, -40}, {-40, 0}, {0, 40}};
    PictoraProxy& e = engineWith(unitOf({area}));
    MapWindowThread& w = window(e);
    const QImage image = picture(w);
    const pictora::DrawStyle* style = w.currentLevel()->layerStyles.at(kBackgroundLayer);
    const pictora::ColourEntry& C = e.GetColourEntry(style->colour[0]);
    const std::unique_ptr<pictora::PatternBrush>& brush = e.styles().patternEntry(style->pattern)[k.pattern];
    ASSERT_TRUE(brush);
    const auto& rows = brush->rows;
    const pictora::Point nw = pointOf(e, w, 16384 - 80, 16384 + 80);
    const pictora::Point se = pointOf(e, w, 16384 + 80, 16384 - 80);
    ASSERT_GT(se.x - nw.x, 16);
    ASSERT_GT(se.y - nw.y, 16);
    const QRgb fill = rgbOf(w.ConvertColorFill(C[k.fill]) & 0xFFFFFF), text = rgbOf(C[k.text] & 0xFFFFFF);
    ASSERT_NE(fill, text);
    int ones = 0, zeros = 0, wrong = 0;
    for (int y = nw.y + 1; y < se.y - 1; ++y)
      for (int x = nw.x + 1; x < se.x - 1; ++x) {
        const bool bit = (rows[y & 7] >> (7 - (x & 7))) & 1;
        (bit ? ones : zeros) += 1;
        wrong += image.pixel(x, y) != (bit ? fill : text);
      }
    ASSERT_GT(ones, 0);
    ASSERT_GT(zeros, 0);
    EXPECT_EQ(wrong, 0);
  }
}

// Texts of two symbol layers that come in one chunk (the main and an option layer) are each drawn
// in their own layer's style, also when their sorts are the same.
TEST_F(MapWindowDraw, EachSymbolLayerOfAChunkDrawsItsTextsInItsOwnStyle) {
  constexpr std::uint8_t kSecondLayer = 4;
  discbuilder::Dpat2Spec d = discbuilder::sampleDpat2(recipe(2).grid.topLevel);
  d.layers.push_back({kSecondLayer, 6, "SECOND"});  // an option symbol layer
  std::array<discbuilder::Rgb, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[i] = {0, static_cast<std::uint8_t>(10 * i), 200};
  const auto set = static_cast<std::uint8_t>(d.colourSets.size());
  d.colourSets.push_back(colours);
  // Every level-0 style is followed by one for the second layer alone (rule 3) in the new colours.
  for (std::size_t i = 0; i < d.styles.size(); ++i) {
    if (d.styles[i].level != 0) continue;
    discbuilder::Dpat2Style own = d.styles[i];
    own.mode = 3;
    own.layer = kSecondLayer;
    own.colourSets = {set, set, set, set};
    d.styles.insert(d.styles.begin() + static_cast<std::ptrdiff_t>(++i), own);
  }
  dpat2 = d;

  SymbolSpec first;
  first.sort = 0x80 | 3;  // size 2, colour index 3, horizontal
  first.x = 16384 - 150;
  first.y = 16384;
  first.text = "AB";
  SymbolSpec second = first;
  second.x = 16384 + 60;
  UnitSpec u = unitOf({}, {first});
  u.layers.push_back(
      LayerSpec{kSecondLayer, discbuilder::kOptionSymbolLayer, std::vector<SymbolSpec>{second}});
  PictoraProxy& e = engineWith(u);
  ASSERT_EQ(e.SetLayerVisible(kSecondLayer, 1, 0), 1);
  MapWindowThread& w = window(e);
  const QImage image = picture(w);
  const pictora::ColourEntry& C1 = coloursOfLayer(e, w, kSymbolLayer);
  const pictora::ColourEntry& C2 = coloursOfLayer(e, w, kSecondLayer);
  ASSERT_NE(C1[3] & 0xFFFFFF, C2[3] & 0xFFFFFF);
  const int middle = pointOf(e, w, 16384 - 45, 16384).x;
  const QRect one = boxOf(image, C1[3]), two = boxOf(image, C2[3]);
  ASSERT_FALSE(one.isEmpty());
  EXPECT_LT(one.right(), middle);
  ASSERT_FALSE(two.isEmpty());
  EXPECT_GT(two.left(), middle);
}

// In a tilted view a line whose test point lies below the visible rectangle is not thinned out:
// lines of shapes 6, 7 and 10 reaching from beyond the bottom into the view are drawn, and a
// shape-12 line keeps all its points.
TEST_F(MapWindowDraw, InATiltedViewLinesComingFromBelowTheWindowAreDrawnWhole) {
  for (std::uint8_t shape : {6, 7, 10, 12}) {
    SCOPED_TRACE(static_cast<int>(shape));
    // From far south of the window up to the view's centre: the last three points lie in view.
    BackgroundSpec road;
    road.a = shape;
    road.b = 5;
    road.c = 0;
    road.shift = 4;
    road.x0 = 16384;
    road.y0 = 16384 - 1600;
    road.steps = {{0, 90}, {0, 5}, {0, 5}};
    PictoraProxy& e = engineWith(unitOf({road}));
    MapWindowThread& w = window(e);
    const VPMoveVector v{0.0, 1.0, VPMoveVector::kTiltValid};
    const std::size_t heard = owner.codes().size();
    ASSERT_EQ(w.MoveViewPoint(&v, 1, 1), 1);
    // The quick picture of the tilted view and the full-quality one that follows it; the test
    // reads the drawing thread's state only once both are drawn.
    ASSERT_TRUE(owner.waitFor(heard + 2));
    waitIdle(w);
    ASSERT_FALSE(w.working().viewPoint.Is2DNorthUp());
    const auto project = [&](std::uint16_t y) {
      pictora::Point p;
      const MapCoord m = at(e, 16384, y);
      w.MapCoord2Point(&m, &p);
      return p;
    };
    const pictora::Point start = project(16384 - 1600), middle = project(16384 - 800);
    const pictora::Point near = project(16384 - 80), end = project(16384);
    ASSERT_GE(shape == 12 ? start.y : middle.y, w.visibleRect().bottom) << "the test point is below";
    ASSERT_LT(near.y, 150);
    const QImage image = picture(w);
    const pictora::ColourEntry& C = coloursOfLayer(e, w, kBackgroundLayer);
    int drawn = 0;
    for (int y = end.y; y <= near.y; ++y)
      for (int x = end.x - 2; x <= end.x + 2; ++x) drawn += image.pixel(x, y) == rgbOf(C[5] & 0xFFFFFF);
    EXPECT_GT(drawn, 0);
  }
}

}  // namespace

// A filled square of colour index 6, centred on the sheet's centre, 40 normalised units a side
// (steps count double).
BackgroundSpec squareOnTheCentre() {
  BackgroundSpec b;
  b.a = 0x10 | 0x80 | 6;
  b.b = 0x66;
  b.c = 0;
  b.shift = 1;
  b.x0 = 16384 - 20;
  b.y0 = 16384 + 20;
  b.steps = {{20, 0}, {0, -20}, {-20, 0}, {0, 20}};
  return b;
}

// The feature under the view centre is drawn at the visible rectangle's centre, at the size the
// scale gives, after a centring with a scale (as a "draw the map at" call asks) and after each
// later change of scale by scale or by zoom, whether or not part of the window is covered.
TEST_F(MapWindowDraw, TheFeatureAtTheViewCentreStaysAtTheVisibleCentreAndTakesEachNewScale) {
  PictoraProxy& e = engineWith(unitOf({squareOnTheCentre()}));
  MapWindowThread& w = window(e, 400, 300);
  const pictora::ColourEntry& C = coloursOfLayer(e, w, kBackgroundLayer);
  const MapCoord centre = at(e, 16384, 16384);
  struct Case {
    const char* what;
    pictora::Rect visible;
  };
  const Case cases[] = {{"whole window visible", {0, 0, 400, 300}},
                        {"left and bottom covered", {100, 0, 400, 200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.SetVisibleRect(&c.visible);
    const QPoint visibleCentre((c.visible.left + c.visible.right) / 2,
                               (c.visible.top + c.visible.bottom) / 2);
    const auto drawnSquare = [&](const char* step, double scale) {
      SCOPED_TRACE(step);
      const QRect box = boxOf(picture(w), C[6]);
      ASSERT_FALSE(box.isEmpty());
      EXPECT_NEAR(w.GetScale(), scale, 1e-9);
      // The square's side in pixels: its side in map units over the units of a pixel.
      const pictora::Point a = pointOf(e, w, 16384 - 20, 16384);
      const pictora::Point b = pointOf(e, w, 16384 + 20, 16384);
      EXPECT_NEAR(box.width(), b.x - a.x + 1, 2);
      EXPECT_NEAR(box.center().x(), visibleCentre.x(), 2);
      EXPECT_NEAR(box.center().y(), visibleCentre.y(), 2);
      MapCoord viewCentre;
      w.GetViewCenter(&viewCentre);
      pictora::Point v;
      w.MapCoord2Point2D(viewCentre, &v);
      EXPECT_NEAR(v.x, visibleCentre.x(), 2);
      EXPECT_NEAR(v.y, visibleCentre.y(), 2);
    };
    const auto settle = [&](auto&& request) {
      const std::size_t heard = owner.codes().size();
      request();
      waitIdle(w);
      ASSERT_TRUE(owner.waitFor(heard + 1));
    };

    settle([&] {
      w.SetScale(1.3, 1, 0);
      w.SetCenter(&centre, 1, 1);
    });
    drawnSquare("centred at 1.3", 1.3);
    const int at13 = boxOf(picture(w), C[6]).width();
    // The sample level table has no level to draw at 0.966 but its view set 4 one: the window
    // refuses that scale, says so, and keeps the picture and the drawn scale as they were.
    const QImage before = picture(w);
    const std::size_t refused = owner.codes().size();
    settle([&] { w.SetScale(0.966, 1, 1); });
    EXPECT_EQ(owner.codes().at(refused), 0x80000800UL);
    EXPECT_EQ(picture(w), before);
    drawnSquare("refused 0.966", 1.3);
    settle([&] { w.SetScale(1.5, 1, 1); });
    drawnSquare("scaled to 1.5", 1.5);
    EXPECT_NEAR(boxOf(picture(w), C[6]).width(), at13 * 1.3 / 1.5, 1.5);
    // Mode 1: the point keeps its window position.
    settle([&] { w.ZoomMapByRatio(1.3 / 1.5, 1u | 1u << 30, centre.x, centre.y, 0); });
    drawnSquare("zoomed back to 1.3 about the centre", 1.3);
    EXPECT_NEAR(boxOf(picture(w), C[6]).width(), at13, 1);
  }
}
