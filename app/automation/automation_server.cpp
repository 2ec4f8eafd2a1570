/*
 * Serves the running program to D-Bus clients through two exported objects, one that opens maps
 * and one that steers the map view. Calls look the active view up anew through the main frame, so
 * no view pointer is kept that could outlive its view, and a call without a view gets a neutral
 * answer. start() sets serving_ only once objects and name are both in place, and the destructor
 * relies on that flag. The static registration functions work on the activation file alone and
 * need no server object.
 */
#include "automation_server.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

#include "../application/orlique_app.h"
#include "../document/document_view.h"
#include "../document/map_doc_template.h"
#include "../frame/main_frame.h"
#include "discora/volume_manager.h"
#include "orlique/app_services.h"

namespace orlique {
namespace {

DocumentView* activeView(OrliqueApp& app) {
  MainFrame* frame = app.mainFrame();
  return frame ? frame->activeView() : nullptr;
}

// D-Bus allows no empty object path, so the root path stands for "no object".
QDBusObjectPath noObject() { return QDBusObjectPath("/"); }

}  // namespace

OQAutoDoc::OQAutoDoc(OrliqueApp& app) : app_(app) {}

QString OQAutoDoc::version() const { return QString::fromStdString(Orlique::GetAppVersion()); }

QDBusObjectPath OQAutoDoc::mapWindow() const {
  return activeView(app_) ? QDBusObjectPath(kMapWindowPath) : noObject();
}

QDBusObjectPath OQAutoDoc::OpenMap(short kind, int id, const QString& path) {
  // An open map is not replaced, and nothing is opened underneath a running modal dialog.
  if (QApplication::activeModalWidget() || activeView(app_)) return noObject();
  if (kind == 1) {
    app_.OpenSelectMap(1, std::uint16_t(id), "", "");
  } else if (kind == 2) {
    const std::string first = path.toStdString();
    const std::string second =
        first.empty() ? std::string() : VolumeManager::SoleInstance.GetVolumeName(first);
    app_.OpenSelectMap(2, 0, first, second);
  } else {
    app_.openInitialMap();
  }
  // Success is judged by whether a view is active now, so the result of openInitialMap() is not
  // needed.
  return mapWindow();
}

MapWindowAutomation::MapWindowAutomation(OrliqueApp& app) : app_(app) {}

double MapWindowAutomation::scale() const {
  DocumentView* view = activeView(app_);
  return view ? view->AutomationGetScale() : 0.0;
}

void MapWindowAutomation::setScale(double scale) {
  if (DocumentView* view = activeView(app_)) view->AutomationSetScale(scale);
}

void MapWindowAutomation::MoveTo(int latitude, int longitude) {
  if (DocumentView* view = activeView(app_)) view->AutomationMoveTo(latitude, longitude);
}

bool MapWindowAutomation::MoveToEx(int latitude, int longitude, double scale, bool showMark,
                                   const QString& iconFile) {
  DocumentView* view = activeView(app_);
  return view && view->AutomationMoveToEx(latitude, longitude, scale, showMark, iconFile);
}

AutomationServer::AutomationServer(OrliqueApp& app) : document_(app), mapWindow_(app) {}

AutomationServer::~AutomationServer() {
  // Without a completed start the service name was not taken here, so there is no name to give
  // back.
  if (!serving_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(kDocumentPath);
  bus.unregisterObject(kMapWindowPath);
  bus.unregisterService(kAutomationService);
}

bool AutomationServer::start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "Orlique: no session bus; automation is not served\n");
    return false;
  }
  const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
  // The objects go on the bus before the name is taken, so a client that sees the name appear
  // finds them already there.
  if (!bus.registerObject(kDocumentPath, &document_, exported) ||
      !bus.registerObject(kMapWindowPath, &mapWindow_, exported)) {
    std::fprintf(stderr, "Orlique: the automation objects cannot be registered\n");
    return false;
  }
  if (!bus.registerService(kAutomationService)) {
    std::fprintf(stderr, "Orlique: the automation service name is taken: %s\n",
                 bus.lastError().message().toLocal8Bit().constData());
    bus.unregisterObject(kDocumentPath);
    bus.unregisterObject(kMapWindowPath);
    return false;
  }
  serving_ = true;
  return true;
}

QString AutomationServer::activationFilePath() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return data + "/dbus-1/services/" + kAutomationService + ".service";
}

bool AutomationServer::registerServer(const QString& program) {
  const QString path = activationFilePath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure leaves an
  // earlier activation file intact. A failed write() makes commit() return false, which is why its
  // result is not checked separately.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  // The quotes keep a program path with spaces in one piece: /opt/my apps/orlique gives
  // Exec="/opt/my apps/orlique" -Automation.
  const QString text =
      QString("[D-BUS Service]\nName=%1\nExec=\"%2\" -Automation\n").arg(kAutomationService, program);
  file.write(text.toUtf8());
  return file.commit();
}

bool AutomationServer::unregisterServer() {
  const QString path = activationFilePath();
  // A file that is already gone counts as success, so unregistering twice returns true both times.
  return !QFile::exists(path) || QFile::remove(path);
}

}  // namespace orlique
