// The hit test at a window point finds the map's services, texts, lines and areas there, in that
// order, with their information; centring the view on one object.
#include <gtest/gtest.h>

#include <string>

#include "map_window_fixture.h"
#include "pictora/exceptions.h"
#include "pictora/search_result.h"

using discbuilder::BackgroundSpec;
using discbuilder::InformationSpec;
using discbuilder::InformationTableSpec;
using discbuilder::LayerSpec;
using discbuilder::ServiceSpec;
using discbuilder::SymbolSpec;
using discbuilder::UnitSpec;
using pictora::MapWindowThread;
using pictora::PictoraProxy;
using pictora::Point;
using pictora::Rect;
using pictora::SearchResult;

namespace {

constexpr std::uint8_t kSymbolLayer = 1;
constexpr std::uint8_t kBackgroundLayer = 2;
constexpr std::uint8_t kServiceLayer = 7;
constexpr std::uint8_t kInformationLayer = 9;

// Places of the objects, normalised in the test sheet.
constexpr std::uint16_t kPostX = 16384 + 60, kPostY = 16384 + 40;
constexpr std::uint16_t kShopX = 16384 - 60, kShopY = 16384 + 40;
constexpr std::uint16_t kTextX = 16384 - 60, kTextY = 16384 - 10;
constexpr std::uint16_t kParkX = 16384 + 20, kParkY = 16384 - 20;  // south-west corner

ServiceSpec post() {
  ServiceSpec s;
  s.sort = 0;
  s.x = kPostX;
  s.y = kPostY;
  s.a = 'P';
  s.b = 'O';
  s.name = "POST";
  return s;
}

ServiceSpec shop(std::uint16_t p) {
  ServiceSpec s;
  s.sort = 1;
  s.x = kShopX;
  s.y = kShopY;
  s.a = 'S';
  s.b = 'H';
  s.p = p;
  s.q = 0x5678;
  return s;
}

// Horizontal texts: the first with information, the second (elsewhere) without.
std::vector<SymbolSpec> texts() {
  SymbolSpec t;
  t.sort = 0x80 | 0x20 | 3;
  t.x = kTextX;
  t.y = kTextY;
  t.text = "AB";
  SymbolSpec plain = t;
  plain.sort = 0x80 | 3;
  plain.x = kTextX + 200;
  return {t, plain};
}

// A square area with information, and a line without, far from it.
std::vector<BackgroundSpec> shapes() {
  BackgroundSpec park;
  park.a = 0x10 | 0x40;
  park.b = 0x11;
  park.c = 0x10;
  park.shift = 1;
  park.x0 = kParkX;
  park.y0 = kParkY;
  park.steps = {{20, 0}, {0, 20}, {-20, 0}, {0, -20}};
  BackgroundSpec road;
  road.a = 0x01;
  road.b = 5;
  road.shift = 1;
  road.x0 = 16384 - 100;
  road.y0 = 16384 - 60;
  road.steps = {{100, 0}};
  return {road, park};
}

InformationSpec named(const std::string& name) { return InformationSpec{0, 0, 0, name}; }
InformationSpec codes(std::uint16_t a, std::uint16_t b) { return InformationSpec{1, a, b, ""}; }

UnitSpec searchUnit(std::vector<ServiceSpec> services) {
  UnitSpec u;
  u.layers.push_back(LayerSpec{kBackgroundLayer, discbuilder::kBackgroundLayer, shapes()});
  u.layers.push_back(LayerSpec{kSymbolLayer, discbuilder::kSymbolLayer, texts()});
  u.layers.push_back(LayerSpec{kServiceLayer, discbuilder::kServiceLayer, std::move(services)});
  // The texts' list takes one record each; the areas' list one for each area with information.
  u.layers.push_back(LayerSpec{kInformationLayer, discbuilder::kInformationLayer,
                               InformationTableSpec{{{kSymbolLayer, {named("TEXTINFO"), named("-")}},
                                                     {kBackgroundLayer, {codes(0x11, 0x22)}}}}});
  return u;
}

class MapSearch : public MapWindowFixture {
 protected:
  // The window tests' map with an information layer in its layer list.
  PictoraProxy& searchEngine(std::vector<ServiceSpec> services = {post(), shop(0x1234)}) {
    discbuilder::MapDiscSpec s = unitRecipe(searchUnit(std::move(services)));
    s.dpat2 = discbuilder::sampleDpat2(s.grid.topLevel);
    s.dpat2->layers.push_back({kInformationLayer, 13, "INFO"});
    sheet_ = discbuilder::gridSheetIndex(discbuilder::makeSheetGrid(s.grid), s.grid, kSheetColumn, kSheetRow);
    PictoraProxy& e = create(discbuilder::buildMapDisc(s));
    // Services are read only when shown, and the texts' and areas' details only when their
    // information layer is.
    e.SetLayerVisible(kServiceLayer, 1, 0);
    e.SetLayerVisible(kInformationLayer, 1, 0);
    return e;
  }
  std::string nameOf(const SearchResult& r) {
    return std::string(reinterpret_cast<const char*>(r.name.data()), r.nameLength);
  }
  // The window point of a map point in the drawn (possibly tilted) picture.
  Point shownAt(PictoraProxy& e, MapWindowThread& w, std::uint16_t x, std::uint16_t y) {
    Point p;
    const MapCoord m = at(e, x, y);
    w.MapCoord2Point(&m, &p);
    return p;
  }
};

TEST_F(MapSearch, FindsAServiceByItsBoxWithItsNameOrCodes) {
  PictoraProxy& e = searchEngine();
  MapWindowThread& w = window(e);
  const Point q = pointOf(e, w, kPostX, kPostY);
  SearchResult r;
  ASSERT_EQ(w.Search(q.x + 7, q.y - 8, &r), 1);
  EXPECT_EQ(r.kind, SearchResult::kName);
  EXPECT_EQ(nameOf(r), "POST");
  EXPECT_EQ(r.layer, kServiceLayer);
  EXPECT_EQ(r.box, (Rect{q.x - 8, q.y - 8, q.x + 8, q.y + 8}));
  EXPECT_EQ(r.position.x, at(e, kPostX, kPostY).x);
  EXPECT_EQ(r.position.y, at(e, kPostX, kPostY).y);
  // Just outside the box: nothing there.
  SearchResult none;
  EXPECT_EQ(w.Search(q.x + 8, q.y, &none), 0);
  EXPECT_EQ(none.kind, SearchResult::kNone);

  const Point s = pointOf(e, w, kShopX, kShopY);
  ASSERT_EQ(w.Search(s.x, s.y, &r), 1);
  EXPECT_EQ(r.kind, SearchResult::kCodePair);
  EXPECT_EQ(r.codeA, 0x1234);
  EXPECT_EQ(r.codeB, 0x5678);
}

TEST_F(MapSearch, OfTwoServicesAtThePointTheLaterOneIsReported) {
  PictoraProxy& e = searchEngine({shop(0x1111), shop(0x2222)});
  MapWindowThread& w = window(e);
  const Point s = pointOf(e, w, kShopX, kShopY);
  SearchResult r;
  ASSERT_EQ(w.Search(s.x, s.y, &r), 1);
  EXPECT_EQ(r.codeA, 0x2222);
}

TEST_F(MapSearch, FindsATextByItsFirstCharactersCellWithItsInformation) {
  PictoraProxy& e = searchEngine();
  MapWindowThread& w = window(e);
  const Point q = pointOf(e, w, kTextX, kTextY);
  SearchResult r;
  // A horizontal text's box is the 16-pixel cell above and right of its anchor.
  ASSERT_EQ(w.Search(q.x + 15, q.y - 16, &r), 1);
  EXPECT_EQ(r.box, (Rect{q.x, q.y - 16, q.x + 16, q.y}));
  EXPECT_EQ(r.kind, SearchResult::kName);
  EXPECT_EQ(nameOf(r), "TEXTINFO");
  EXPECT_EQ(r.layer, kInformationLayer);
  EXPECT_EQ(r.layerName, "INFO");
  EXPECT_EQ(r.position.x, at(e, kTextX, kTextY).x);
  SearchResult none;
  EXPECT_EQ(w.Search(q.x + 16, q.y - 4, &none), 0);
  // A text without information is not found.
  const Point plain = pointOf(e, w, kTextX + 200, kTextY);
  EXPECT_EQ(w.Search(plain.x + 4, plain.y - 4, &none), 0);
}

TEST_F(MapSearch, FindsAnAreaByItsRegionWithItsCodes) {
  PictoraProxy& e = searchEngine();
  MapWindowThread& w = window(e);
  const Point sw = pointOf(e, w, kParkX, kParkY);
  const Point ne = pointOf(e, w, kParkX + 40, kParkY + 40);
  SearchResult r;
  r.box = Rect{1, 2, 3, 4};
  ASSERT_EQ(w.Search((sw.x + ne.x) / 2, (sw.y + ne.y) / 2, &r), 1);
  EXPECT_EQ(r.box, Rect{});
  EXPECT_EQ(r.kind, SearchResult::kCodePair);
  EXPECT_EQ(r.codeA, 0x11);
  EXPECT_EQ(r.codeB, 0x22);
  EXPECT_EQ(r.layerName, "INFO");
  EXPECT_TRUE(r.region.contains(QPoint(sw.x + 1, sw.y - 1)));
  EXPECT_FALSE(r.region.contains(QPoint(ne.x + 2, sw.y - 1)));
  SearchResult none;
  EXPECT_EQ(w.Search(ne.x + 3, sw.y - 1, &none), 0);
}

TEST_F(MapSearch, AServiceOverAnAreaIsFoundFirst) {
  ServiceSpec onPark = post();
  onPark.x = kParkX + 20;
  onPark.y = kParkY + 20;
  PictoraProxy& e = searchEngine({onPark});
  MapWindowThread& w = window(e);
  const Point q = pointOf(e, w, kParkX + 20, kParkY + 20);
  SearchResult r;
  ASSERT_EQ(w.Search(q.x, q.y, &r), 1);
  EXPECT_EQ(nameOf(r), "POST");
  EXPECT_TRUE(r.region.isEmpty());
}

TEST_F(MapSearch, InATiltedViewTheProjectedPlacesAreFound) {
  PictoraProxy& e = searchEngine();
  MapWindowThread& w = window(e);
  const VPMoveVector v{0.3, 1.2, 3};
  ASSERT_EQ(w.MoveViewPoint(&v, 1, 1), 1);
  waitIdle(w);
  ASSERT_FALSE(w.GetViewPoint()->Is2DNorthUp());
  Point q;
  w.MapCoord2Point2D(at(e, kPostX, kPostY), &q);
  w.ProjectPoint(q);
  SearchResult r;
  ASSERT_EQ(w.Search(q.x, q.y, &r), 1);
  EXPECT_EQ(nameOf(r), "POST");
}

TEST_F(MapSearch, ShowingAnObjectCentresTheViewAtItsLevelsScale) {
  PictoraProxy& e = searchEngine();
  MapWindowThread& w = window(e);
  w.SetScale(20.0, 1, 1);
  waitIdle(w);
  const std::uint8_t layers[] = {1, kServiceLayer};
  pictora::MapObjectReference ref;
  ref.sheet = sheet_;
  ref.viewSet = 10;
  ref.position = NormalCoord{kPostX, kPostY};
  ref.layers = layers;
  // The object's hidden layer is shown, and the call says so.
  e.SetLayerVisible(kServiceLayer, 0, 0);
  MapCoord position;
  EXPECT_EQ(w.ShowObject(ref, &position), 1);
  EXPECT_EQ(w.ShowObject(ref, &position), 0);
  waitIdle(w);
  const MapCoord post = at(e, kPostX, kPostY);
  EXPECT_EQ(position.x, post.x);
  EXPECT_EQ(position.y, post.y);
  MapCoord centre;
  w.GetViewCenter(&centre);
  EXPECT_EQ(centre.x, post.x);
  EXPECT_EQ(centre.y, post.y);
  EXPECT_DOUBLE_EQ(w.GetScale(), e.ScaleOfLevel(0, 10, 0));

  // Read from the disc: the service's own position.
  w.SetScale(20.0, 1, 1);
  waitIdle(w);
  ref.unit = 0;
  ref.layer = kServiceLayer;
  ref.format = 3;
  ref.object = static_cast<std::uint16_t>(discbuilder::serviceRecordId(0));
  MapCoord read{};
  w.ReadSingleObject(ref, &read);
  waitIdle(w);
  EXPECT_EQ(read.x, post.x);
  EXPECT_EQ(read.y, post.y);
  w.GetViewCenter(&centre);
  EXPECT_EQ(centre.x, post.x);
  EXPECT_DOUBLE_EQ(w.GetScale(), e.ScaleOfLevel(0, 10, 0));
}

// Showing an object's layers changes the engine's selection; the reader goes on reading through
// the window's own copy, so a unit that also carries a layer numbered beyond the map's layer list
// is still read when a newly shown layer makes the window read it again.
TEST_F(MapSearch, ShowingAnObjectsLayersKeepsTheReaderOnTheWindowsOwnSelection) {
  constexpr std::uint8_t kUnlistedLayer = 40;
  UnitSpec u;
  u.layers.push_back(LayerSpec{kUnlistedLayer, discbuilder::kSymbolLayer, texts()});
  u.layers.push_back(LayerSpec{kServiceLayer, discbuilder::kServiceLayer, std::vector<ServiceSpec>{post()}});
  PictoraProxy& e = engineWith(u);
  MapWindowThread& w = window(e);
  const std::uint8_t layers[] = {1, kServiceLayer};
  pictora::MapObjectReference ref;
  ref.sheet = sheet_;
  ref.viewSet = 10;
  ref.position = NormalCoord{kPostX, kPostY};
  ref.layers = layers;
  for (bool byShow : {true, false}) {
    SCOPED_TRACE(byShow ? "ShowObjectLayers" : "SetObjectLayerVisible");
    // The service layer hidden and a picture drawn without it.
    const std::size_t hidden = owner.codes().size();
    if (e.SetLayerVisible(kServiceLayer, 0, 1)) {
      waitIdle(w);
      ASSERT_TRUE(owner.waitFor(hidden + 1));
    }
    double scale = 0.0;
    MapCoord place;
    ASSERT_EQ(byShow ? e.ShowObjectLayers(ref, w, scale, place) : e.SetObjectLayerVisible(ref, w, 1), 1);
    const std::size_t heard = owner.codes().size();
    ASSERT_EQ(w.Redraw(1), 1);
    waitIdle(w);
    ASSERT_TRUE(owner.waitFor(heard + 1));
    EXPECT_EQ(owner.codes().at(heard), 0u) << std::hex << owner.codes().at(heard);
  }
}

TEST_F(MapSearch, AnObjectOnAMissingSheetTellsTheOwnerAndThrows) {
  PictoraProxy& e = searchEngine();
  MapWindowThread& w = window(e);
  pictora::MapObjectReference ref;
  ref.sheet = 0xFFF0;  // past the map's sheets
  ref.viewSet = 10;
  const std::size_t heard = owner.codes().size();
  for (bool read : {false, true}) {
    try {
      if (read)
        w.ReadSingleObject(ref, nullptr);
      else
        w.ShowObject(ref, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (const PictoraException& ex) {
      EXPECT_EQ(ex.code, PictoraException::OutsideCoverage);
    }
  }
  const std::vector<unsigned long> codes = owner.codes();
  ASSERT_EQ(codes.size(), heard + 2);
  EXPECT_EQ(codes[heard], 0x80000200UL);
  EXPECT_EQ(codes[heard + 1], 0x80000200UL);
}

}  // namespace
