/*
 * Passes the program's calls on to the library singletons and installs the links between them: the
 * presenter of the search results, the map and search sides of the card export, and the card tile
 * source of the map windows. The selection manager must have its window before the search starts,
 * because the search start-up asks it for the main frame. Opening and closing a map come in pairs
 * of calls here, and closing undoes the links and the users of a disc before what they rest on.
 * Library exceptions are caught in two places: the address search turns them into an empty list,
 * and opening the search passes them on.
 */
#include "library_services.h"

#include "../document/document_view.h"
#include "../frame/main_frame.h"
#include "../palette/map_select_home_dlg.h"
#include "../selection/data_export_side.h"
#include "../selection/map_select_manager_impl.h"
#include "../selection/selection_view.h"
#include "convoya/data_export_manager.h"
#include "convoya/map_export.h"
#include "convoya/search_export.h"
#include "discora/volume_manager.h"
#include "basalis/users_data_window.h"
#include "pictora/card_tiles.h"
#include "pictora/map_objects.h"
#include "pictora/pictora_interface.h"
#include "preference/preference.h"
#include "search/terrava_srch.h"
#include "search/vexa_srch.h"
#include "terrava/terrava_exception.h"
#include "search_presenter.h"
#include "search/search_data_export.h"

namespace orlique {

void LibraryServices::initializePreferences() { PreferenceManager::soleInstance.Initialize(nullptr); }
void LibraryServices::initializeExport() { DataExportManager::GetSoleInstance().Initialize(); }
void LibraryServices::initializeSelection(QWidget* mainWindow) {
  // Static because the selection manager is handed its address: the object has to outlive this
  // call, and a second call hands over the same one.
  static DataExportSide exportSide;
  selection().SetExportSide(&exportSide);
  selection().SetMainWindow(mainWindow);
  convoya::setMapExport(&selection());
}
void LibraryServices::deleteAllMapData() { selection().DeleteAllMapData(); }
void LibraryServices::deleteAllSearchData() { SearchDataExport::GetSoleInstance().DeleteAllSrchData(); }
void LibraryServices::showDriveDialog() { DataExportManager::GetSoleInstance().ShowDriveDialog(0); }
bool LibraryServices::createSearchExportPanel(QWidget* parent) {
  return SearchDataExport::GetSoleInstance().CreateExportPanel(parent);
}
void LibraryServices::destroySearchExportPanel() { SearchDataExport::GetSoleInstance().DestroyExportPanel(); }
void LibraryServices::showSelectionPalette(QWidget* parent) { selection().ShowHomeDialog(parent); }
void LibraryServices::destroySelectionPalette() { selection().DestroyHomeDialog(); }
void LibraryServices::selectPaletteTab(int index) {
  // Without a palette there is no tab to select and the call does nothing. The cast is unchecked,
  // so the home dialog has to be a MapSelectHomeDlg.
  if (auto* palette = static_cast<MapSelectHomeDlg*>(selection().GetHomeDialog())) palette->SelectTab(index);
}

std::vector<TSLocation> LibraryServices::findAddressPlaces(const std::string& address) {
  TerravaSrch& engine = TerravaSrch::GetSoleInstance();
  std::vector<TSLocation> places;
  // A map without an address index gives the same empty list as a search without a match; the
  // caller cannot tell them apart.
  if (!engine.HasDiscIndexes()) return places;
  TerravaIndexItems items;
  // The list is filled only after the search has returned, so an exception in the middle of it
  // never leaves a partial result. Exceptions of other types go on to the caller.
  try {
    int flag = 0;
    engine.SearchAddress(nullptr, nullptr, nullptr, address, items, flag, 0);
  } catch (const TerravaSrchException&) {
    return places;  // the page hears that nothing was found
  } catch (const TerravaException&) {
    return places;
  }
  for (const auto& item : items) {
    const MapCoord at = discPositionToMapCoord(item->longitude, item->latitude);
    // The size is read before the place is added, so the values count from 0: the third place gets
    // 2, which is also its index in the list.
    places.push_back({item->name, at.x, at.y, static_cast<std::int32_t>(places.size())});
  }
  return places;
}
void LibraryServices::showAddressPlaces(const std::vector<TSLocation>& places) {
  TerravaSrch::GetSoleInstance().ShowAddressResultList(places);
}

MapSelectManagerImpl& LibraryServices::selection() {
  // Unchecked as well: everything here that goes through selection() relies on the sole instance
  // being a MapSelectManagerImpl.
  return static_cast<MapSelectManagerImpl&>(MapSelectManager::GetSoleInstance());
}
// The two engines start here: the disc search engine with the program's side of it, the postal
// database engine.
void LibraryServices::startupSearch() {
  // Lives until the next start-up; uninstalled at shut-down.
  static std::unique_ptr<SearchPresenter> presenter;
  // The cast gives null when the selection manager's window is not a MainFrame, so the presenter
  // is then built without a frame. On a second start the new presenter is built before the old one
  // is destroyed.
  presenter = std::make_unique<SearchPresenter>(dynamic_cast<MainFrame*>(selection().mainWindow()));
  // Only the address is handed over; the static above keeps the ownership. It is installed before
  // the engine starts and withdrawn after the engine has shut down, so it is in place for the
  // engine's whole run.
  search::setMapPresenter(presenter.get());
  TerravaSrch::GetSoleInstance().Startup();
  VexaSrch::GetSoleInstance().Initialize();
  // The card export manager reaches the search data on the card through its seam.
  convoya::setSearchExport(&SearchDataExport::GetSoleInstance());
}
void LibraryServices::initializeVolumes(QWidget* mainWindow) {
  VolumeManager::SoleInstance.Initialize(nullptr, discora::makeDialogPrompter(mainWindow));
}
// The overlay object manager gets the users-data window of its hit tests. It is never terminated
// while the program runs; a second start in one process (tests) ends the first one's manager, so
// that its window is not lost.
void LibraryServices::initializeMapObjects() {
  static bool initialised = false;
  MapObjectManagerInterface& manager = MapObjectManagerInterface::GetSoleInstance();
  // The first call finds the flag false and goes straight to Initialize; from the second on, the
  // manager is ended before it is started again.
  if (initialised) manager.Terminate();
  MapRectangle empty{0, 0, 0, 0};
  manager.Initialize(basalis::UsersDataDeltaWindow::define(empty));
  initialised = true;
}

void LibraryServices::shutdownSearch() {
  // The export loses its way to the search data before the engine goes down. The postal engine,
  // though started together with the disc engine, is ended separately by finalizePostalSearch.
  convoya::setSearchExport(nullptr);
  TerravaSrch::GetSoleInstance().Shutdown();
  search::setMapPresenter(nullptr);
}
void LibraryServices::finalizePostalSearch() { VexaSrch::GetSoleInstance().Finalize(); }
void LibraryServices::terminateVolumes() { VolumeManager::SoleInstance.Terminate(); }
void LibraryServices::terminatePreferences() { PreferenceManager::soleInstance.Terminate(); }
void LibraryServices::terminateExport() { DataExportManager::GetSoleInstance().Terminate(); }
void LibraryServices::saveCardDrive() { DataExportManager::GetSoleInstance().SaveCardDrive(); }

bool LibraryServices::openVolume(std::int16_t kind, std::uint16_t discCode, char* mapPath, char* infoPath,
                                 std::int16_t* mapHandle, std::int16_t* infoHandle) {
  return VolumeManager::SoleInstance.OpenVolume(kind, discCode, mapPath, infoPath, mapHandle, infoHandle);
}

PictoraInterface* LibraryServices::createDrawing(std::int16_t mapHandle) {
  return PictoraInterface::Create(mapHandle);
}

CategoryList* LibraryServices::createCategoryList(pictora::CategoryTable* table) {
  // The caller gives the list back through destroyCategoryList, as it does a drawing through
  // destroyDrawing.
  CategoryList* list = CategoryList::Create();
  list->Attach(table);
  return list;
}

// The search data export records the disc even when the engine finds no search indexes on it
// (its pages then say so).
void LibraryServices::openSearch(std::int16_t mapHandle, std::int16_t infoHandle) {
  try {
    TerravaSrch::GetSoleInstance().OpenVolume(mapHandle, infoHandle);
  } catch (...) {
    SearchDataExport::GetSoleInstance().OpenVolume(mapHandle, infoHandle);
    // Passes the engine's own exception on with its type unchanged, after the disc has been
    // recorded. The line after the handler is then not reached, so each path records the disc
    // once.
    throw;
  }
  SearchDataExport::GetSoleInstance().OpenVolume(mapHandle, infoHandle);
}
void LibraryServices::openSelection(std::int16_t mapHandle) {
  selection().OpenVolume(mapHandle);
  // The map windows mark the sheets already on the card through the converter.
  pictora::setCardTileSource(selection().cardTileSource(), selection().mainWindow());
}
void LibraryServices::setSelectionView(DocumentView* view) {
  // A null view, or one that is not a SelectionView, reaches the selection manager as null.
  selection().SetMapView(dynamic_cast<SelectionView*>(view));
}
// A search-data step may be reading the disc's index trees: it is stopped, and has let go of them,
// before the engine frees them.
void LibraryServices::closeSearch(std::int16_t mapHandle, std::int16_t infoHandle) {
  // The reverse of openSearch, where the engine opens first and the search data follows.
  SearchDataExport::GetSoleInstance().CloseVolume(mapHandle, infoHandle);
  TerravaSrch::GetSoleInstance().CloseVolume(mapHandle, infoHandle);
}
void LibraryServices::destroyCategoryList(CategoryList* list) { list->Destroy(); }
void LibraryServices::destroyDrawing(PictoraInterface* drawing) { drawing->Destroy(); }
void LibraryServices::closeSelection() {
  // Withdrawn before the volume closes, so that the map windows do not ask a source whose map has
  // gone.
  pictora::setCardTileSource(nullptr, nullptr);
  selection().CloseVolume();
}
void LibraryServices::letTheClosedConvertersGo() { selection().letTheClosedConvertersGo(); }
void LibraryServices::closeVolume(std::int16_t kind, std::int16_t mapHandle, std::int16_t infoHandle) {
  VolumeManager::SoleInstance.CloseVolume(kind, mapHandle, infoHandle);
}

void LibraryServices::volumeDeviceChange(platform::ui::WPARAM event, platform::ui::LPARAM data) {
  VolumeManager::SoleInstance.OnDeviceChange(event, data);
}
void LibraryServices::exportDeviceChange() { DataExportManager::GetSoleInstance().NotifyDeviceChange(); }
bool LibraryServices::createExportBar(QWidget* dock) {
  // The export manager answers with a number; anything but 0 counts as a bar that was made.
  return DataExportManager::GetSoleInstance().CreateExportBar(dock) != 0;
}
void LibraryServices::destroyExportBar() { DataExportManager::GetSoleInstance().DestroyExportBar(); }
void LibraryServices::cancelExport() { DataExportManager::GetSoleInstance().CancelExport(); }
bool LibraryServices::isExporting() { return DataExportManager::GetSoleInstance().IsExporting(); }
void LibraryServices::showWaitDialog(int kind) { DataExportManager::GetSoleInstance().ShowWaitDialog(kind); }
void LibraryServices::hideWaitDialog() { DataExportManager::GetSoleInstance().HideWaitDialog(); }
void LibraryServices::setSelectMode(int mode) { selection().SetSelectMode(mode); }

}  // namespace orlique
