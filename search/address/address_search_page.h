#pragma once
// The address page of the search window: an address is found by choosing a prefecture, a city and
// a town from three lists, or by typing one line (an address, a telephone number or a postal
// code); the candidates are listed and a chosen one is shown on the map.
//
// Two sources: the open disc's address index when the current search map is a disc map with
// search indexes (disc mode; the searches run on a worker thread that the page can abort), and
// the library's postal database otherwise (postal mode; lookups run at once on this thread).
// Texts of the engines are CP932 bytes; the controls show them as Unicode.

#include <QString>
#include <string>
#include <vector>

#include "address/address_search_thread.h"
#include "search/search_results.h"
#include "search/terrava_srch.h"
#include "window/address_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class VexaSrch;

namespace search {

class SearchWindow;
struct SearchWindowState;

class AddressSearchPage final : public AddressPage {
 public:
  // Controls by resource id.
  static constexpr int kChooseRadio = 4651;
  static constexpr int kTypeRadio = 4653;
  static constexpr int kPrefectureCombo = 4657;
  static constexpr int kCityCombo = 4659;
  static constexpr int kTownCombo = 4663;
  static constexpr int kEntry = 4667;
  static constexpr int kResultList = 4669;
  static constexpr int kSearchButton = 4681;
  // Commands of the result list's menu.
  static constexpr int kShowPosition = 4706;

  AddressSearchPage(QWidget* parent, SearchWindowState& state);
  // A running search is cancelled and joined; its notice never reaches the page.
  ~AddressSearchPage() override;

  // The postal database engine the page uses (null: the library's own). For tests.
  static void usePostalEngine(VexaSrch* engine) noexcept;

  void SetSearchMap(const SearchMapEntry& map) override;
  void Reset() override;
  void SaveState() override;
  std::string GetChosenAddress() override;
  bool GetSelectedCandidate(std::string& out) override;

  void SearchEnteredText(const std::string& text, unsigned value) override;
  void SearchKey(const std::string& text) override;
  void SearchCandidates(const std::vector<std::string>& texts, int count) override;
  void SearchAddressList(const std::vector<std::string>& list) override;
  void SearchTextRef(const std::string& text) override;
  void ShowLocations(const std::vector<TSLocation>& locations) override;
  void ShowNotFound(int flag) override;
  void StopSearch() override;

  // The busy state of the controls and the status text.
  void SetSearching(bool busy, const QString& status);

  bool discMode() const { return discMode_; }
  bool typedLineMode() const;
  // From the start of a disc search until the page has handled its end (or given it up).
  bool searchRunning() const { return searching_; }
  // Runs the typed-line search, or aborts the running search (the search button).
  void OnSearch();
  // Shows the entry on the map (command 4706, "位置確認", or one of the menu's others).
  void ShowOnMap(QTreeWidgetItem* entry, int command);

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;
  // The smallest size that shows every control whole and a few candidates in the list.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What a result entry carries: a disc candidate, a location handed over by the engine, or an
  // address text of the postal database.
  enum class EntryKind { Candidate, Location, PostalText };

  void makeControls();
  void OnModeChanged();
  void OnPrefectureChosen();
  void OnCityChosen();
  void OnTownChosen();
  void searchPostalAddress(const std::string& address);
  void lookUpPostalCode(const std::string& code);
  void showPostalTexts(const std::vector<std::string>& texts);
  void StartSearch(const std::string& key);
  void OnSearchDone(std::uintptr_t outcome);
  // A search failed: the error box on the page and the failure text; the lists stay usable.
  void showSearchError();
  void emptyResultList();
  void setChooseCombosEnabled(bool enabled);
  void selectEntryText();
  void showErrorBox(const QString& text);
  void addEntry(const QString& text, EntryKind kind, int index);
  void fitColumn(int minimum);
  QWidget* presentingMainWindow();
  VexaSrch& postal();

  SearchWindowState& state_;
  QRadioButton* chooseRadio_ = nullptr;
  QRadioButton* typeRadio_ = nullptr;
  QComboBox* prefectureCombo_ = nullptr;
  QComboBox* cityCombo_ = nullptr;
  QComboBox* townCombo_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  QTreeWidget* results_ = nullptr;
  std::vector<QLabel*> labels_;

  AddressSearchThread thread_;
  // Tells the notice of the running search from that of one the page gave up.
  std::intptr_t generation_ = 0;
  TerravaIndexItems candidates_;
  std::vector<TSLocation> locations_;
  std::vector<std::string> postalTexts_;
  std::string addressPrefix_;

  // The last city listing failed: choosing the mode again does not ask the broken index twice.
  bool citiesFailed_ = false;
  bool searching_ = false;
  bool discMode_ = true;
  bool mapChosen_ = false;
  // Whether the postal database has data (a missing or damaged one lists no prefecture).
  bool postalUsable_ = true;
  std::uint16_t mapHandle_ = 0xFFFF;
  std::string mapName_;
  std::int32_t mapKind_ = -1;
};

}  // namespace search
