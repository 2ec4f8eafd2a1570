#include "orlique_app.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "../automation/automation_server.h"
#include "../dialogs/app_dialogs.h"
#include "../document/map_doc_impl.h"
#include "../document/map_doc_template.h"
#include "../frame/frame_messages.h"
#include "../frame/main_frame.h"
#include "../frame/window_placement.h"
#include "../resources/app_strings.h"
#include "../session/session_watcher.h"
#include "discora/volume_manager.h"
#include "library_services.h"
#include "platform/named_mutex.h"
#include "platform/system_error.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/card_looker.h"
#include "platform/ui/device_change.h"
#include "platform/ui/message_box.h"
#include "platform/ui/open_url.h"
#include "platform/ui/termination_signals.h"
#include "preference/preference.h"
#include "registry_dword.h"
#include "terrava/map_info.h"

namespace orlique {
namespace {

constexpr int kStartupWaitMs = 10'000;
constexpr int kRaiseConnectMs = 1'000;
// A running program answers a raise request from its event loop, which nothing of it keeps waiting
// long. One whose end has begun does not answer, and ends within its bound, its process gone a
// moment later: a program that has answered by neither within twice the bound does not answer at
// all.
constexpr int kRaiseAnswerMs = int(2 * platform::kEndWithin.count());
// How often a start asks again when the program it asked went without answering.
constexpr int kRaiseAsks = 3;
constexpr char kStartupMutex[] = "$$ Orlique2";
constexpr char kHelpFile[] = "Orlique2.html";
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaised[] = "raised\n";

std::string userRootKey() { return Orlique::GetAppRootKey(); }

QString programPath(const StartupOptions& options) {
  if (!options.programPath.empty()) return QString::fromStdString(options.programPath);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? QString() : QString::fromStdString(exe.string());
}

// What the program at the other end of a socket does with a raise request.
enum class RaiseAnswer {
  kRaised,      // it raised its window
  kEnded,       // it went without answering: its end was under way
  kNotAnswered  // it is there and says nothing
};

// Whether the process `pid` has ended: gone, or its main thread ended (a zombie to the system)
// while the kernel still holds a thread of it — one that waits for a card that no longer answers —
// with its files, the place's socket among them, open.
bool processEnded(pid_t pid) {
  if (pid <= 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0 || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

RaiseAnswer answerToTheRaise(QLocalSocket& socket, pid_t running) {
  // Looked at again this often: a process that has ended may keep the socket open.
  constexpr qint64 kLookAgainMs = 100;
  QElapsedTimer clock;
  clock.start();
  QByteArray answer;
  while (!answer.contains('\n')) {
    const qint64 left = kRaiseAnswerMs - clock.elapsed();
    if (left <= 0) break;
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(std::min(left, kLookAgainMs)))) {
      if (socket.state() != QLocalSocket::ConnectedState || processEnded(running)) return RaiseAnswer::kEnded;
      continue;
    }
    answer += socket.readAll();
  }
  return answer.startsWith(kRaised) ? RaiseAnswer::kRaised : RaiseAnswer::kNotAnswered;
}

// The process at the other end of a local socket, 0 when it cannot be told.
pid_t peerProcess(const QLocalSocket& socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
  return peer.pid;
}

void raiseWindow(QWidget* window) {
  if (!window) return;
  QWidget* target = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window;
  if (window->isMinimized()) window->showNormal();
  target->raise();
  target->activateWindow();
}

}  // namespace

OrliqueApp::OrliqueApp(LibraryServices& libraries, StartupOptions options)
    : libraries_(libraries), options_(std::move(options)) {
  runtimeDir_ = options_.runtimeDir;
  if (runtimeDir_.isEmpty()) runtimeDir_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtimeDir_.isEmpty()) runtimeDir_ = QDir::tempPath();
}

OrliqueApp::~OrliqueApp() {
  terminationSignals_.reset();
  // Whatever a test or an early end left open goes before the callbacks are withdrawn.
  if (mapTemplate_) mapTemplate_->CloseAllDocuments();
  mainFrame_.reset();
  mapTemplate_.reset();
  delete[] parkedMapPath_;
  delete[] parkedInfoPath_;
}

QString OrliqueApp::instanceServerName() const { return runtimeDir_ + "/" + MainFrame::kWindowClass; }

bool OrliqueApp::firstInstance() {
  // A program that ends as it is asked lets go of its place: the start asks whoever holds it next,
  // or takes it. Only a program that ends goes without answering, and once.
  for (int asked = 1;; ++asked) {
    QLocalSocket socket;
    socket.connectToServer(instanceServerName());
    if (!socket.waitForConnected(kRaiseConnectMs)) break;
    const pid_t running = peerProcess(socket);
    // A process that has ended holds its place no longer, whatever of it the kernel still holds.
    if (processEnded(running)) break;
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kRaiseConnectMs);
    const RaiseAnswer answer = answerToTheRaise(socket, running);
    if (answer == RaiseAnswer::kEnded && processEnded(running)) break;
    if (answer == RaiseAnswer::kEnded && asked < kRaiseAsks) continue;
    // The program running raises its window and says so. One that does not answer (its window's
    // thread waits for something that does not come) still holds its place: a start that ended
    // without a word would look like a program that does not start at all, so the user is told,
    // and how to end it.
    if (answer != RaiseAnswer::kRaised) {
      const QString process = running > 0 ? appString(IDS_RUNNING_PROGRAM_PROCESS).arg(running) : QString();
      platform::ui::appMessageBox(appString(IDS_RUNNING_PROGRAM_NOT_ANSWERING).arg(process),
                                  platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
      exitCode_ = 1;
    }
    socket.disconnectFromServer();
    return false;
  }
  // No one answers: a socket left by a program that ended without cleaning up is taken over.
  QLocalServer::removeServer(instanceServerName());
  instanceServer_ = std::make_unique<QLocalServer>();
  instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!instanceServer_->listen(instanceServerName())) {
    std::fprintf(stderr, "Orlique: cannot listen on %s: %s\n", instanceServerName().toLocal8Bit().constData(),
                 instanceServer_->errorString().toLocal8Bit().constData());
    instanceServer_.reset();
    return false;
  }
  QObject::connect(instanceServer_.get(), &QLocalServer::newConnection, instanceServer_.get(), [this] {
    while (QLocalSocket* peer = instanceServer_->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        // A program that ends raises nothing: the start waits until it has gone, and goes on.
        if (!peer->readAll().contains("raise") || ending_) return;
        raiseWindow(mainFrame_.get());
        peer->write(kRaised);
      });
    }
  });
  return true;
}

void OrliqueApp::releaseStartupLock() {
  if (startupLock_) startupLock_->unlock();
  startupLock_.reset();
}

bool OrliqueApp::InitInstance() {
  started_ = false;
  placed_ = false;
  ending_ = false;
  exitCode_ = 0;
  commandLine_ = parseCommandLine(options_.arguments);
  // Registering and unregistering need no window: they are carried out whether another instance
  // runs or not, and end the start. A running instance that answered first would leave the
  // user's command undone.
  if (commandLine_.command == StartCommand::Register || commandLine_.command == StartCommand::Unregister) {
    exitCode_ = carryOutRegistration() ? 0 : 1;
    return false;
  }
  // Watched before anything can keep the start waiting on the user: a dialog of the start would
  // otherwise leave the signal's default, which ends the program without saving.
  closeWhenStarted_ = false;
  terminationSignals_ =
      std::make_unique<platform::ui::TerminationSignals>([this] { beginEndOnSignal(); }, [this] { closeOnSignal(); });
  QDir().mkpath(runtimeDir_);
  startupLock_ = std::make_unique<QLockFile>(runtimeDir_ + "/" + kStartupMutex + ".lock");
  // Only a dead owner makes the lock stale, never its age: a start may take long.
  startupLock_->setStaleLockTime(0);
  helpPath_ = QString::fromStdString(Orlique::GetAppRootPath()) + "/" + kHelpFile;
  // Two starts at the same moment: the second waits here until the first has its window.
  startupLock_->tryLock(kStartupWaitMs);

  if (!firstInstance()) {
    releaseStartupLock();
    return false;
  }

  try {
    globalMutex_ = std::make_shared<platform::NamedMutex>(options_.globalMutexName);
    const platform::WaitResult owned = globalMutex_->tryLock();
    if (globalMutex_->alreadyExisted() ||
        (owned != platform::WaitResult::Signalled && owned != platform::WaitResult::Abandoned)) {
      globalMutex_.reset();
      platform::ui::appMessageBox(appString(IDS_OTHER_USER_RUNNING),
                                  platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
      releaseStartupLock();
      return false;
    }
  } catch (const platform::SystemError& e) {
    globalMutex_.reset();
    std::fprintf(stderr, "Orlique: %s\n", e.what());
    platform::ui::appMessageBox(appString(IDS_OTHER_USER_RUNNING),
                                platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
    releaseStartupLock();
    return false;
  }
  // From here the program holds what its next start needs: an end begun by a signal lets go of it,
  // also when nothing but the signal's handler runs.
  platform::planTheEnd(exitCode_, letGoForTheNextStart());

  // Japanese texts and Japan's time for every date the program shows or writes.
  if (!std::setlocale(LC_ALL, "ja_JP.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
  ::setenv("TZ", "JST-9", 1);
  ::tzset();

  mapTemplate_ = std::make_unique<MapDocTemplate>(*this, libraries_);
  volumeCallbacks_ = std::make_unique<ScopedVolumeCallbacks>(*this);
  documentCallbacks_ = std::make_unique<ScopedDocumentCallbacks>(*this);
  if (options_.serveAutomation) {
    automation_ = std::make_unique<AutomationServer>(*this);
    automation_->start();
  }

  // A registration made before is kept pointing at this program.
  if (QFileInfo::exists(AutomationServer::activationFilePath()))
    AutomationServer::registerServer(programPath(options_));

  libraries_.initializePreferences();
  libraries_.initializeExport();

  mainFrame_ = std::make_unique<MainFrame>(*this, libraries_);
  libraries_.initializeSelection(mainFrame_.get());
  mapTemplate_->setFrameArea(mainFrame_->frameArea());
  mapTemplate_->setDocumentsChanged([this] {
    mainFrame_->updateTitle();
    mainFrame_->keepSoon();
  });
  releaseStartupLock();

  if (options_.watchSession) sessionWatcher_ = std::make_unique<SessionWatcher>(*mainFrame_);
  libraries_.startupSearch();
  libraries_.initializeVolumes(mainFrame_.get());
  if (options_.watchDevices) {
    deviceBroadcaster_ = std::make_unique<platform::ui::DeviceChangeBroadcaster>();
    deviceBroadcaster_->start();
  }

  const bool forAutomation = commandLine_.runEmbedded || commandLine_.runAutomated;
  if (!forAutomation && openInitialMap() == 0) {
    unsigned short discCode = 0;
    if (VolumeManager::SoleInstance.AskForMapDisc(&discCode) == 1) {
      park(kVolumeMapDisc, discCode, nullptr, nullptr);
      volumePending_ = true;
      openMapDocument();
    }
  }
  libraries_.initializeMapObjects();
  restorePlacement();
  placed_ = true;
  mainFrame_->keepSoon();
  showWelcomeAtStart();
  started_ = true;
  if (closeWhenStarted_) QTimer::singleShot(0, mainFrame_.get(), [this] { closeOnSignal(); });
  return true;
}

bool OrliqueApp::carryOutRegistration() {
  const bool registering = commandLine_.command == StartCommand::Register;
  if (registering ? AutomationServer::registerServer(programPath(options_))
                  : AutomationServer::unregisterServer())
    return true;
  std::fprintf(stderr, "Orlique: cannot %s %s\n", registering ? "write" : "remove",
               AutomationServer::activationFilePath().toLocal8Bit().constData());
  return false;
}

void OrliqueApp::closeOnSignal() {
  // Closed in the middle of the start, the window would come back with the rest of it.
  if (!started_) {
    closeWhenStarted_ = true;
    return;
  }
  if (mainFrame_) mainFrame_->close();
}

void OrliqueApp::beginEndOnSignal() {
  // From the program's first moment, whatever box or dialog of the start is up: what the program
  // keeps is saved first (the window's place once it has one), then its end begins. A start still
  // under way ends its looks at the card, so that one waiting for a card that no longer answers goes
  // on to its end, or ends where it stands; once started, the looks end as the window closes.
  if (mainFrame_) mainFrame_->saveSettings(placed_);
  endBegins();
  if (!started_) platform::ui::endCardLooks();
}

void OrliqueApp::endDuringTheStart() {
  beginEndOnSignal();
  closeOnSignal();
}

std::function<void()> OrliqueApp::letGoForTheNextStart() const {
  // Plain values only: the end is cut short on another thread, whatever this one is doing. The
  // mutex is only looked at: a normal end closes it, which lets go of it too.
  std::weak_ptr<platform::NamedMutex> held = globalMutex_;
  std::string server = instanceServerName().toStdString();
  return [held = std::move(held), server = std::move(server)] {
    if (const std::shared_ptr<platform::NamedMutex> mutex = held.lock()) mutex->letGo();
    // A start connecting to the socket of a process that never answers would take it for a
    // program running.
    ::unlink(server.c_str());
  };
}

void OrliqueApp::endBegins() {
  ending_ = true;
  platform::endBegins(exitCode_, letGoForTheNextStart());
}

int OrliqueApp::ExitInstance() {
  ending_ = true;
  terminationSignals_.reset();
  if (deviceBroadcaster_) deviceBroadcaster_->stop();
  deviceBroadcaster_.reset();
  sessionWatcher_.reset();
  if (mapTemplate_) mapTemplate_->CloseAllDocuments();
  if (started_) {
    libraries_.letTheClosedConvertersGo();
    libraries_.shutdownSearch();
    libraries_.finalizePostalSearch();
    libraries_.terminateVolumes();
    libraries_.terminatePreferences();
    libraries_.terminateExport();
    if (globalMutex_) globalMutex_->unlock();
  }
  globalMutex_.reset();
  automation_.reset();
  instanceServer_.reset();
  releaseStartupLock();
  return exitCode_;
}

void OrliqueApp::park(std::int16_t kind, std::uint16_t id, char* mapPath, char* infoPath) {
  // A volume parked before and never taken would otherwise keep its paths for ever.
  if (parkedMapPath_ != mapPath) delete[] parkedMapPath_;
  if (parkedInfoPath_ != infoPath) delete[] parkedInfoPath_;
  parkedKind_ = kind;
  parkedId_ = id;
  parkedMapPath_ = mapPath;
  parkedInfoPath_ = infoPath;
}

int OrliqueApp::GetMapVolume(std::int16_t* kind, std::uint16_t* id, char** mapPath, char** infoPath) {
  *kind = parkedKind_;
  *id = parkedId_;
  *mapPath = parkedMapPath_;
  *infoPath = parkedInfoPath_;
  parkedMapPath_ = parkedInfoPath_ = nullptr;
  const bool pending = volumePending_;
  volumePending_ = false;
  return pending ? 1 : 0;
}

MapDocImpl* OrliqueApp::openMapDocument() { return mapTemplate_->OpenMapDocument(0, nullptr, true); }

int OrliqueApp::openInitialMap() {
  initialMapInProgress_ = true;
  int count = 0;
  TerravaMapID** maps = nullptr;
  PreferenceManager::soleInstance.LoadRestoreMaps(&count, &maps);
  bool opened = false;
  for (int i = count - 1; i >= 0 && !opened; --i) {
    if (maps[i]->bytes[0] != 2) continue;
    std::uint16_t id = 0;
    char* mapPath = nullptr;
    char* infoPath = nullptr;
    const short kind = VolumeManager::SoleInstance.FindInitialVolume(maps[i], &id, &mapPath, &infoPath);
    park(kind, id, mapPath, infoPath);
    if (kind > 0) {
      volumePending_ = true;
      opened = openMapDocument() != nullptr;
    }
  }
  PreferenceManager::FreeRestoreMaps(count, maps);

  int result = opened ? 1 : 0;
  if (!opened) {
    short kind = 0;
    unsigned short id = 0;
    char* mapPath = nullptr;
    char* infoPath = nullptr;
    VolumeManager::SoleInstance.DetectDisc(&kind, &id, &mapPath, &infoPath);
    if (kind == kVolumeMapDisc || kind == kVolumeDataPack) {
      park(kind, id, mapPath, infoPath);
      volumePending_ = true;
      result = openMapDocument() ? 1 : 0;
    } else {
      delete[] mapPath;
      delete[] infoPath;
      result = kind == kVolumeUnchanged ? -1 : 0;
    }
  }
  initialMapInProgress_ = false;
  return result;
}

void OrliqueApp::OpenSelectMap(std::int16_t kind, std::uint16_t id, const std::string& mapPath,
                               const std::string& infoPath) {
  willCloseVolume(-1);
  if (kind == kVolumeMapDisc || kind == kVolumeDataPack) {
    auto copy = [](const std::string& text) -> char* {
      if (text.empty()) return nullptr;
      char* out = new char[text.size() + 1];
      std::memcpy(out, text.c_str(), text.size() + 1);
      return out;
    };
    if (mapPath.empty())
      park(kind, id, nullptr, nullptr);
    else
      park(kind, id, copy(mapPath), copy(infoPath));
    volumePending_ = true;
    openMapDocument();
  } else if (kind == 0) {
    short found = 0;
    unsigned short foundId = 0;
    char* foundMap = nullptr;
    char* foundInfo = nullptr;
    VolumeManager::SoleInstance.DetectDisc(&found, &foundId, &foundMap, &foundInfo);
    if (found == kVolumeMapDisc || found == kVolumeDataPack) {
      park(found, foundId, foundMap, foundInfo);
      volumePending_ = true;
      openMapDocument();
    } else {
      delete[] foundMap;
      delete[] foundInfo;
    }
  }
}

void OrliqueApp::OnSelectMap() {
  if (!mainFrame_) return;
  short kind = 0;
  unsigned short id = 0;
  char* mapPath = nullptr;
  char* infoPath = nullptr;
  VolumeManager::SoleInstance.SelectVolume(&kind, &id, &mapPath, &infoPath);
  if (kind != kVolumeUnchanged) willCloseVolume(-1);
  if (kind == kVolumeMapDisc || kind == kVolumeDataPack) {
    park(kind, id, mapPath, infoPath);
    volumePending_ = true;
    openMapDocument();
  } else {
    delete[] mapPath;
    delete[] infoPath;
  }
}

void OrliqueApp::willOpenVolume(unsigned short discCode) {
  park(kVolumeMapDisc, discCode, nullptr, nullptr);
  volumePending_ = true;
  VolumeManager::SoleInstance.CloseVolumeDialog();
  openMapDocument();
}

void OrliqueApp::willCloseVolume(short mapHandle) {
  if (MapDocImpl* document = mapTemplate_ ? mapTemplate_->GetDocument(0) : nullptr)
    document->WillCloseVolume();
  if (mapHandle != -1) {
    park(0, parkedId_, nullptr, nullptr);
    volumePending_ = false;
  }
}

MapDoc* OrliqueApp::mapDoc() { return mapTemplate_ ? mapTemplate_->GetDocument(0) : nullptr; }

int OrliqueApp::realizeLayerSelection(unsigned changed, unsigned showFlags, int choice) {
  if ((changed & 8) == 0) return 0;
  int n = 0;
  if (showFlags & 8) n = choice == 0 ? 1 : choice == 1 ? 2 : 0;
  if (MapDocImpl* document = mapTemplate_ ? mapTemplate_->GetDocument(0) : nullptr)
    document->SelectTerravaInfo(n);
  // The categories the user chose are kept as they change.
  if (mainFrame_) mainFrame_->keepSoon();
  platform::ui::postMessage(mainFrame_.get(), UM_REFRESH_MAP);
  return 1;
}

bool OrliqueApp::welcomeMenuShown() const {
  return ReadRegistryDword(platform::RegistryRoot::CurrentUser, userRootKey(), "DisableWelcomeDialog", 0) ==
         0;
}

void OrliqueApp::OnWelcomeDialog() {
  OrliqueWelcomeDialog dialog(mainFrame_.get());
  dialog.dontShowAgain =
      ReadRegistryDword(platform::RegistryRoot::CurrentUser, userRootKey(), "welcomeDialog", 0) != 0;
  platform::ui::runModal(dialog);
  WriteRegistryDword(platform::RegistryRoot::CurrentUser, userRootKey(), "welcomeDialog",
                     dialog.dontShowAgain ? 1 : 0);
}

void OrliqueApp::showWelcomeAtStart() {
  welcomeEnabled_ = welcomeMenuShown();
  if (commandLine_.runEmbedded || commandLine_.runAutomated || !welcomeEnabled_) return;
  if (ReadRegistryDword(platform::RegistryRoot::CurrentUser, userRootKey(), "welcomeDialog", 0) != 0) return;
  OnWelcomeDialog();
}

void OrliqueApp::OnAppAbout() {
  CAboutDlg dialog(mainFrame_.get());
  platform::ui::runModal(dialog);
}

void OrliqueApp::WinHelp() {
  // The guide is a page beside the program, shown in the desktop's browser. Without the page, or
  // without a browser to show it, the user learns where the page is, so that it can be opened by
  // hand.
  const QString path = QDir::toNativeSeparators(helpPath_);
  if (!QFileInfo::exists(helpPath_)) {
    platform::ui::messageBox(mainFrame_.get(), appString(IDS_HELP_GUIDE_MISSING).arg(path),
                             appString(IDS_HELP_CAPTION), platform::ui::MB_ICONEXCLAMATION);
    return;
  }
  if (!platform::ui::openUrl(QUrl::fromLocalFile(helpPath_)))
    platform::ui::messageBox(mainFrame_.get(), appString(IDS_HELP_NO_BROWSER).arg(path),
                             appString(IDS_HELP_CAPTION), platform::ui::MB_ICONINFORMATION);
}

void OrliqueApp::restorePlacement() {
  WindowPlacement placement;
  // A placement that no screen can show is a damaged one: the window gets the default.
  if (PreferenceManager::soleInstance.LoadAppWindow(&placement) &&
      placementFitsAScreen(placement, availableScreenAreas())) {
    mainFrame_->applyPlacement(placement);
    if (placement.showCmd == SW_SHOWMAXIMIZED)
      mainFrame_->showMaximized();
    else
      mainFrame_->showNormal();  // a window stored minimised comes back normal
    return;
  }
  const QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                         : QRect(0, 0, 1024, 768);
  const int right = desktop.right() + 1, bottom = desktop.bottom() + 1;
  placement.normal = {int(0.1 * right), int(0.15 * bottom), int(0.9 * right), int(0.85 * bottom)};
  mainFrame_->applyPlacement(placement);
  if (bottom <= 600)
    mainFrame_->showMaximized();
  else
    mainFrame_->showNormal();
}

}  // namespace orlique
