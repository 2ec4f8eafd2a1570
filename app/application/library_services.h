#pragma once
// Every call the program makes into the libraries at start-up, while a map opens and closes, and
// at shut-down, in one place. The program calls the libraries only through this object, so that
// tests can watch the order of the calls (a subclass that logs and calls on) and stand in for a
// library that fails.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "search/search_results.h"

class CategoryList;
class PictoraInterface;
class QWidget;
namespace pictora {
class CategoryTable;
}

namespace orlique {

class DocumentView;
class MapSelectManagerImpl;

class LibraryServices {
 public:
  virtual ~LibraryServices() = default;

  // Start-up, in the program's order.
  virtual void initializePreferences();
  virtual void initializeExport();
  // The selection manager's window for its messages, once the main frame exists.
  virtual void initializeSelection(QWidget* mainWindow);
  virtual void startupSearch();
  virtual void initializeVolumes(QWidget* mainWindow);
  virtual void initializeMapObjects();
  // Shut-down, in the program's order.
  virtual void shutdownSearch();
  virtual void finalizePostalSearch();
  virtual void terminateVolumes();
  virtual void terminatePreferences();
  virtual void terminateExport();
  // The card drive saved ahead of the end (terminateExport saves it too).
  virtual void saveCardDrive();

  // Opening a map, in the document's order.
  virtual bool openVolume(std::int16_t kind, std::uint16_t discCode, char* mapPath, char* infoPath,
                          std::int16_t* mapHandle, std::int16_t* infoHandle);
  virtual PictoraInterface* createDrawing(std::int16_t mapHandle);
  virtual CategoryList* createCategoryList(pictora::CategoryTable* table);
  // Throws what the search library throws.
  virtual void openSearch(std::int16_t mapHandle, std::int16_t infoHandle);
  virtual void openSelection(std::int16_t mapHandle);
  virtual void setSelectionView(DocumentView* view);
  // Closing it.
  virtual void closeSearch(std::int16_t mapHandle, std::int16_t infoHandle);
  virtual void destroyCategoryList(CategoryList* list);
  virtual void destroyDrawing(PictoraInterface* drawing);
  virtual void closeSelection();
  // At the end, once the last map has closed: its converter goes, while the libraries it reaches are
  // still there (one a card that no longer answers holds is left behind).
  virtual void letTheClosedConvertersGo();
  virtual void closeVolume(std::int16_t kind, std::int16_t mapHandle, std::int16_t infoHandle);

  // The volume manager's and the export manager's part of a device change.
  virtual void volumeDeviceChange(platform::ui::WPARAM event, platform::ui::LPARAM data);
  virtual void exportDeviceChange();
  // The card export manager.
  // The export bar of a map frame, added to `dock`'s box layout; false when it cannot be made.
  virtual bool createExportBar(QWidget* dock);
  virtual void destroyExportBar();
  virtual void cancelExport();
  virtual bool isExporting();
  virtual void showWaitDialog(int kind);
  virtual void hideWaitDialog();
  // The selection manager's mode (0 reserve, 1 erase, 2 scroll, 3 zoom).
  virtual void setSelectMode(int mode);
  // The menu command that deletes all map data from the card.
  virtual void deleteAllMapData();
  // The menu command that deletes all search data from the card.
  virtual void deleteAllSearchData();
  // The menu command that chooses the card drive.
  virtual void showDriveDialog();
  // The search data's export selection panel of a map frame, in `parent`'s box layout; false
  // when it cannot be made.
  virtual bool createSearchExportPanel(QWidget* parent);
  virtual void destroySearchExportPanel();
  // The selection palette of a map frame, in its place `parent`; its removal; one of its pages.
  virtual void showSelectionPalette(QWidget* parent);
  virtual void destroySelectionPalette();
  virtual void selectPaletteTab(int index);
  // The places of an address text (code page 932) on the open map's address index, each valued
  // by its index in the list; none when the map has no address index or it cannot be read.
  virtual std::vector<TSLocation> findAddressPlaces(const std::string& address);
  // Hands places to the search window's address page, which lists them and ends its search.
  virtual void showAddressPlaces(const std::vector<TSLocation>& places);

  // The program's selection manager.
  static MapSelectManagerImpl& selection();
};

}  // namespace orlique
