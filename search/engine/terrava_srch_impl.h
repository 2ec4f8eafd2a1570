/*
 * Declares the one engine object that callers reach through the TerravaSrch interface, plus the
 * relays and accessors it offers beyond that interface. Startup has to come first, then OpenVolume
 * for the indexes, and CloseVolume before another disc can be read. The window is made only on
 * request and can vanish between calls, so methods that use it test the pointer or go through
 * checkRelay. The SearchNearby methods need no window at all.
 */
#pragma once
// The disc search engine behind TerravaSrch: the engine state, the list of search maps, the search
// window and the landmark layer. Its state byte and loaded flag live in the DiscIndexSet of the
// open disc.

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "engine/landmark_layer.h"
#include "search/terrava_srch.h"
#include "window/search_window.h"

// Declared outside the namespace because the class is global; a reference member needs no more
// than this.
class DiscIndexSet;

namespace search {

class SearchWindow;

class TerravaSrchImpl final : public TerravaSrch {
 public:
  // Only kStarted lets OpenVolume read indexes, and only kIndexesRead lets a direct relay through.
  // kNoCircumIndex records a read that failed on that one index, after which the set was reset.
  enum State : std::uint8_t { kStopped = 0, kStarted = 1, kIndexesRead = 2, kNoCircumIndex = 3 };

  TerravaSrchImpl();
  ~TerravaSrchImpl();
  static TerravaSrchImpl& instance();

  // The map handle comes first here, while AddSearchMap takes the info handle first. Both are
  // short, so swapped arguments would compile unnoticed.
  void OpenVolume(short mapHandle, short infoHandle) override;
  void CloseVolume(short mapHandle, short infoHandle) override;
  int Startup() override;
  void Shutdown() override;
  void ReservedA(std::uint32_t, std::uint32_t) override {}
  int CreateSearchWindow(QWidget* parent) override;
  int ShowSearchWindow(std::uint32_t unused) override;
  QWidget* GetSearchWindow() override;
  int HideSearchWindow() override;
  std::string GetSelectedAddress() override;
  int GetSelectedResultAddress(std::string& out) override;
  void SearchAddressText(const std::string& text, unsigned value) override;
  void ShowAddressCandidates(const std::vector<std::string>& texts, int count) override;
  // Gives null in every state, so callers must be ready for it.
  LandMark* GetLandMark() override;
  // The result points into the engine and holds until the next successful call.
  const SelectedFacility* GetSelectedFacility() override;
  void ShowAddressResultList(const std::vector<TSLocation>& locations) override;
  void ReservedB() override {}
  void DestroySearchWindow() override;
  // This and the next two search on the calling thread and append to the list. They throw 1003
  // without loaded indexes and 1018 while the window is searching.
  void SearchNearbyByText(const std::string& text, std::vector<MapCoord>& out) override;
  void SearchNearbyByPhone(const std::string& text, std::vector<MapCoord>& out) override;
  void SearchNearbyByAddress(const std::string& text, std::vector<MapCoord>& out) override;
  void GetTodoList(std::vector<std::string>& out) override;
  int SearchAddress(SearchDoneTarget* window, platform::Event* cancel, platform::Event* done,
                    const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet) override;
  int ListAddressCities(SearchDoneTarget* window, platform::Event* cancel, const std::string& key,
                        TerravaIndexItems& results, int& outFlag, int quiet) override;
  int ListAddressTowns(SearchDoneTarget* window, platform::Event* cancel, const std::string& key,
                       TerravaIndexItems& results, int& outFlag, int quiet) override;
  int ListAddressBlocks(SearchDoneTarget* window, platform::Event* cancel, const std::string& key,
                        TerravaIndexItems& results, int& outFlag, int quiet) override;
  void SearchTelephone(SearchDoneTarget* window, platform::Event* cancel, platform::Event* done,
                       const std::string& digits, TerravaIndexItems& results) override;
  void ListFacilityNames(std::vector<std::string>& out) override;
  void ListFacilityCategories(const std::string& name, std::vector<std::string>& out) override;
  void GetFacilityTodoList(const std::string& name, const std::string& category,
                           std::vector<std::string>& out) override;
  void SearchFacility(const std::string& name, const std::string& category, const std::string& prefecture,
                      TerravaIndexItems& out) override;
  int ReservedC(std::uint32_t, std::uint32_t) override { return 1; }
  int ReservedD(std::uint32_t) override { return 1; }
  int ReservedE(std::uint32_t) override { return 1; }
  int ReservedF(std::uint32_t) override { return 1; }
  int ReservedG() override { return 1; }
  int HasDiscSearchMap() override;
  int CanSearchDisc() override;
  int HasDiscIndexes() override;

  // Relays of the address page and its thread. Mode 2 posts the result to the main window.
  void RelayAddressText(const std::string& text, int mode);
  void RelayAddressList(const std::vector<std::string>& list, int mode);
  void RelayAddressTextRef(const std::string& text);
  // Mode 3 only reports failures: addresses that are found are not relayed.
  void RelayPostalLookup(const std::string& address, int mode);

  std::uint8_t state() const;
  const std::vector<SearchMapEntry>& searchMaps() const { return maps_; }
  // Null before the window is first made and again after it is destroyed.
  SearchWindow* window() const { return window_.data(); }
  LandmarkLayer& landmarkLayer() { return landmarks_; }

 private:
  void AddSearchMap(short infoHandle, short mapHandle, const std::string& title);
  void RemoveSearchMap(std::uint16_t mapHandle);
  void UpdateSearchMapFlags();
  void handListToWindow();
  // 1001, 1003 or 1005 unless the window can take a relayed search.
  void checkRelay() const;
  void setState(std::uint8_t state);
  void destroyWindow();

  DiscIndexSet& indexes_;
  // Turns null by itself when Qt deletes the window, for instance along with its parent.
  QPointer<SearchWindow> window_;
  // In the order of opening; handed to the window again after each addition or removal.
  std::vector<SearchMapEntry> maps_;
  LandmarkLayer landmarks_;
  // Storage behind the pointer that GetSelectedFacility returns.
  SelectedFacility selected_;
  // This and the list below must stay in place until the posted message that carries their address
  // has been handled.
  std::string relayedText_;
  std::vector<std::string> relayedList_;
};

}  // namespace search
