// The user's way through the map driven by another program over the automation service, with
// the real libraries behind the window and the sample map in the drive: the client opens the
// map, reads the program's version and its map window, moves the view to a place with a scale
// and sets a scale of its own; the view the user sees follows every call. While a dialog of the
// program is up, the client's calls change nothing.
#include <QDBusConnection>
#include <QImage>
#include <cmath>
#include <utility>

#include "../end_to_end/user_path_fixture.h"
#include "frame/main_frame.h"
#include "gdbus_client.h"
#include "testing/discbuilder/sample_map_disc.h"
#include "testing/support/event_wait.h"
#include "testing/support/parts_needed.h"

namespace apptest {
namespace {

constexpr char kDocument[] = "Orlique.Application.Document";
constexpr char kMapWindow[] = "Orlique.Application.MapWindow";
// A close look: metres per pixel.
constexpr double kNear = 2.0;

// A place in milliseconds of arc, as a client names it, from the sample map's 0.1 arc-seconds.
struct Place {
  std::int32_t latitude;
  std::int32_t longitude;
  QString lat() const { return QString::number(latitude); }
  QString lon() const { return QString::number(longitude); }
  // Where it lies on the map (2^32 units to the full circle), as (longitude, latitude).
  std::pair<std::int32_t, std::int32_t> onTheMap() const {
    return {std::int32_t(std::trunc(longitude * 3.314017975)),
            std::int32_t(std::trunc(latitude * 3.314017975))};
  }
};
constexpr Place placeOnTheSampleMap(std::int32_t longitude, std::int32_t latitude) {
  return {latitude * 100, longitude * 100};
}
// Tokyo Station and Hibiya Park, 90" west and 60" south of it: both among the sample map's sheets.
constexpr Place kStation =
    placeOnTheSampleMap(discbuilder::kSampleStationLongitude, discbuilder::kSampleStationLatitude);
constexpr Place kPark = placeOnTheSampleMap(discbuilder::kSampleStationLongitude - 900,
                                            discbuilder::kSampleStationLatitude - 600);

class AutomationPath : public UserPathTest {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected()) ORLIQUE_CANNOT_SET_UP("no session bus");
  }

  // Starts the program as a client's request starts it: serving automation, no map open yet.
  void startForAutomation() {
    auto o = options({"-Automation"});
    o.serveAutomation = true;
    app_ = std::make_unique<orlique::OrliqueApp>(*services_, o);
    ASSERT_TRUE(app_->InitInstance());
    app_->mainFrame()->resize(1024, 740);
    app_->mainFrame()->show();
    pump();
  }
  // Opens the map in the drive as a client does and waits for its first picture.
  void openOverTheBus() {
    ASSERT_EQ(gdbus("/Application", "Orlique.Application.Document.OpenMap", {"0", "0", "''"}),
              "(objectpath '/MapWindow',)");
    ASSERT_NE(app_->mainFrame()->activeView(), nullptr);
    settleView();
  }
  // Moves the view there at that scale, with the mark.
  QString moveToEx(const Place& place, double scale) {
    return gdbus("/MapWindow", "Orlique.Application.MapWindow.MoveToEx",
                 {place.lat(), place.lon(), QString::number(scale, 'f', 1), "true", "''"});
  }

  // The middle of the view as its map window keeps it, as (longitude, latitude).
  std::pair<std::int32_t, std::int32_t> viewCentre() {
    MapCoord centre{};
    view().GetLMMapWindowInterface()->GetViewCenter(&centre);
    return {centre.x, centre.y};
  }
  QImage shown() { return viewWidget().grab().toImage(); }
};

TEST_F(AutomationPath, AClientOpensTheMapMovesTheViewToAPlaceAndSetsItsScale) {
  ASSERT_NO_FATAL_FAILURE(startForAutomation());
  EXPECT_EQ(gdbusGet("/Application", kDocument, "Version"), "(<'2.0'>,)");
  EXPECT_EQ(gdbusGet("/Application", kDocument, "MapWindow"), "(<objectpath '/'>,)");

  ASSERT_NO_FATAL_FAILURE(openOverTheBus());
  EXPECT_EQ(app_->mainFrame()->windowTitle(), u8("TerravaS規格 / SAMPLE TOKYO NAGOYA OSAKA - Orlique"));
  EXPECT_EQ(gdbusGet("/Application", kDocument, "MapWindow"), "(<objectpath '/MapWindow'>,)");
  const double openedScale = view().mapState().scale;
  EXPECT_EQ(gdbusGet("/MapWindow", kMapWindow, "Scale"), QString("(<%1>,)").arg(openedScale, 0, 'g', 17));
  const MapRectangle opened = drawn();
  const QImage openedPicture = shown();

  // To the park, closer in: the park is the middle of what the view draws, at that scale.
  ASSERT_NE(openedScale, kNear);
  EXPECT_EQ(moveToEx(kPark, kNear), "(true,)");
  settleView();
  EXPECT_EQ(viewCentre(), kPark.onTheMap());
  EXPECT_EQ(std::make_pair(drawn().centerX, drawn().centerY), kPark.onTheMap());
  EXPECT_EQ(view().mapState().scale, kNear);
  EXPECT_EQ(gdbusGet("/MapWindow", kMapWindow, "Scale"), "(<2.0>,)");
  // Metres per pixel: the height drawn shrinks as the scale does.
  EXPECT_NEAR(double(drawn().height) / opened.height, kNear / openedScale, 0.01 * kNear / openedScale);
  EXPECT_TRUE(view().positionMarkShown());
  EXPECT_EQ(std::make_pair(view().markPosition().x, view().markPosition().y), kPark.onTheMap());
  const QImage parkPicture = shown();
  EXPECT_TRUE(parkPicture != openedPicture) << "the user sees the same picture as before the move";

  // A scale of the client's own keeps the place in the middle and widens the view.
  EXPECT_EQ(gdbusSet("/MapWindow", kMapWindow, "Scale", "<8.0>"), "()");
  settleView();
  EXPECT_EQ(gdbusGet("/MapWindow", kMapWindow, "Scale"), "(<8.0>,)");
  EXPECT_EQ(view().mapState().scale, 8.0);
  EXPECT_EQ(viewCentre(), kPark.onTheMap());
  EXPECT_NEAR(double(drawn().height) / opened.height, 8.0 / openedScale, 0.01 * 8.0 / openedScale);
  EXPECT_TRUE(shown() != parkPicture) << "the user sees the same picture at the wider scale";
}

TEST_F(AutomationPath, CallsWhileADialogIsUpChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(startForAutomation());
  ASSERT_NO_FATAL_FAILURE(openOverTheBus());
  ASSERT_EQ(moveToEx(kPark, kNear), "(true,)");
  // The sheets the card holds are marked on the map once the first look at it has been handled, and
  // the mark of the place moved to goes a few seconds later: the picture is taken once both came.
  settleTheCard();
  ASSERT_TRUE(testsupport::waitFor([&] { return !view().markTimerRunning(); }, std::chrono::seconds(30)));
  settleView();
  const QImage before = shown();

  // The user has the program's about dialog open when the client calls.
  QString moveDuringDialog, scaleDuringDialog;
  modal_ = [&](QDialog&) {
    moveDuringDialog = moveToEx(kStation, 4.0);
    gdbusSet("/MapWindow", kMapWindow, "Scale", "<8.0>");
    scaleDuringDialog = gdbusGet("/MapWindow", kMapWindow, "Scale");
  };
  app_->mainFrame()->action(orlique::ID_APP_ABOUT)->trigger();
  modal_ = {};
  ASSERT_EQ(dialogs_.size(), 1u) << "no dialog came up";
  EXPECT_EQ(moveDuringDialog, "(false,)");
  EXPECT_EQ(scaleDuringDialog, "(<2.0>,)");
  settleView();
  EXPECT_EQ(viewCentre(), kPark.onTheMap());
  EXPECT_EQ(view().mapState().scale, kNear);
  EXPECT_TRUE(shown() == before) << "the picture changed under the dialog";

  // With the dialog closed the same call moves the view.
  EXPECT_EQ(moveToEx(kStation, 4.0), "(true,)");
  settleView();
  EXPECT_EQ(viewCentre(), kStation.onTheMap());
}

}  // namespace
}  // namespace apptest
