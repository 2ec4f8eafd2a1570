// The automation server driven from outside the process, as another program drives it: gdbus
// calls on the session bus (the test runs inside its own session bus, dbus-run-session).
#include <QDBusConnection>
#include <QProcess>

#include "../program_fixture.h"
#include "application/orlique_app.h"
#include "document/document_view.h"
#include "document/map_doc_template.h"
#include "frame/main_frame.h"
#include "terrava/disc_detection.h"

namespace apptest {
namespace {

class AutomationTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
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

  // Runs gdbus against the service and returns what it prints, while this process goes on
  // serving.
  static QString gdbus(const QString& path, const QString& method, const QStringList& arguments = {}) {
    QProcess process;
    process.start("gdbus", QStringList{"call", "--session", "--dest", "Orlique.Application", "--object-path",
                                       path, "--method", method} +
                               arguments);
    if (!process.waitForStarted()) return "gdbus did not start";
    for (int i = 0; i < 200 && process.state() != QProcess::NotRunning; ++i) pump(25);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
  }
  static QString get(const QString& path, const QString& interface, const QString& property) {
    return gdbus(path, "org.freedesktop.DBus.Properties.Get", {interface, property});
  }

  orlique::DocumentView* view() { return app_->mainFrame()->activeView(); }
};

TEST_F(AutomationTest, AnotherProgramReadsTheVersionOpensAMapAndMovesIt) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  startServing({"-Automation"});
  EXPECT_EQ(app_->mapTemplate().GetDocument(0), nullptr);

  EXPECT_EQ(get("/Application", "Orlique.Application.Document", "Version"), "(<'2.0'>,)");
  EXPECT_EQ(get("/Application", "Orlique.Application.Document", "MapWindow"), "(<objectpath '/'>,)");

  // Kind 0: the last map or, as here, the disc in the drive.
  EXPECT_EQ(gdbus("/Application", "Orlique.Application.Document.OpenMap", {"0", "0", "''"}),
            "(objectpath '/MapWindow',)");
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(get("/Application", "Orlique.Application.Document", "MapWindow"), "(<objectpath '/MapWindow'>,)");
  // A second open while a map is open changes nothing.
  EXPECT_EQ(gdbus("/Application", "Orlique.Application.Document.OpenMap", {"0", "0", "''"}),
            "(objectpath '/',)");

  EXPECT_EQ(get("/MapWindow", "Orlique.Application.MapWindow", "Scale"), "(<38.640000000000001>,)");
  EXPECT_EQ(gdbus("/MapWindow", "org.freedesktop.DBus.Properties.Set",
                  {"Orlique.Application.MapWindow", "Scale", "<20.5>"}),
            "()");
  EXPECT_EQ(view()->AutomationGetScale(), 20.5);
  // A scale that is not a finite positive number is ignored.
  gdbus("/MapWindow", "org.freedesktop.DBus.Properties.Set",
        {"Orlique.Application.MapWindow", "Scale", "<-3.0>"});
  EXPECT_EQ(view()->AutomationGetScale(), 20.5);

  EXPECT_EQ(gdbus("/MapWindow", "Orlique.Application.MapWindow.MoveTo", {"35677900", "139770400"}), "()");
  MapWindow state;
  view()->GetMapInfo(state);
  EXPECT_EQ(state.drawnRect.centerX, std::int32_t(139770400 * 3.314017975));
  EXPECT_EQ(state.drawnRect.centerY, std::int32_t(35677900 * 3.314017975));
  EXPECT_EQ(state.scale, 20.5);

  EXPECT_EQ(gdbus("/MapWindow", "Orlique.Application.MapWindow.MoveToEx", {"0", "0", "10.0", "true", "''"}),
            "(false,)");
  EXPECT_EQ(gdbus("/MapWindow", "Orlique.Application.MapWindow.MoveToEx",
                  {"34702500", "135495900", "10.0", "true", "''"}),
            "(true,)");
  view()->GetMapInfo(state);
  EXPECT_EQ(state.scale, 10.0);
  EXPECT_EQ(state.drawnRect.centerY, std::int32_t(34702500 * 3.314017975));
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
