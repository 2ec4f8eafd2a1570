#pragma once
// The application object: starts the program in its fixed order (one instance per user, one
// user session, locale, templates, command line, the libraries' sole instances, the main frame,
// the last map, the window placement, the welcome dialog), hands volumes from the volume manager
// to the map document, answers the libraries' calls back, and shuts the sole instances down in
// their order after the message loop.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "orlique/app_services.h"

class QLocalServer;
class QLockFile;

namespace platform {
class NamedMutex;
namespace ui {
class DeviceChangeBroadcaster;
class TerminationSignals;
}
}  // namespace platform

namespace orlique {

class AutomationServer;
class LibraryServices;
class MainFrame;
class MapDocImpl;
class MapDocTemplate;
class SessionWatcher;

struct StartupOptions {
  std::vector<std::string> arguments;  // without the program name
  // The mutex that refuses a second user session.
  std::string globalMutexName = "Global\\VornOrlique";
  // Where the start-up lock and the instance socket live; empty: the user's runtime folder.
  QString runtimeDir;
  // The program that a D-Bus activation starts; empty: this program.
  std::string programPath;
  bool watchDevices = true;
  bool serveAutomation = true;
  bool watchSession = true;
};

class OrliqueApp : public VolumeCallbacks, public DocumentCallbacks {
 public:
  OrliqueApp(LibraryServices& libraries, StartupOptions options);
  ~OrliqueApp() override;

  // False when the start ends here (another instance raised, another session, register or
  // unregister done, no main frame).
  bool InitInstance();
  // After the message loop: the libraries' sole instances are terminated when the start
  // completed. Returns the exit code: 0, or 1 when a register or unregister command failed.
  int ExitInstance();
  bool started() const { return started_; }
  // What the program keeps is written as it changes: from the moment the window has its place until
  // the program's end begins, which writes it once more and no more.
  bool keepsAsItChanges() const { return placed_ && !ending_; }
  // The program's end begins (the main window closing, a termination signal): from here it ends
  // within seconds, whatever a card does, the one-instance locks let go for the next start.
  void endBegins();
  // The main window closed before the start is done: the program ends as at a termination signal.
  void endDuringTheStart();

  // The parked volume goes to the caller (who then owns the paths); returns whether one was
  // pending.
  int GetMapVolume(std::int16_t* kind, std::uint16_t* id, char** mapPath, char** infoPath);
  void OpenSelectMap(std::int16_t kind, std::uint16_t id, const std::string& mapPath,
                     const std::string& infoPath);
  // 1 a map was opened, 0 nothing found, -1 the user chose nothing.
  int openInitialMap();
  void OnSelectMap();
  void OnWelcomeDialog();
  void OnAppAbout();
  // Opens the user guide in the desktop's browser; after one failure help stays silent.
  void WinHelp();
  bool welcomeMenuShown() const;

  MainFrame* mainFrame() const { return mainFrame_.get(); }
  MapDocTemplate& mapTemplate() { return *mapTemplate_; }
  AutomationServer* automation() const { return automation_.get(); }
  const CommandLineInfoEx& commandLine() const { return commandLine_; }
  const QString& helpPath() const { return helpPath_; }
  // The instance socket's name (after the window class).
  QString instanceServerName() const;

  // VolumeCallbacks.
  void willOpenVolume(unsigned short discCode) override;
  void willCloseVolume(short mapHandle) override;
  void volumeEjected(short) override {}
  void volumeReverted(short) override {}
  // DocumentCallbacks.
  MapDoc* mapDoc() override;
  int realizeLayerSelection(unsigned changed, unsigned showFlags, int choice) override;

 private:
  bool firstInstance();
  void releaseStartupLock();
  void park(std::int16_t kind, std::uint16_t id, char* mapPath, char* infoPath);
  MapDocImpl* openMapDocument();
  void restorePlacement();
  void showWelcomeAtStart();
  // A termination signal: the user's close of the main window, once the start is done.
  void closeOnSignal();
  // A termination signal, from the program's first moment: what the program keeps is saved, its
  // end begins and the looks at the card end, before any dialog is asked to close (a run's dialog
  // stays while its card hangs).
  void beginEndOnSignal();
  // What an end cut short lets go of: the one-instance locks.
  std::function<void()> letGoForTheNextStart() const;
  // The command line's register or unregister command; false (told on standard error) when the
  // activation file could not be written or removed.
  bool carryOutRegistration();

  LibraryServices& libraries_;
  StartupOptions options_;
  CommandLineInfoEx commandLine_;
  QString runtimeDir_;
  QString helpPath_;

  std::int16_t parkedKind_ = 0;
  std::uint16_t parkedId_ = 0;
  char* parkedMapPath_ = nullptr;
  char* parkedInfoPath_ = nullptr;
  bool volumePending_ = true;
  bool initialMapInProgress_ = false;
  bool started_ = false;
  // The main window has its place: its placement may be saved.
  bool placed_ = false;
  // The end has begun (or the start ended): what changes now is not kept.
  bool ending_ = false;
  int exitCode_ = 0;
  bool closeWhenStarted_ = false;
  bool welcomeEnabled_ = true;

  std::unique_ptr<QLockFile> startupLock_;
  std::unique_ptr<QLocalServer> instanceServer_;
  // Seen by the end's watch, which lets go of it when it cuts the end short.
  std::shared_ptr<platform::NamedMutex> globalMutex_;
  std::unique_ptr<MapDocTemplate> mapTemplate_;
  std::unique_ptr<MainFrame> mainFrame_;
  std::unique_ptr<AutomationServer> automation_;
  std::unique_ptr<SessionWatcher> sessionWatcher_;
  std::unique_ptr<platform::ui::TerminationSignals> terminationSignals_;
  std::unique_ptr<platform::ui::DeviceChangeBroadcaster> deviceBroadcaster_;
  std::unique_ptr<ScopedVolumeCallbacks> volumeCallbacks_;
  std::unique_ptr<ScopedDocumentCallbacks> documentCallbacks_;
};

}  // namespace orlique
