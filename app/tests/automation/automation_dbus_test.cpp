// The automation server driven from outside the process, as another program drives it: gdbus
// calls on the session bus (the test runs inside its own session bus, dbus-run-session).
#include <QDBusConnection>

#include "../program_fixture.h"
#include "application/orlique_app.h"
#include "document/document_view.h"
#include "document/map_doc_template.h"
#include "frame/main_frame.h"
#include "gdbus_client.h"
#include "terrava/disc_detection.h"
#include "testing/support/parts_needed.h"
#include "view/map_view.h"

namespace apptest {
namespace {

class AutomationTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected()) ORLIQUE_CANNOT_SET_UP("no session bus");
  }

  void startServing(std::vector<std::string> arguments) {
    app_ = std::make_unique<orlique::OrliqueApp>(libraries_, [&] {
      auto o = options(std::move(arguments));
      o.serveAutomation = true;
      return o;
    }());
    ASSERT_TRUE(app_->InitInstance());
    pump();
  }

  orlique::DocumentView* view() { return app_->mainFrame()->activeView(); }
};

TEST_F(AutomationTest, AnotherProgramReadsTheVersionOpensAMapAndMovesIt) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  startServing({"-Automation"});
  EXPECT_EQ(app_->mapTemplate().GetDocument(0), nullptr);

  EXPECT_EQ(gdbusGet("/Application", "Orlique.Application.Document", "Version"), "(<'2.0'>,)");
  EXPECT_EQ(gdbusGet("/Application", "Orlique.Application.Document", "MapWindow"), "(<objectpath '/'>,)");

  // Kind 0: the last map or, as here, the disc in the drive.
  EXPECT_EQ(gdbus("/Application", "Orlique.Application.Document.OpenMap", {"0", "0", "''"}),
            "(objectpath '/MapWindow',)");
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(gdbusGet("/Application", "Orlique.Application.Document", "MapWindow"),
            "(<objectpath '/MapWindow'>,)");
  // A second open while a map is open changes nothing.
  EXPECT_EQ(gdbus("/Application", "Orlique.Application.Document.OpenMap", {"0", "0", "''"}),
            "(objectpath '/',)");

  // The scale the map shows: its view state as drawn.
  settleView();
  EXPECT_EQ(gdbusGet("/MapWindow", "Orlique.Application.MapWindow", "Scale"),
            QString("(<%1>,)").arg(view()->AutomationGetScale(), 0, 'g', 17));
  EXPECT_EQ(gdbus("/MapWindow", "org.freedesktop.DBus.Properties.Set",
                  {"Orlique.Application.MapWindow", "Scale", "<1.5>"}),
            "()");
  settleView();
  EXPECT_EQ(view()->AutomationGetScale(), 1.5);
  // A scale that is not a finite positive number is ignored.
  gdbus("/MapWindow", "org.freedesktop.DBus.Properties.Set",
        {"Orlique.Application.MapWindow", "Scale", "<-3.0>"});
  settleView();
  EXPECT_EQ(view()->AutomationGetScale(), 1.5);

  // A place on the synthetic disc's map.
  EXPECT_EQ(gdbus("/MapWindow", "Orlique.Application.MapWindow.MoveTo", {"127053010", "502646674"}), "()");
  settleView();
  MapWindow state;
  view()->GetMapInfo(state);
  EXPECT_EQ(state.scale, 1.5);
  // The middle of the map's visible part is the place asked for.
  auto* mapView = dynamic_cast<orlique::MapView*>(view());
  ASSERT_NE(mapView, nullptr);
  MapCoord centre;
  mapView->GetLMMapWindowInterface()->GetViewCenter(&centre);
  EXPECT_EQ(centre.x, std::int32_t(502646674 * 3.314017975));
  EXPECT_EQ(centre.y, std::int32_t(127053010 * 3.314017975));
  EXPECT_EQ(state.drawnRect.centerX, centre.x);
  EXPECT_EQ(state.drawnRect.centerY, centre.y);

  EXPECT_EQ(gdbus("/MapWindow", "Orlique.Application.MapWindow.MoveToEx", {"0", "0", "10.0", "true", "''"}),
            "(false,)");
  EXPECT_EQ(gdbus("/MapWindow", "Orlique.Application.MapWindow.MoveToEx",
                  {"127055000", "502646000", "1.0", "true", "''"}),
            "(true,)");
  settleView();
  view()->GetMapInfo(state);
  EXPECT_EQ(state.scale, 1.0);
  mapView->GetLMMapWindowInterface()->GetViewCenter(&centre);
  EXPECT_EQ(centre.y, std::int32_t(127055000 * 3.314017975));
  // The mark shows where the map was moved to.
  EXPECT_TRUE(mapView->positionMarkShown());
  EXPECT_EQ(mapView->markPosition().y, std::int32_t(127055000 * 3.314017975));
}

TEST_F(AutomationTest, OpenMapOfADiscByItsCode) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  startServing({"-Embedding"});
  std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter> discs(terrava_detectNewDisc());
  ASSERT_TRUE(discs && discs->count == 1);
  const QString code = QString::number(discs->entries[0].discCode);
  discs.reset();
  EXPECT_EQ(gdbus("/Application", "Orlique.Application.Document.OpenMap", {"1", code, "''"}),
            "(objectpath '/MapWindow',)");
  EXPECT_EQ(app_->mainFrame()->windowTitle(), QString::fromUtf8("TerravaS規格 / TOKYO - Orlique"));
}

}  // namespace
}  // namespace apptest
