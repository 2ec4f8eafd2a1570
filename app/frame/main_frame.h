#pragma once
// The program's main window: menus, the status bar with the cursor position, the map's child
// frame, and the receiver of the program's private messages (refresh, device changes relayed to
// the volume and export managers, positions, card notices). Closing it remembers the open map
// for the next start and the window's placement.

#include <QBasicTimer>
#include <QMainWindow>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "preference/map_window.h"
#include "search/search_results.h"

class QAction;
class QMdiArea;

namespace orlique {

class COQStatusBar;
class DocumentView;
class LibraryServices;
class MapFrame;
class OrliqueApp;

// Command ids of the menus.
enum Command : int {
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_HELP = 57671,
  ID_SELECT_MAP = 13191,
  ID_WELCOME = 12781,
  ID_ZOOM_MODE = 12912,
  ID_SEARCH_PAGE = 12786,
  ID_INFO_PAGE = 12787,
  ID_DELETE_ALL_SEARCH = 12792,
  ID_DELETE_ALL_MAP = 12793,
  ID_CARD_DRIVE = 12799,
};

class MainFrame : public platform::ui::MessageTarget<QMainWindow> {
 public:
  // The window class that a second start looks for.
  static constexpr const char* kWindowClass = "Orlique2";

  MainFrame(OrliqueApp& app, LibraryServices& libraries);
  ~MainFrame() override;

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

  QMdiArea* frameArea() const { return area_; }
  COQStatusBar* statusBarPane() const { return statusBar_; }
  MapFrame* activeMapFrame() const;
  DocumentView* activeView() const;
  QAction* action(int command) const;
  // Enables and checks the commands as the open map and the modes allow.
  void updateCommands();
  // "<map title> - Orlique", or "Orlique" without a map.
  void updateTitle();
  bool zoomMode() const { return zoomMode_; }
  void toggleZoomMode();
  // One ladder level in (12993) or out (12992) in the active map view, while it shows the map
  // range.
  void zoomStep(int command);
  // The answer to a power notice (a suspend query is refused while an export runs).
  platform::ui::LRESULT onPowerBroadcast(platform::ui::WPARAM event);
  // Session lock (7) and unlock (8).
  void onSessionChange(platform::ui::WPARAM event);
  bool cardBusyTimerRunning() const { return cardBusyTimer_.isActive(); }

  WindowPlacement placement() const;
  // What the program keeps for its next start: the open map, the window's place, the card drive.
  // Until the start has opened its map and `placed` the window, only what it has: the map open, if
  // any, and the card drive.
  void saveSettings(bool placed = true);
  // What the program keeps is written as it changes, once the change has settled (a window dragged,
  // where it comes to rest; the map, once its picture shows where it was taken), so that an end cut
  // short loses none of it.
  void keepSoon();
  void applyPlacement(const WindowPlacement& placement);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QAction* addCommand(class QMenu* menu, int command, const QString& text);
  // A map frame is active and shows the map range (not the search data).
  bool mapRangeMode() const;
  // The search window's address text: searched on the open map and answered with its places,
  // also with none, so that the window's page never stays busy.
  void searchAddressText(const std::string& address);
  // A place of the last answer, by its value, centred on the map with its mark; -1 (the page
  // emptied its list) forgets the places.
  void showSearchPlace(std::int32_t value);
  // The settings saved, and the open map's view and categories.
  void keepWhatChanged();

  OrliqueApp& app_;
  LibraryServices& libraries_;
  QMdiArea* area_;
  COQStatusBar* statusBar_;
  std::map<int, QAction*> actions_;
  bool zoomMode_ = false;
  QBasicTimer cardBusyTimer_;
  QBasicTimer keepTimer_;
  std::vector<TSLocation> searchPlaces_;
};

}  // namespace orlique
