#pragma once
// The engine of the searches on the disc's own indexes, one instance behind GetSoleInstance. The
// program starts and stops it, opens and closes it with each map volume, and has it create the
// search window that the selection palette shows as one of its pages. Texts given and taken are
// CP932 bytes; positions of results stay in disc angle units (0.1 arc-second) until
// discAngleToMapCoord turns them into map coordinates.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/search_export.h"
#include "search/terrava_srch_exception.h"
#include "terrava/geometry.h"

class QWidget;
class LandMark;
class SearchDoneTarget;
struct TSLocation;
namespace platform {
class Event;
}

// The result item of every disc search: a place with its texts, in disc angle units.
struct TerravaIndexItem {
  std::uint32_t number = 0;
  std::string name;
  std::string telephone;
  std::string address;
  std::string comment;
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint8_t kind = 0;
  std::uint8_t attribute = 0;
};
using TerravaIndexItems = std::vector<std::unique_ptr<TerravaIndexItem>>;

// A searchable volume as the search window lists it. Kinds: 0 a disc with its search indexes,
// 1 such a disc without an information handle, 4 a map without disc indexes.
struct SearchMapEntry {
  std::uint16_t mapHandle = 0xFFFF;  // 0xFFFF: none (or a negative handle)
  std::string title;
  std::int32_t kind = -1;
  std::int32_t selectable = 0;
};

// The facility chosen in the search window, copied out by GetSelectedFacility.
struct SelectedFacility {
  std::uint32_t number = 0;
  std::int32_t longitude = 0;  // disc angle units
  std::int32_t latitude = 0;
  std::string name;
  std::string telephone;
  std::string address;
  std::string comment;
  std::uint8_t kind = 0;  // the facility's map category
};

// Private messages the engine and the address page post to the application's main window.
inline constexpr unsigned UM_SEARCH_ADDRESS_TEXT = 0x0400 + 1280;
inline constexpr unsigned UM_SEARCH_LOCATION = 0x0400 + 1281;
inline constexpr unsigned UM_SEARCH_ADDRESS_LIST = 0x0400 + 1282;

// Disc angle units to a map coordinate: times 2^32 / 12,960,000, truncated toward zero.
inline std::int32_t discAngleToMapCoord(std::int32_t angle) {
  return static_cast<std::int32_t>(static_cast<double>(angle) * 331.4017975308642);
}
inline MapCoord discPositionToMapCoord(std::int32_t longitude, std::int32_t latitude) {
  return MapCoord{discAngleToMapCoord(longitude), discAngleToMapCoord(latitude)};
}

class SEARCH_EXPORT TerravaSrch {
 public:
  TerravaSrch() = default;
  TerravaSrch(const TerravaSrch&) {}
  TerravaSrch& operator=(const TerravaSrch&) { return *this; }

  static TerravaSrch& GetSoleInstance();

  // Reads the disc's search indexes when started and none are read; never fails: a map without
  // indexes opens all the same and is listed as such.
  virtual void OpenVolume(short mapHandle, short infoHandle) = 0;
  // Drops the map from the list, saves and refills the search window, forgets the indexes. A
  // search still running on the map is cancelled and joined first.
  virtual void CloseVolume(short mapHandle, short infoHandle) = 0;
  virtual int Startup() = 0;
  virtual void Shutdown() = 0;
  virtual void ReservedA(std::uint32_t, std::uint32_t) = 0;
  // Creates the search window as a child of `parent` when there is none and shows it; 0 while
  // the engine is stopped.
  virtual int CreateSearchWindow(QWidget* parent) = 0;
  virtual int ShowSearchWindow(std::uint32_t unused) = 0;
  virtual QWidget* GetSearchWindow() = 0;
  virtual int HideSearchWindow() = 0;
  virtual std::string GetSelectedAddress() = 0;
  virtual int GetSelectedResultAddress(std::string& out) = 0;
  virtual void SearchAddressText(const std::string& text, unsigned value) = 0;
  virtual void ShowAddressCandidates(const std::vector<std::string>& texts, int count) = 0;
  // Always null: nothing hands landmarks out.
  virtual LandMark* GetLandMark() = 0;
  // The search window's chosen facility, or null; the record is overwritten by the next call.
  virtual const SelectedFacility* GetSelectedFacility() = 0;
  virtual void ShowAddressResultList(const std::vector<TSLocation>& locations) = 0;
  virtual void ReservedB() = 0;
  // Saves the window's state, then destroys it (a running search is cancelled and joined).
  virtual void DestroySearchWindow() = 0;
  // Nearby searches: append the map positions of the places found for a typed address, a
  // telephone number or a postal code. 1003 without disc indexes, 1018 while an address search
  // runs.
  virtual void SearchNearbyByText(const std::string& text, std::vector<MapCoord>& out) = 0;
  virtual void SearchNearbyByPhone(const std::string& text, std::vector<MapCoord>& out) = 0;
  virtual void SearchNearbyByAddress(const std::string& text, std::vector<MapCoord>& out) = 0;
  // The prefectures of the address index that have data.
  virtual void GetTodoList(std::vector<std::string>& out) = 0;
  // The disc searches; a search run on a worker thread tests `cancel` and reports its end to
  // `window` (null, null, null: run to the end without reporting).
  virtual int SearchAddress(SearchDoneTarget* window, platform::Event* cancel, platform::Event* done,
                            const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet) = 0;
  virtual int ListAddressCities(SearchDoneTarget* window, platform::Event* cancel, const std::string& key,
                                TerravaIndexItems& results, int& outFlag, int quiet) = 0;
  virtual int ListAddressTowns(SearchDoneTarget* window, platform::Event* cancel, const std::string& key,
                               TerravaIndexItems& results, int& outFlag, int quiet) = 0;
  virtual int ListAddressBlocks(SearchDoneTarget* window, platform::Event* cancel, const std::string& key,
                                TerravaIndexItems& results, int& outFlag, int quiet) = 0;
  virtual void SearchTelephone(SearchDoneTarget* window, platform::Event* cancel, platform::Event* done,
                               const std::string& digits, TerravaIndexItems& results) = 0;
  virtual void ListFacilityNames(std::vector<std::string>& out) = 0;
  virtual void ListFacilityCategories(const std::string& name, std::vector<std::string>& out) = 0;
  virtual void GetFacilityTodoList(const std::string& name, const std::string& category,
                                   std::vector<std::string>& out) = 0;
  virtual void SearchFacility(const std::string& name, const std::string& category,
                              const std::string& prefecture, TerravaIndexItems& out) = 0;
  virtual int ReservedC(std::uint32_t, std::uint32_t) = 0;
  virtual int ReservedD(std::uint32_t) = 0;
  virtual int ReservedE(std::uint32_t) = 0;
  virtual int ReservedF(std::uint32_t) = 0;
  virtual int ReservedG() = 0;
  virtual int HasDiscSearchMap() = 0;
  virtual int CanSearchDisc() = 0;
  virtual int HasDiscIndexes() = 0;

 protected:
  ~TerravaSrch() = default;
};

namespace search {

// What the search window asks of the program: the main window that hears the search messages, and
// the active map view that shows a chosen place. The program installs one; without it nothing is
// shown.
class MapPresenter {
 public:
  virtual ~MapPresenter() = default;
  // The application's main window, or null.
  virtual QWidget* mainWindow() = 0;
  // Centres the active map view on `position` with its mark; false when there is no active view.
  virtual bool showPosition(const MapCoord& position) = 0;
};

// Installs the presenter (null: none) and returns the previous one; it must outlive its
// installation.
SEARCH_EXPORT MapPresenter* setMapPresenter(MapPresenter* presenter) noexcept;
SEARCH_EXPORT MapPresenter* mapPresenter() noexcept;

}  // namespace search
