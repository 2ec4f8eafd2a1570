// The sample map that comes with the program, as a user meets it: it opens on Tokyo Station,
// every station area names its station where the view looks at it, the pointer's pop-up names
// what it rests on, a facility of the search data is drawn where the view centres on it, and the
// roads drawn at the finest scales carry the road network that the nearest-road search, the
// tracker and the route drawing use.
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "frame/main_frame.h"
#include "orlique/map_doc.h"
#include "palette/map_select_home_dlg.h"
#include "pictora/pictora_interface.h"
#include "platform/text.h"
#include "platform/ui/cp932_text.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi_context.h"
#include "search/terrava_srch.h"
#include "terrava/road_finding.h"
#include "terrava/road_handles.h"
#include "terrava/road_records.h"
#include "testing/discbuilder/stations/area_features.h"
#include "testing/support/event_wait.h"
#include "user_path_fixture.h"
#include "view/light_weight_window.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace st = discbuilder::stations;

std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }

// A remembered place of an area's plan as the map holds it.
MapCoord mapCoordOf(const st::AreaPlan& plan, st::Deg d) {
  const st::Pt p = st::discOf(plan, d);
  return discPositionToMapCoord(std::int32_t(std::lround(p.x)), std::int32_t(std::lround(p.y)));
}

const st::PlanRoad& roadNamed(const st::AreaPlan& plan, const std::string& name) {
  for (const st::PlanRoad& r : plan.roads)
    if (r.name == name) return r;
  throw std::out_of_range(name);
}

QString nameOf(const pictora::SearchResult& r) {
  return platform::ui::fromCp932({reinterpret_cast<const char*>(r.name.data()), r.nameLength});
}

class StationMapTest : public UserPathTest {
 protected:
  StationMapTest() : UserPathTest(Disc::StationMap) {}

  // What the map itself (not an overlay) holds under a view point.
  bool mapSearch(QPoint at, pictora::SearchResult& r) {
    return view().GetLMMapWindowInterface()->Search(at.x(), at.y(), &r) != 0;
  }
  void lookAt(const MapCoord& at, double scale) {
    view().DrawMap(at, scale, 0, false);
    settleView();
  }
  QPoint pointOf(const MapCoord& m) {
    QPoint p;
    view().MapCoord2Point(m, &p);
    return p;
  }

  const st::AreaPlan tokyo = st::tokyoPlan();
  const st::AreaPlan nagoya = st::nagoyaPlan();
  const st::AreaPlan osaka = st::osakaPlan();
};

TEST_F(StationMapTest, EachStationIsNamedWhereTheViewLooksAtIt) {
  startOnTheSampleMap();
  // A map opened for the first time looks at Tokyo Station at 38.64 metres a pixel.
  const MapCoord tokyoStation = mapCoordOf(tokyo, tokyo.station);
  // (within the 331 map units of a tenth of an arc-second that the plan's places are rounded to)
  EXPECT_LT(std::abs(drawn().centerX - tokyoStation.x), 400);
  EXPECT_LT(std::abs(drawn().centerY - tokyoStation.y), 400);
  const double startScale = view().mapState().scale;
  EXPECT_DOUBLE_EQ(startScale, 38.64);

  struct Station {
    const st::AreaPlan& plan;
    const char* name;
  } stations[] = {{tokyo, "東京駅"}, {nagoya, "名古屋駅"}, {osaka, "大阪駅"}};
  for (const Station& s : stations) {
    if (&s.plan != &tokyo) lookAt(mapCoordOf(s.plan, s.plan.station), startScale);
    EXPECT_GE(shownColours(3), 12u) << s.name << ": a map, not a field of one colour";
    pictora::SearchResult r;
    ASSERT_TRUE(mapSearch(centre(), r)) << s.name;
    EXPECT_EQ(r.kind, pictora::SearchResult::kName) << s.name;
    EXPECT_TRUE(nameOf(r).contains(QString::fromUtf8(s.name))) << nameOf(r).toStdString();
  }
}

TEST_F(StationMapTest, ThePopUpNamesWhatThePointerRestsOn) {
  startOnTheSampleMap();
  orlique::LightWeightWindow* popup = view().lightWeightWindow();
  struct Place {
    MapCoord at;
    double scale;
    const char* named;
  } places[] = {
      {mapCoordOf(tokyo, tokyo.station), 38.64, "東京駅"},
      // A park and a river, at the scales where they are wide.
      {mapCoordOf(tokyo, {139.7560, 35.6728}), 4.8, "日比谷公園"},
      {mapCoordOf(osaka, {135.5250, 34.7250}), 9.6, "淀川"},
  };
  for (const Place& p : places) {
    lookAt(p.at, p.scale);
    QTest::mouseMove(&viewWidget(), centre() + QPoint(40, 40));
    pump(20);
    QTest::mouseMove(&viewWidget(), centre());
    // The pointer at rest for a moment opens what lies under it.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return popup->isVisible() && popup->text().contains(QString::fromUtf8(p.named)); }, 10s))
        << p.named << ": " << (popup->isVisible() ? popup->text().toStdString() : "no pop-up");
  }
}

TEST_F(StationMapTest, AFacilityOfTheSearchDataIsDrawnWhereTheViewCentresOnIt) {
  startOnTheSampleMap();
  TerravaSrch& engine = TerravaSrch::GetSoleInstance();
  ASSERT_TRUE(engine.HasDiscIndexes());
  // The city parks of 東京都, as the search data holds them.
  TerravaIndexItems parks;
  engine.SearchFacility(sj("ﾚｼﾞｬｰ情報"), sj("都市公園"), sj("東京都"), parks);
  ASSERT_FALSE(parks.empty());
  for (const auto& park : parks) {
    lookAt(discPositionToMapCoord(park->longitude, park->latitude), 38.64);
    pictora::SearchResult r;
    const QString name = platform::ui::fromCp932(park->name);
    ASSERT_TRUE(mapSearch(centre(), r)) << name.toStdString();
    EXPECT_TRUE(nameOf(r).contains(name)) << nameOf(r).toStdString();
  }
}

TEST_F(StationMapTest, TheDrawnRoadsCarryTheRoadNetwork) {
  startOnTheSampleMap();
  const std::int16_t map = app_->mapDoc()->GetTerravaHandle();
  const std::int16_t roads = terrava_newRoadHandle(map);
  struct Close {
    std::int16_t handle;
    ~Close() { terrava_freeRoadHandle(handle); }
  } close{roads};

  // Southward along 国道15号 from Nihonbashi towards Kyobashi, a report a second at 36 km/h.
  const st::PlanRoad& route15 = roadNamed(tokyo, "国道15号");
  const MapCoord from = mapCoordOf(tokyo, route15.line[0]), to = mapCoordOf(tokyo, route15.line[1]);
  const double c = std::cos(from.y * 2 * M_PI / 4294967296.0);
  const double metres = std::hypot((to.x - from.x) * c, to.y - from.y) / 107.18562118097066;
  const long heading = long(std::uint32_t(std::int64_t(
      std::llround(std::atan2((to.x - from.x) * c, to.y - from.y) / (2 * M_PI) * 4294967296.0))));
  const int reports = int(metres / 10);
  ASSERT_GT(reports, 40);

  // The nearest road to a point of it is that road.
  MapCoord point;
  NodeDataRec* node = nullptr;
  RoadRec::RoadLinkDirection direction = RoadRec::LinkNone;
  RoadRec* road = nullptr;
  const MapCoord middle{from.x + (to.x - from.x) / 2, from.y + (to.y - from.y) / 2};
  ASSERT_NE(terrava_findRoad(roads, middle, 0, 0, point, node, direction, road), 0);
  ASSERT_NE(road->name, nullptr);
  EXPECT_EQ(road->name->name1, sj("国道15号"));
  // (its junctions may have moved it by a few metres from the plan's line)
  EXPECT_LT(std::hypot((point.x - middle.x) * c, point.y - middle.y) / 107.18562118097066, 12.0);

  // The tracker follows the drive on it; the links it passes are the route.
  std::vector<TerravaUniqueLinkID3> links;
  int onRoute = 0;
  for (int k = 0; k < reports; ++k) {
    const double f = double(k) / reports;
    const MapCoord at{std::int32_t(from.x + f * (to.x - from.x)), std::int32_t(from.y + f * (to.y - from.y))};
    ASSERT_EQ(terrava_findRoad(roads, at, heading, 36000.0f, 1000ul + k, point, node, direction, road), 1)
        << k;
    if (road->name && road->name->name1 == sj("国道15号")) ++onRoute;
    const TerravaUniqueLinkID3 link = road->getLinkID(
        roads, node, direction == RoadRec::LinkBackward ? RoadRec::LinkBackward : RoadRec::LinkForward);
    if (link.linkID != 0 && (links.empty() || links.back().linkID != link.linkID)) links.push_back(link);
  }
  EXPECT_GT(onRoute, reports * 9 / 10);
  ASSERT_GE(links.size(), 2u);

  // At the finest scales the route is drawn along the drawn road, over its middle.
  lookAt(middle, 2.4);
  QImage picture(viewWidget().size(), QImage::Format_RGB32);
  picture.fill(Qt::white);
  platform::ui::DeviceContext dc(picture);
  view().GetLMMapWindowInterface()->RenderToDC(&dc, nullptr, links.data(), links.size(), nullptr, 0, 1, 1);
  const QPoint mid = pointOf(middle);
  int yellow = 0, nearMiddle = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixel(x, y) == qRgb(255, 255, 0)) {
        ++yellow;
        if (std::abs(x - mid.x()) <= 6 && std::abs(y - mid.y()) <= 6) ++nearMiddle;
      }
  EXPECT_GT(yellow, 2000);
  EXPECT_GT(nearMiddle, 0);
}

// The legend's swatch of a mark (its control id: 1011 on the card, 1012 reserved, 1013 marked
// for removal), as the palette shows it.
QRgb swatchOf(QWidget& legend, int id) {
  QWidget* label = platform::ui::findControl(&legend, id);
  if (!label) return 0;
  const int side = label->height();
  return legend.grab().toImage().pixel(label->x() - 10 - side / 2, label->y() - 3 + side / 2);
}

// Counts the paintings of a widget on screen.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The bounding box of the pixels that differ between two pictures of the view.
QRect changedBox(const QImage& before, const QImage& after) {
  QRect box;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

// The colour of most of the picture: the map's ground.
QRgb commonest(const QImage& picture) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
      ->first;
}

TEST_F(StationMapTest, EachSheetMarkShowsOverTheGroundTheColourOfItsLegendSwatch) {
  startOnTheSampleMap();
  auto* palette = app_->mapTemplate().frame()->palette()->findChild<orlique::MapSelectHomeDlg*>();
  ASSERT_NE(palette, nullptr);
  orlique::MapSelectDescDialog& legend = *palette->legend();
  const QImage plain = viewWidget().grab().toImage();
  const QRgb ground = commonest(plain);
  // Every pixel of the sheet (inside its frame) where the plain map shows its ground now shows
  // the swatch.
  const auto expectOverTheGround = [&](const QRect& sheet, int swatchId, const char* what) {
    ASSERT_GT(sheet.width(), 40) << what;
    ASSERT_GT(sheet.height(), 40) << what;
    const QImage now = viewWidget().grab().toImage();
    const QRgb swatch = swatchOf(legend, swatchId);
    EXPECT_NE(swatch, ground) << what;
    int groundPixels = 0, wrong = 0;
    QRgb shown = swatch;
    const QRect inside = sheet.adjusted(3, 3, -3, -3);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x) {
        if (plain.pixel(x, y) != ground) continue;
        ++groundPixels;
        if (now.pixel(x, y) != swatch) {
          ++wrong;
          shown = now.pixel(x, y);
        }
      }
    EXPECT_GT(groundPixels, inside.width() * inside.height() / 4) << what;
    EXPECT_EQ(wrong, 0) << what << ": the map shows " << std::hex << shown << " where the legend shows "
                        << swatch << " (ground " << ground << ")";
  };

  // A sheet beside Tokyo Station is written to the card.
  const QPoint written = centre() + QPoint(-30, 0);
  QTest::mouseClick(&paletteButton(orlique::MapSelectHomeDlg::kReserve), Qt::LeftButton);
  click(written);
  settleView();
  const QRect writtenSheet = changedBox(plain, viewWidget().grab().toImage());
  ASSERT_TRUE(writtenSheet.contains(written));
  expectOverTheGround(writtenSheet, 1012, "reserved");
  runFromExportBar(u8("書き込み実行"));
  ASSERT_FALSE(cardTiles().empty());
  settleView();
  expectOverTheGround(writtenSheet, 1011, "on the card");

  // Its neighbour is reserved; the written one is marked for removal.
  const QImage beforeReserving = viewWidget().grab().toImage();
  const QPoint reserved(writtenSheet.right() + 40, written.y());
  click(reserved);
  settleView();
  const QRect reservedSheet = changedBox(beforeReserving, viewWidget().grab().toImage());
  ASSERT_TRUE(reservedSheet.contains(reserved));
  expectOverTheGround(reservedSheet, 1012, "reserved beside a written one");
  QTest::mouseClick(&paletteButton(orlique::MapSelectHomeDlg::kErase), Qt::LeftButton);
  click(written);
  settleView();
  expectOverTheGround(writtenSheet, 1013, "marked for removal");
  expectOverTheGround(reservedSheet, 1012, "still reserved");

  // In gray mode the map has another ground, and the legend on screen follows it.
  const QRgb before = swatchOf(legend, 1012);
  PaintCounter counter;
  legend.swatch(1)->installEventFilter(&counter);
  view().engine()->SetGrayMode(1, 1);
  settleView();
  pump(50);
  EXPECT_GT(counter.paints, 0);
  EXPECT_NE(swatchOf(legend, 1012), before);
  expectOverTheGround(reservedSheet, 1012, "reserved, gray");
  expectOverTheGround(writtenSheet, 1013, "marked for removal, gray");
}

TEST_F(StationMapTest, SheetsAroundTokyoStationAreReservedFromTheStartView) {
  startOnTheSampleMap();
  bandAroundTheCentre(orlique::MapSelectHomeDlg::kReserve, 60);
  ASSERT_TRUE(pendingChanges()) << "the tool reserved nothing";
  // The pointer rests on the map: the status bar shows where.
  QTest::mouseMove(&viewWidget(), centre() + QPoint(-160, -90));
  pump(orlique::LMView::kHoverPeriod + 150);
#ifdef ORLIQUE_PICTURE_FILE
  // The picture of the main window that the README shows.
  app_->mainFrame()->grab().save(QString::fromUtf8(ORLIQUE_PICTURE_FILE));
#endif
}

}  // namespace
}  // namespace apptest
