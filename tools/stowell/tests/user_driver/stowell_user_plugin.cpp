// A user's hands for Stowell as it is built, for tests that must see the program's own end. Qt
// loads it into the unchanged program as a generic plugin when the environment asks for it:
//
//   QT_PLUGIN_PATH=<folder holding generic/> QT_QPA_GENERIC_PLUGINS=stowelluser Stowell FILE...
//
// It says "window shown" once the main window is on the screen, "copy dialog shown" once the
// progress dialog of a copy is, and, as soon as the file that STOWELL_USER_CUE names holds
// "close-window", closes the main window as the window manager does (Alt+F4, its close box):
// the close comes as the window system reports it ("closing"). Each line goes to standard error,
// beginning "stowell-user: ". The cue file is taken once and removed.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "testing/support/window_system_input.h"

namespace {

constexpr int kTickMs = 20;

void say(const char* line) {
  std::fprintf(stderr, "stowell-user: %s\n", line);
  std::fflush(stderr);
}

class UserDriver final : public QObject {
 public:
  UserDriver() : cue_(QString::fromLocal8Bit(qgetenv("STOWELL_USER_CUE"))) {
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    ticker_.start(kTickMs);
  }

 private:
  static QMainWindow* mainWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QMainWindow*>(top); window && window->isVisible()) return window;
    return nullptr;
  }

  void tick() {
    QMainWindow* window = mainWindow();
    if (!windowShown_ && window && window->windowHandle() && window->windowHandle()->isExposed()) {
      windowShown_ = true;
      say("window shown");
    }
    if (!dialogShown_) {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog*>(top) && top->isVisible()) {
          dialogShown_ = true;
          say("copy dialog shown");
        }
    }
    if (cue_.isEmpty() || !QFile::exists(cue_)) return;
    QFile file(cue_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray what = file.readAll().trimmed();
    file.close();
    QFile::remove(cue_);
    if (what == "close-window" && window) {
      say("closing");
      testsupport::closeAsTheWindowSystemDoes(*window);
    }
  }

  QString cue_;
  QTimer ticker_;
  bool windowShown_ = false;
  bool dialogShown_ = false;
};

class UserDriverPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "stowell_user.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare("stowelluser", Qt::CaseInsensitive) != 0) return nullptr;
    return new UserDriver;
  }
};

}  // namespace

#include "stowell_user_plugin.moc"
