#pragma once
// The program's automation server on the session bus: the service "Orlique.Application" with
// the application's document object (/Application: "Version", "MapWindow", "OpenMap") and the
// active map view's object (/MapWindow: "Scale", "MoveTo", "MoveToEx").
//
// Registration writes a D-Bus activation file under the user's data folder, so that a client
// asking for the service starts the program for automation; unregistration removes it.

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <memory>

namespace orlique {

class OrliqueApp;

inline constexpr char kAutomationService[] = "Orlique.Application";
inline constexpr char kDocumentPath[] = "/Application";
inline constexpr char kMapWindowPath[] = "/MapWindow";

// The automation document (one, frameless, for the program's whole run).
class OQAutoDoc : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "Orlique.Application.Document")
  Q_PROPERTY(QString Version READ version)
  Q_PROPERTY(QDBusObjectPath MapWindow READ mapWindow)

 public:
  explicit OQAutoDoc(OrliqueApp& app);

  QString version() const;
  // The map view's object, or "/" when no map view is active.
  QDBusObjectPath mapWindow() const;

 public slots:
  // Opens a map: kind 1 the disc with that id, 2 the data pack at `path`, anything else the last
  // map or a detected disc. "/" when a modal dialog runs, a map is already open, or nothing
  // opened.
  QDBusObjectPath OpenMap(short kind, int id, const QString& path);

 private:
  OrliqueApp& app_;
};

// The map window object: acts on the active map view.
class MapWindowAutomation : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "Orlique.Application.MapWindow")
  Q_PROPERTY(double Scale READ scale WRITE setScale)

 public:
  explicit MapWindowAutomation(OrliqueApp& app);

  double scale() const;
  void setScale(double scale);

 public slots:
  void MoveTo(int latitude, int longitude);
  bool MoveToEx(int latitude, int longitude, double scale, bool showMark, const QString& iconFile);

 private:
  OrliqueApp& app_;
};

class AutomationServer {
 public:
  explicit AutomationServer(OrliqueApp& app);
  ~AutomationServer();

  // Registers the objects and takes the service name on the session bus; false (reported) when
  // there is no session bus or the name is taken.
  bool start();
  bool serving() const { return serving_; }

  // The activation file of the service.
  static QString activationFilePath();
  // Writes it to start `program` with the automation flag; false when it cannot be written.
  static bool registerServer(const QString& program);
  // Removes it; true when none is left.
  static bool unregisterServer();

 private:
  OQAutoDoc document_;
  MapWindowAutomation mapWindow_;
  bool serving_ = false;
};

}  // namespace orlique
