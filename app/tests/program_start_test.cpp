#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMdiArea>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include "automation/automation_server.h"
#include "document/document_view.h"
#include "document/map_doc_impl.h"
#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "frame/main_frame.h"
#include "pictora/exceptions.h"
#include "pictora/map_objects.h"
#include "platform/device_watcher.h"
#include "platform/named_mutex.h"
#include "platform/registry.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/window_thread_watchdog.h"
#include "preference/preference.h"
#include "program_fixture.h"
#include "search/terrava_srch_exception.h"
#include "terrava/disc_detection.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/brake_limits.h"
#include "testing/support/event_wait.h"
#include "testing/support/unreachable_display.h"
#include "view/map_view.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

using Log = std::vector<std::string>;
const std::string kUserKey = "Software\\Vorn\\Orlique\\2.0";

void setUserDword(const std::string& name, std::uint32_t value) {
  platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, kUserKey).setDword(name, value);
}
std::optional<std::uint32_t> userDword(const std::string& name) {
  auto key = platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey);
  return key ? key->dword(name) : std::nullopt;
}

// The restore list as stored: the titles of its maps.
std::vector<std::string> restoredTitles() {
  auto key = platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference");
  std::vector<std::string> titles;
  if (!key) return titles;
  const std::string bytes = key->binary("Restore Map").value_or("");
  for (std::size_t at = 0; at + 450 <= bytes.size(); at += 450) {
    std::string title = bytes.substr(at + 2, 32);
    while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
    titles.push_back(title);
  }
  return titles;
}

class StartTest : public ProgramTest {
 protected:
  orlique::MapDocImpl* document() { return app_->mapTemplate().GetDocument(0); }
  QString title() { return app_->mainFrame()->windowTitle(); }
  // The default scale as the open map's view shows it: no wider than the map's widest level.
  double defaultScaleOnThisMap() {
    auto* view = dynamic_cast<orlique::MapView*>(app_->mainFrame()->activeView());
    return view && !view->ladder().empty()
               ? std::min(orlique::defaultMapWindow().scale, view->ladder().level(0))
               : orlique::defaultMapWindow().scale;
  }
};

TEST_F(StartTest, SingletonsStartAndEndInOrderAndTheMapOpensAndClosesInOrder) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  // The overlay object manager is initialised by the start (its buffers exist only then).
  MapObjectManagerInterface& overlays = MapObjectManagerInterface::GetSoleInstance();
  overlays.Terminate();
  ASSERT_THROW(overlays.GetPointBuffer(), MapObjectException);
  start();
  EXPECT_NO_THROW(overlays.GetPointBuffer());
  ASSERT_TRUE(app_->started());
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(libraries_.log,
            (Log{"initializePreferences", "initializeExport", "startupSearch", "initializeVolumes",
                 "createExportBar", "openVolume", "createDrawing", "createCategoryList", "openSearch",
                 "openSelection", "setSelectionView", "initializeMapObjects"}));
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / TOKYO - Orlique"));
  EXPECT_EQ(dialogs_, std::vector<QString>{"Welcome to Orlique 2.0"});

  libraries_.log.clear();
  stop();
  // The export runs end (with the export bar) before the palette, the view and the search data's
  // pages go: they read the disc and report to those pages. Drawing ends before the selection
  // manager lets the converter go; the volume closes last.
  EXPECT_EQ(libraries_.log,
            (Log{"cancelExport", "destroyExportBar", "destroySelectionPalette", "setSelectMode 2",
                 "destroySearchExportPanel", "closeSearch", "destroyCategoryList", "destroyDrawing",
                 "closeSelection", "closeVolume", "shutdownSearch", "finalizePostalSearch",
                 "terminateVolumes", "terminatePreferences", "terminateExport"}));
  EXPECT_EQ(restoredTitles(), std::vector<std::string>{"TOKYO"});
}

TEST_F(StartTest, WithoutADiscTheUserIsAskedAndTheProgramRunsWithoutAMap) {
  setDrives({{'Q', {}}});
  start();
  ASSERT_TRUE(app_->started());
  EXPECT_EQ(document(), nullptr);
  ASSERT_EQ(dialogs_.size(), 2u);  // the request for a map disc, then the welcome
  EXPECT_EQ(dialogs_[1], "Welcome to Orlique 2.0");
  EXPECT_EQ(title(), "Orlique");
  EXPECT_EQ(app_->mainFrame()->activeView(), nullptr);
  stop();
  EXPECT_TRUE(restoredTitles().empty());
  auto key = platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->binary("Restore Map"), std::string());
}

TEST_F(StartTest, TheRememberedMapReopensWithItsView) {
  const auto osaka = makeDisc("osaka", "OSAKA");
  const auto tokyo = makeDisc("tokyo", "TOKYO");
  setDrives({{'Q', osaka}});
  start();
  ASSERT_NE(document(), nullptr);
  orlique::DocumentView* view = app_->mainFrame()->activeView();
  ASSERT_NE(view, nullptr);
  // A map seen for the first time shows the default scale (at most the map's widest level).
  settleView();
  EXPECT_EQ(view->AutomationGetScale(), defaultScaleOnThisMap());
  view->AutomationSetScale(2.5);
  view->AutomationMoveTo(127'000'000, 503'000'000);
  settleView();
  MapWindow shown;
  view->GetMapInfo(shown);
  EXPECT_EQ(shown.scale, 2.5);
  stop();

  // Both discs are in; the one remembered opens, not the first one found.
  setDrives({{'P', tokyo}, {'Q', osaka}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / OSAKA - Orlique"));
  MapWindow restored;
  app_->mainFrame()->activeView()->GetMapInfo(restored);
  EXPECT_EQ(restored.scale, shown.scale);
  EXPECT_EQ(restored.drawnRect.centerY, shown.drawnRect.centerY);
  EXPECT_EQ(restored.drawnRect.centerX, shown.drawnRect.centerX);
  settleView();
  app_->mainFrame()->activeView()->GetMapInfo(restored);
  EXPECT_EQ(restored.scale, shown.scale);
  EXPECT_EQ(restored.drawnRect.centerY, shown.drawnRect.centerY);
}

TEST_F(StartTest, WithoutADiscTheOnlyDataPackOpens) {
  const auto pack = makePack("1.mf", "KANSAI PACK");
  setDrives({{'Q', {}}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(document()->kind(), 2);
  EXPECT_STREQ(document()->mapPath(), pack.string().c_str());
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / KANSAI PACK - Orlique"));
  stop();
  // Remembered: the pack opens again at the next start, also with a disc in a drive.
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(document()->kind(), 2);
}

TEST_F(StartTest, ADamagedSettingsStoreStartsWithDefaults) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  std::filesystem::create_directories(root_ / "registry");
  {
    std::ofstream garbage(platform::registryDatabasePath(platform::RegistryRoot::CurrentUser),
                          std::ios::binary);
    garbage << std::string(4096, '\x5a');
  }
  start();
  ASSERT_TRUE(app_->started());
  ASSERT_NE(document(), nullptr);
  MapWindow view;
  settleView();
  app_->mainFrame()->activeView()->GetMapInfo(view);
  EXPECT_EQ(view.scale, defaultScaleOnThisMap());
}

TEST_F(StartTest, ARestoreEntryOfAnotherFormatIsSkipped) {
  TerravaMapID other{};
  other.bytes[0] = 1;
  const TerravaMapID* list[] = {&other};
  PreferenceManager::soleInstance.Initialize(nullptr);
  PreferenceManager::soleInstance.SaveRestoreMaps(1, list);
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / TOKYO - Orlique"));
}

TEST_F(StartTest, AnOlderFormatIsTitledWithItsVersion) {
  setDrives({{'Q', makeDisc("old", "OLD MAP", 1)}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(title(), QString::fromUtf8("TerravaVer.2.1 / OLD MAP - Orlique"));
  EXPECT_EQ(document()->GetCopyrightString(),
            "Copyright(\x82\x83)1998 \x8A\x94\x8E\xAE\x89\xEF\x8E\xD0Morvex");
}

TEST_F(StartTest, ADiscMadeForTheHandheldIsTitledAsSuchWithTheSecondHoldersNotice) {
  discbuilder::MapDiscSpec recipe;
  recipe.label.identifier = discbuilder::LabelIdentifier::SupplierDvd;
  recipe.label.title = "HANDY   ";
  recipe.label.text1 = "(C) GEODATUM and Morvex";
  recipe.label.shortText1 = "2003";
  const auto folder = root_ / "handy";
  std::filesystem::create_directories(folder);
  discbuilder::buildMapDisc(recipe).disc.writeMapFile(folder / "Terrava.map");
  setDrives({{'Q', folder}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(title(), QString::fromUtf8("専用Morvex地図 / HANDY - Orlique"));
  EXPECT_EQ(document()->GetCopyrightString(), "2003 (C) GEODATUM");
}

TEST_F(StartTest, AFrameWhoseExportBarOrPanelCannotBeMadeLeavesNoMap) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  for (bool barFails : {true, false}) {
    libraries_.exportBarFails = barFails;
    libraries_.exportPanelFails = !barFails;
    boxes_.clear();
    start();
    EXPECT_EQ(document(), nullptr) << barFails;
    EXPECT_EQ(app_->mainFrame()->frameArea()->subWindowList().size(), 0);
    EXPECT_EQ(app_->mainFrame()->activeMapFrame(), nullptr);
    ASSERT_GE(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromUtf8("空のドキュメントを作成できませんでした。"));
    // Nothing of the map was opened; a bar that was made went with its frame.
    const auto made = [&](const std::string& call) {
      return std::count(libraries_.log.begin(), libraries_.log.end(), call);
    };
    EXPECT_EQ(made("openVolume"), 0);
    EXPECT_EQ(made("destroyExportBar"), barFails ? 0 : 1);
    stop();
  }
}

TEST_F(StartTest, AMissingSearchIndexStillOpensAndAnyOtherSearchFailureDoesNot) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  libraries_.searchFailure = [] { throw TerravaSrchException(1008, "OpenVolume"); };
  start({"-Automation"});
  app_->OpenSelectMap(0, 0, "", "");
  ASSERT_NE(document(), nullptr);
  app_->willCloseVolume(-1);
  EXPECT_EQ(document(), nullptr);

  libraries_.searchFailure = [] { throw TerravaSrchException(1001, "OpenVolume"); };
  libraries_.log.clear();
  app_->OpenSelectMap(0, 0, "", "");
  EXPECT_EQ(document(), nullptr);
  EXPECT_EQ(app_->mainFrame()->frameArea()->subWindowList().size(), 0);
  // What the failed open took is given back, the map handle last.
  EXPECT_EQ(libraries_.since("closeSearch"),
            (Log{"closeSearch", "destroyCategoryList", "destroyDrawing", "closeSelection", "closeVolume"}));
}

TEST_F(StartTest, OpenCloseAndReopenThroughTheProgram) {
  const auto disc = makeDisc("tokyo", "TOKYO");
  setDrives({{'Q', disc}});
  start({"-Embedding"});
  EXPECT_EQ(document(), nullptr);  // started for automation: no map, no welcome
  EXPECT_TRUE(dialogs_.empty());

  std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter> discs(terrava_detectNewDisc());
  ASSERT_TRUE(discs && discs->count == 1);
  const unsigned short code = discs->entries[0].discCode;
  app_->OpenSelectMap(1, code, "", "");
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(document()->kind(), 1);
  EXPECT_EQ(document()->volumeId(), code);
  // A close that keeps the parked volume, then one that empties it.
  app_->willCloseVolume(-1);
  EXPECT_EQ(document(), nullptr);
  EXPECT_EQ(title(), "Orlique");
  app_->willOpenVolume(code);
  ASSERT_NE(document(), nullptr);
  app_->willCloseVolume(3);
  std::int16_t kind = -1;
  std::uint16_t id = 0;
  char* paths[2] = {};
  EXPECT_EQ(app_->GetMapVolume(&kind, &id, &paths[0], &paths[1]), 0);
  EXPECT_EQ(kind, 0);
}

TEST_F(StartTest, TakingTheDiscOutClosesTheMapAndPuttingItBackReopensIt) {
  const auto disc = makeDisc("tokyo", "TOKYO");
  setDrives({{'Q', disc}});
  start();
  ASSERT_NE(document(), nullptr);

  libraries_.log.clear();
  // The volume manager tells the user that the disc went; "close the map" is the answer.
  modal_ = [](QDialog& dialog) { dialog.done(platform::ui::IDOK); };
  setDrives({{'Q', {}}});
  notice(platform::DBT_DEVICEREMOVECOMPLETE, "Q");
  modal_ = nullptr;
  EXPECT_EQ(document(), nullptr);
  EXPECT_EQ(libraries_.log.front(), "volumeDeviceChange");
  EXPECT_NE(std::find(libraries_.log.begin(), libraries_.log.end(), "closeVolume"), libraries_.log.end());

  setDrives({{'Q', disc}});
  notice(platform::DBT_DEVICEARRIVAL, "Q");
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / TOKYO - Orlique"));
}

TEST_F(StartTest, RegisterAndUnregisterEndTheStartWithoutAWindow) {
  const QString file = orlique::AutomationServer::activationFilePath();
  start({"/RegServer"});
  EXPECT_FALSE(app_->started());
  EXPECT_EQ(app_->mainFrame(), nullptr);
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(written.readAll());
  EXPECT_TRUE(text.contains("Name=Orlique.Application")) << text.toStdString();
  EXPECT_TRUE(text.contains("Exec=\"/opt/orlique/Orlique\" -Automation")) << text.toStdString();
  stop();

  start({"-unregister"});
  EXPECT_FALSE(app_->started());
  EXPECT_EQ(app_->mainFrame(), nullptr);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(libraries_.log.empty());
}

// The registration is the command's whole work and needs no window: a program already running
// neither stands in its way nor is raised by it. A registration that cannot be written says so
// through the exit code.
TEST_F(StartTest, RegisterAndUnregisterWorkWhileTheProgramRuns) {
  setDrives({{'Q', {}}});
  start({"-Automation"});
  orlique::MainFrame* first = app_->mainFrame();
  first->showMinimized();
  pump();
  const QString file = orlique::AutomationServer::activationFilePath();
  QFile::remove(file);
  const auto run = [&](const QStringList& arguments, const QString& dataHome = {}, bool display = true) {
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // From a shell or an install script without a desktop.
    if (!display)
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    if (!dataHome.isEmpty()) env.insert("XDG_DATA_HOME", dataHome);
    command.setProcessEnvironment(env);
    command.start(ORLIQUE_PROGRAM, arguments);
    EXPECT_TRUE(command.waitForStarted(testsupport::underTheBrakes(30'000)));
    (void)testsupport::waitFor([&] { return command.state() == QProcess::NotRunning; }, 10s);
    EXPECT_EQ(command.state(), QProcess::NotRunning) << arguments.join(' ').toStdString();
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
  };

  EXPECT_EQ(run({"-Register"}), 0);
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "nothing registered";
  EXPECT_TRUE(QString::fromUtf8(written.readAll()).contains("Name=Orlique.Application"));
  written.close();
  EXPECT_EQ(run({"-Unregister"}), 0);
  EXPECT_FALSE(QFile::exists(file)) << "nothing unregistered";
  EXPECT_EQ(run({"-Register"}, {}, false), 0);
  EXPECT_TRUE(QFile::exists(file)) << "nothing registered without a display";
  EXPECT_EQ(run({"-Unregister"}, {}, false), 0);
  EXPECT_FALSE(QFile::exists(file)) << "nothing unregistered without a display";

  // No place to write the activation file: a file stands where its folder would be.
  const auto blocked = root_ / "blocked-data";
  std::ofstream(blocked) << "";
  EXPECT_NE(run({"/RegServer"}, QString::fromStdString(blocked.string())), 0);

  pump(50);
  EXPECT_TRUE(first->isMinimized()) << "a command raised the running program";
  EXPECT_TRUE(app_->started());
}

TEST_F(StartTest, AnotherSessionHoldingTheProgramRefusesTheStart) {
  platform::NamedMutex other("VornOrlique-test");
  ASSERT_EQ(other.tryLock(), platform::WaitResult::Signalled);
  start();
  EXPECT_FALSE(app_->started());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("他のユーザーがOrlique を使用しているため、起動できません。"));
  EXPECT_TRUE(libraries_.log.empty());
}

TEST_F(StartTest, ASecondStartRaisesTheFirstAndEnds) {
  setDrives({{'Q', {}}});
  start({"-Automation"});
  orlique::MainFrame* first = app_->mainFrame();
  first->showMinimized();
  pump();

  // A second program, started as a user starts it, finds the first and ends at once.
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start(ORLIQUE_PROGRAM, {});
  ASSERT_TRUE(second.waitForStarted(testsupport::underTheBrakes(30'000)));
  // Its word reaches the first through this process's event loop, which runs while it waits.
  ASSERT_TRUE(testsupport::waitFor([&] { return second.state() == QProcess::NotRunning; }, 20s));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(testsupport::waitFor([&] { return !first->isMinimized(); }, 10s));

  // The same within this process: the start ends before anything of the libraries. It waits for
  // the first program's answer on this thread, which is the first program's too, and gives none.
  RecordingLibraries others;
  orlique::OrliqueApp again(others, options());
  {
    const platform::ui::WindowThreadHeldOnPurpose waiting("a second start in the first program's own thread");
    EXPECT_FALSE(again.InitInstance());
  }
  again.ExitInstance();
  EXPECT_TRUE(others.log.empty());
}

// A program that holds the place of the one running but never answers (its window's thread waits
// for a card that does not answer, say): a second start tells the user so, with the way out, and
// ends with an error status instead of ending without a word.
TEST_F(StartTest, AStartBesideARunningProgramThatDoesNotAnswerSaysSoAndFails) {
  // Takes the start's request and says nothing: this thread serves no event while the start waits.
  const QString place = QString::fromStdString((root_ / "runtime").string()) + "/Orlique2";
  std::filesystem::create_directories(root_ / "runtime");
  QLocalServer::removeServer(place);
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(place));
  RecordingLibraries others;
  orlique::OrliqueApp again(others, options());
  EXPECT_FALSE(again.InitInstance());
  EXPECT_EQ(again.ExitInstance(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            QString::fromUtf8(
                "Orliqueは既に起動していますが、応答がありません。\n\n応答のないOrlique（プロセスID %1）は、"
                "システムモニターなどで終了させることができます。終了させてから、もう一度起動してください。")
                .arg(::getpid()));
  EXPECT_TRUE(others.log.empty());
}

TEST_F(StartTest, AStartBesideAProgramThatEndsWithoutAnsweringGoesOnAsTheProgram) {
  // A program whose end has begun takes the start's request and never answers it: it ends within its
  // bound, leaving its place as a process that ended leaves it (its socket file behind). The start
  // waits that out, and goes on as the program.
  const std::string place = (root_ / "runtime" / "Orlique2").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", place.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::atomic<bool> asked{false};
  std::thread ending([&] {
    const int start = ::accept(listener, nullptr, nullptr);
    char request[16];
    asked = start >= 0 && ::read(start, request, sizeof request) > 0;
    // The end waits out its bound, then the process goes.
    std::this_thread::sleep_for(platform::kEndWithin);
    ::close(start);
    ::close(listener);
  });
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ending.join();
  EXPECT_TRUE(asked);
  for (const platform::ui::MessageBoxRequest& box : boxes_) ADD_FAILURE() << box.text.toStdString();
  ASSERT_TRUE(app_->started());
  EXPECT_NE(document(), nullptr);
  stop();
}

TEST_F(StartTest, AStartBesideAProgramWhoseProcessEndedButIsHeldByTheKernelGoesOnAsTheProgram) {
  // A program's end cut short while a thread of it waits in the kernel for a card that no longer
  // answers: the process has ended (its main thread gone, a zombie to the system), yet the thread
  // keeps its files open, the place's socket among them, which takes the start's request and never
  // answers. The start takes the process for gone, and goes on as the program.
  const std::string place = (root_ / "runtime" / "Orlique2").string();
  const pid_t held = ::fork();
  ASSERT_GE(held, 0);
  if (held == 0) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", place.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0)
      ::_exit(1);
    // The thread the kernel holds; the main thread ends alone.
    pthread_t stuck;
    if (::pthread_create(&stuck, nullptr, [](void*) -> void* { for (;;) ::pause(); }, nullptr) != 0) ::_exit(1);
    ::syscall(SYS_exit, 0);
  }
  const auto state = [held] {
    std::ifstream stat("/proc/" + std::to_string(held) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
  };
  ASSERT_TRUE(testsupport::waitFor([&] { return state() == 'Z'; }, std::chrono::seconds(10)))
      << "the main thread did not end alone: " << state();
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ::kill(held, SIGKILL);
  ::waitpid(held, nullptr, 0);
  for (const platform::ui::MessageBoxRequest& box : boxes_) ADD_FAILURE() << box.text.toStdString();
  ASSERT_TRUE(app_->started());
  EXPECT_NE(document(), nullptr);
  stop();
}

TEST_F(StartTest, WhatTheProgramKeepsIsWrittenAsItChanges) {
  // An end cut short (a card that no longer answers holds the window's thread) saves nothing: what
  // the program keeps is written as it changes, once the change has settled, with no close.
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ASSERT_NE(document(), nullptr);
  const auto settled = [](const std::function<bool()>& kept) {
    return testsupport::waitFor(kept, std::chrono::seconds(10));
  };
  // The map open.
  EXPECT_TRUE(settled([] { return restoredTitles() == std::vector<std::string>{"TOKYO"}; }));
  // The window's place, where the user left it.
  orlique::MainFrame& frame = *app_->mainFrame();
  frame.move(frame.pos() + QPoint(31, 17));
  const QRect moved = frame.normalGeometry().isValid() ? frame.normalGeometry() : frame.geometry();
  WindowPlacement stored;
  EXPECT_TRUE(settled([&] {
    return PreferenceManager::soleInstance.LoadAppWindow(&stored) == 1 &&
           stored.normal.left == moved.left() && stored.normal.top == moved.top();
  })) << stored.normal.left
      << "," << stored.normal.top;
  // The map's view, once it shows where the map was moved.
  auto* view = dynamic_cast<orlique::MapView*>(frame.activeView());
  ASSERT_NE(view, nullptr);
  const MapRectangle before = view->mapState().drawnRect;
  view->DrawMap(MapCoord{before.centerX + before.width / 4, before.centerY + before.height / 4}, 0.0, 0);
  settleView();
  const MapRectangle shown = view->mapState().drawnRect;
  ASSERT_NE(shown.centerX, before.centerX);
  MapWindow storedView;
  EXPECT_TRUE(settled([&] {
    return PreferenceManager::soleInstance.LoadMapWindow(document()->GetMapID(), nullptr, nullptr,
                                                         &storedView) == 1 &&
           storedView.drawnRect.centerX == shown.centerX && storedView.drawnRect.centerY == shown.centerY;
  }));
  // The categories shown, as the user ticks one off in the information page.
  frame.action(orlique::ID_INFO_PAGE)->trigger();
  QWidget* categories = PreferenceManager::soleInstance.GetCategoryDialog();
  ASSERT_NE(categories, nullptr);
  auto* list = categories->findChild<QListWidget*>();
  ASSERT_TRUE(list && list->count() > 0);
  QListWidgetItem* first = list->item(0);
  first->setCheckState(first->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  CategoryList* shownCategories = document()->GetCategoryList();
  std::vector<std::int32_t> flags(shownCategories->GetCount());
  int mode = 0;
  shownCategories->GetAllFlags(flags.data(), &mode);
  EXPECT_EQ(flags[0], first->checkState() == Qt::Checked ? 1 : 0);
  EXPECT_TRUE(settled([&] {
    auto key = platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference\\1");
    const std::string bytes = key ? key->binary("Show Flags").value_or("") : "";
    if (bytes.size() != flags.size() * 4) return false;
    for (std::size_t i = 0; i < flags.size(); ++i) {
      std::uint32_t value = 0;
      for (int b = 0; b < 4; ++b) value |= std::uint32_t(std::uint8_t(bytes[4 * i + b])) << (8 * b);
      if (std::int32_t(value) != flags[i]) return false;
    }
    return true;
  }));
  stop();
}

TEST_F(StartTest, TheWelcomeDialogFollowsItsSettings) {
  setDrives({{'Q', {}}});
  modal_ = [](QDialog& dialog) {
    if (auto* box = dialog.findChild<QCheckBox*>()) box->setChecked(true);
    if (dialog.windowTitle() == "Welcome to Orlique 2.0") dialog.accept();
  };
  start();
  EXPECT_EQ(userDword("welcomeDialog"), 1u);
  stop();
  dialogs_.clear();
  modal_ = nullptr;
  start();
  EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), "Welcome to Orlique 2.0"), 0);
  EXPECT_TRUE(app_->mainFrame()->action(orlique::ID_WELCOME)->isVisible());
  stop();

  setUserDword("welcomeDialog", 0);
  setUserDword("DisableWelcomeDialog", 1);
  dialogs_.clear();
  start();
  EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), "Welcome to Orlique 2.0"), 0);
  app_->mainFrame()->updateCommands();
  EXPECT_FALSE(app_->mainFrame()->action(orlique::ID_WELCOME)->isVisible());
}

TEST_F(StartTest, WindowPlacementIsRestoredOrMaximisedOnASmallScreen) {
  setDrives({{'Q', {}}});
  start({"-Automation"});
  // Without a stored placement: maximised on a screen 600 pixels high or less, else the middle
  // of the screen.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  if (screen.bottom() + 1 <= 600) {
    EXPECT_TRUE(app_->mainFrame()->isMaximized());
  } else {
    EXPECT_FALSE(app_->mainFrame()->isMaximized());
    EXPECT_EQ(app_->mainFrame()->geometry().left(), int(0.1 * (screen.right() + 1)));
    EXPECT_EQ(app_->mainFrame()->geometry().top(), int(0.15 * (screen.bottom() + 1)));
  }
  app_->mainFrame()->showNormal();
  app_->mainFrame()->setGeometry(40, 50, 500, 400);
  pump();
  stop();
  WindowPlacement stored;
  PreferenceManager::soleInstance.Initialize(nullptr);
  ASSERT_EQ(PreferenceManager::soleInstance.LoadAppWindow(&stored), 1);
  EXPECT_EQ(stored.showCmd, SW_SHOWNORMAL);
  EXPECT_EQ(stored.normal.left, 40);
  EXPECT_EQ(stored.normal.right, 540);

  start({"-Automation"});
  EXPECT_FALSE(app_->mainFrame()->isMaximized());
  EXPECT_EQ(app_->mainFrame()->geometry(), QRect(40, 50, 500, 400));

  // A window closed maximised comes back maximised, over the same normal place.
  app_->mainFrame()->showMaximized();
  pump();
  stop();
  start({"-Automation"});
  EXPECT_TRUE(app_->mainFrame()->isMaximized());
  app_->mainFrame()->showNormal();
  pump();
  EXPECT_EQ(app_->mainFrame()->geometry(), QRect(40, 50, 500, 400));
}

bool programHandles(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

// A signal at its default for the life of the guard, whatever this process was started with (a
// suite run under `nohup` ignores SIGHUP, one run as a background job SIGINT); the disposition it
// had comes back afterwards.
class SignalAtDefault {
 public:
  explicit SignalAtDefault(int signal) : signal_(signal) {
    struct sigaction atDefault {};
    atDefault.sa_handler = SIG_DFL;
    sigemptyset(&atDefault.sa_mask);
    sigaction(signal_, &atDefault, &before_);
  }
  ~SignalAtDefault() { sigaction(signal_, &before_, nullptr); }
  SignalAtDefault(const SignalAtDefault&) = delete;
  SignalAtDefault& operator=(const SignalAtDefault&) = delete;

 private:
  int signal_;
  struct sigaction before_ {};
};

TEST_F(StartTest, TerminationSignalsCloseTheWindowAsTheUserDoes) {
  // Logging out, shutting down, Ctrl+C and the closing of the terminal the program was started
  // from keep the open map and the window's place for the next start. The program is started as
  // from a terminal, with the signals at their defaults (one ignored at the start stays ignored:
  // ASignalIgnoredAtTheStartStaysIgnored).
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const SignalAtDefault asFromATerminal(signal);
    setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
    platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference")
        .deleteValue("App Window");
    start();
    ASSERT_NE(document(), nullptr);
    ASSERT_TRUE(app_->mainFrame()->isVisible());
    // Unhandled, the signal would end the test as it ends the program, saving nothing.
    ASSERT_TRUE(programHandles(signal));
    ASSERT_EQ(::raise(signal), 0);
    (void)testsupport::waitFor([&] { return !app_->mainFrame()->isVisible(); }, 1s);
    EXPECT_FALSE(app_->mainFrame()->isVisible());
    EXPECT_EQ(document(), nullptr);
    EXPECT_EQ(restoredTitles(), std::vector<std::string>{"TOKYO"});
    auto preference =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference");
    ASSERT_TRUE(preference);
    EXPECT_EQ(preference->binary("App Window").value_or("").size(), 44u);
    stop();
  }
}

TEST_F(StartTest, ATerminationSignalDuringAStartDialogClosesTheProgramOnceStarted) {
  // Each dialog that can keep the start waiting on the user: the welcome, the request for a map
  // disc, the choice among several data packs.
  struct Case {
    const char* dialog;
    bool disc;
    int packs;
    std::vector<std::string> restored;
  };
  const Case cases[] = {{"Welcome to Orlique 2.0", true, 0, {"TOKYO"}},
                        {"地図未挿入エラー", false, 0, {}},
                        {"地図の指定", false, 2, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    setDrives({{'Q', c.disc ? makeDisc("tokyo", "TOKYO") : std::filesystem::path()}});
    for (int i = 0; i < c.packs; ++i) makePack(std::to_string(i + 1) + ".mf", "PACK " + std::to_string(i));
    platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference")
        .deleteValue("App Window");
    dialogs_.clear();
    bool handled = false, dialogClosed = false;
    std::size_t boxesBefore = 0;
    modal_ = [&](QDialog& dialog) {
      if (dialogs_.size() != 1) return;
      EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.dialog));
      handled = programHandles(SIGTERM);
      if (!handled) return;
      boxesBefore = boxes_.size();
      ASSERT_EQ(::raise(SIGTERM), 0);
      (void)testsupport::waitFor([&] { return !dialog.isVisible(); }, 1s);
      dialogClosed = !dialog.isVisible();
    };
    start();
    modal_ = nullptr;
    ASSERT_TRUE(handled) << "the signal has no handler while the first dialog is up";
    EXPECT_TRUE(dialogClosed);
    EXPECT_TRUE(app_->started());
    (void)testsupport::waitFor([&] { return !app_->mainFrame()->isVisible(); }, 1s);
    EXPECT_FALSE(app_->mainFrame()->isVisible());
    // Nobody is asked anything on the way out.
    EXPECT_EQ(boxes_.size(), boxesBefore);
    EXPECT_EQ(document(), nullptr);
    EXPECT_EQ(restoredTitles(), c.restored);
    auto preference =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference");
    ASSERT_TRUE(preference);
    EXPECT_EQ(preference->binary("App Window").value_or("").size(), 44u);
    stop();
    std::filesystem::remove_all(root_ / "install");
  }
}

TEST_F(StartTest, ATerminationSignalWhileTheTakenOutDiscIsAwaitedClosesTheProgram) {
  // The dialog that waits for the open map's disc to come back ends only with the disc or the
  // user's "close the map"; the end of the session ends it too, and the map is remembered.
  const auto disc = makeDisc("tokyo", "TOKYO");
  setDrives({{'Q', disc}});
  start();
  ASSERT_NE(document(), nullptr);
  bool awaited = false, dialogClosed = false;
  modal_ = [&](QDialog& dialog) {
    awaited = true;
    ASSERT_EQ(::raise(SIGTERM), 0);
    dialogClosed = testsupport::waitFor([&] { return !dialog.isVisible(); }, 2s);
  };
  setDrives({{'Q', {}}});
  notice(platform::DBT_DEVICEREMOVECOMPLETE, "Q");
  modal_ = nullptr;
  ASSERT_TRUE(awaited);
  EXPECT_TRUE(dialogClosed);
  EXPECT_TRUE(testsupport::waitFor([&] { return !app_->mainFrame()->isVisible(); }, 2s));
  EXPECT_EQ(restoredTitles(), std::vector<std::string>{"TOKYO"});
}

// Libraries whose map close never returns (a disc read that hangs).
class HangingClose final : public RecordingLibraries {
 public:
  void closeVolume(std::int16_t kind, std::int16_t mapHandle, std::int16_t infoHandle) override {
    hanging = true;
    // Long past any second signal: a close still here when this ends was not ended by it.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    hanging = false;
    RecordingLibraries::closeVolume(kind, mapHandle, infoHandle);
  }
  std::atomic<bool> hanging{false};
};

TEST_F(StartTest, ASecondTerminationSignalEndsAProgramWhoseCloseHangs) {
  // The first signal closes the program as the user does; when that close hangs, the next one
  // ends it as if there were no handlers, whichever of the three each is (Ctrl+C, then the
  // terminal closed).
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, started afresh
  const std::pair<int, int> cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGHUP}};
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
    const auto signalTwiceWhileTheCloseHangs = [&, first = first, second = second] {
      // Whatever this process was started with (a background job ignores SIGINT): the program
      // finds the signals at their defaults, as at a start from a terminal.
      for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
      HangingClose libraries;
      services_ = &libraries;
      setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
      start();
      ASSERT_NE(document(), nullptr);
      // The session's end as another process sends it.
      std::thread session([&] {
        ::kill(::getpid(), first);
        (void)testsupport::pollUntil([&] { return libraries.hanging.load(); }, 10s);
        ::kill(::getpid(), second);
      });
      (void)testsupport::waitFor([&] { return !app_->mainFrame()->isVisible(); }, 10s);
      session.join();
      std::fprintf(stderr, "the program outlived the second signal\n");
      std::exit(0);
    };
    EXPECT_EXIT(signalTwiceWhileTheCloseHangs(), ::testing::KilledBySignal(second), "");
  }
}

TEST_F(StartTest, ASignalIgnoredAtTheStartStaysIgnored) {
  // A shell starts a background command with SIGINT ignored, and a `kill -INT` to it must not
  // end it; `nohup` starts one with SIGHUP ignored, to outlive its terminal.
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(signal, &ignore, &before), 0);
    setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
    start({"-Automation"});
    ASSERT_TRUE(app_->started());
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    EXPECT_TRUE(programHandles(SIGTERM));
    ASSERT_EQ(::raise(signal), 0);
    pump(50);
    EXPECT_TRUE(app_->mainFrame()->isVisible());
    stop();
    sigaction(signal, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    sigaction(signal, &before, nullptr);
  }
}

// A stored placement record, field by field as the store keeps it.
std::string placementBytes(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  const std::int32_t fields[11] = {44, 0, std::int32_t(SW_SHOWNORMAL), 0, 0, 0, 0, left, top, right, bottom};
  std::string bytes;
  for (std::int32_t field : fields)
    for (int i = 0; i < 4; ++i) bytes.push_back(char(std::uint32_t(field) >> (8 * i)));
  return bytes;
}

TEST_F(StartTest, ADamagedWindowPlacementGivesTheDefaultOne) {
  setDrives({{'Q', {}}});
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int right = screen.right() + 1, bottom = screen.bottom() + 1;
  const QRect defaultPlace(QPoint(int(0.1 * right), int(0.15 * bottom)),
                           QPoint(int(0.9 * right) - 1, int(0.85 * bottom) - 1));
  struct Case {
    const char* name;
    std::string stored;
  };
  const Case cases[] = {
      {"the whole number range", placementBytes(0, 0, INT32_MAX, INT32_MAX)},
      {"edges at the smallest number", placementBytes(100, 100, INT32_MIN, INT32_MIN)},
      {"far larger than the screen", placementBytes(0, 0, 20000, 20000)},
      {"every byte 0x7F", std::string(44, '\x7f')},
      {"beside the screen", placementBytes(right + 100, 0, right + 600, 400)},
      {"no width", placementBytes(100, 100, 100, 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, kUserKey + "\\Preference")
        .setBinary("App Window", c.stored);
    start({"-Automation"});
    ASSERT_TRUE(app_->started());
    orlique::MainFrame* frame = app_->mainFrame();
    EXPECT_EQ(frame->normalGeometry(), defaultPlace);
    EXPECT_EQ(frame->isMaximized(), bottom <= 600);
    EXPECT_TRUE(screen.contains(frame->geometry())) << frame->geometry().x() << "," << frame->geometry().y();
    stop();
  }
}

TEST_F(StartTest, CategoryChoiceReachesTheOpenMapOnlyWithItsBit) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ASSERT_NE(Orlique::GetMapDoc(), nullptr);
  EXPECT_EQ(Orlique::GetMapDoc(), static_cast<MapDoc*>(document()));
  EXPECT_EQ(Orlique::RealizeLayerSelection(4, 8, 0, 0, 0), 0);
  EXPECT_EQ(Orlique::RealizeLayerSelection(8, 8, 0, 0, 0), 1);
  stop();
  EXPECT_EQ(Orlique::GetMapDoc(), nullptr);
}

// Started where no window can be shown (no display named, or one that no server answers), the
// program tells why on standard error and fails: Qt's own abort would leave a core and no word.
TEST(OrliqueProgram, WithoutADisplayItFailsWithoutAnAbort) {
  for (const auto& start : testsupport::startWithoutADisplay(ORLIQUE_PROGRAM)) {
    ASSERT_TRUE(start.exited) << start.environment << "\n" << start.errors;
    EXPECT_EQ(start.exitCode, 1) << start.environment << "\n" << start.errors;
    EXPECT_NE(start.errors.find("Orlique: 画面に接続できないため起動できません。"), std::string::npos)
        << start.environment << "\n"
        << start.errors;
  }
}

}  // namespace
}  // namespace apptest
