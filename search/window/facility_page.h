#pragma once
// The facility page of the search window: the user picks a facility category, a subcategory and a
// prefecture; the facilities found on the disc are listed (name, telephone number, address,
// comment), sorted by a column on a click in its header, and a chosen one is shown on the map.
//
// The search itself runs on a worker thread of the page over a copy of the tree it reads and a
// stream of the disc taken when it starts, so that it never reaches the disc's map handle. The
// thread fills a result list of its own and posts UM_SEARCH_DONE to the page; it touches no
// widget. Stopping (a new search, a map that closes, the page going) cancels it and joins it, or,
// when it does not end in a bounded time (a disc read that does not return), gives it up: its
// stream is closed, so it reads nothing more of the disc, and its end reaches no page. A run's
// message that arrives after a newer run started is dropped.

#include <QMenu>
#include <QString>
#include <memory>
#include <string>
#include <thread>

#include "search/terrava_srch.h"
#include "window/search_page_base.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class QLabel;

namespace search {

class SearchWindow;
struct FacilityRun;

// WM_USER + 1026: a page's search has ended (wParam 1 finished, 0 cancelled, 2 failed; lParam the
// run's number).
inline constexpr platform::ui::UINT UM_PAGE_SEARCH_DONE = platform::ui::WM_USER + 1026;

class FacilitySearchPage final : public SearchPageBase {
 public:
  static constexpr int kCategoryCombo = 4671;
  static constexpr int kSubcategoryCombo = 4673;
  static constexpr int kPrefectureCombo = 4657;
  static constexpr int kResultList = 4669;
  static constexpr int kShowOnMapCommand = 4706;

  explicit FacilitySearchPage(SearchWindow& window);
  ~FacilitySearchPage() override;

  // When the title differs from the current map's: take the entry and refresh.
  void SetSearchMap(const SearchMapEntry& map);
  const SearchMapEntry& searchMap() const { return map_; }
  // Empties the page and fills it again from the engine, for the current map.
  void RefreshFacilityPage();
  // The item of the selected row, or null.
  const TerravaIndexItem* GetSelectedResult() const;
  // The category and the column widths into the window state.
  void SaveFacilityPageState();
  // Centres the map on the selected row's facility and shows its category.
  void ShowOnMap();
  // Cancels a running search and joins its thread, or gives it up when it does not end in
  // discsearch::kStopWaitMs; its results are dropped.
  void StopSearch();
  bool searching() const { return thread_.joinable() && !finished_; }

  // Enables and sets the default of the menu's one item by the selected row.
  void UpdateResultMenu();

  QComboBox* categoryCombo() const { return category_; }
  QComboBox* subcategoryCombo() const { return subcategory_; }
  QComboBox* prefectureCombo() const { return prefecture_; }
  QTreeWidget* resultList() const { return list_; }
  QMenu* resultMenu() const { return menu_.get(); }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;
  // The smallest size that shows every control whole and a few rows in the list.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onCategoryChanged();
  void onSubcategoryChanged();
  void onPrefectureChanged();
  void startSearch(const std::string& name, const std::string& category, const std::string& prefecture);
  void onSearchDone(platform::ui::WPARAM outcome, platform::ui::LPARAM run);
  void fillList();
  void sortByColumn(int column);
  void openMenu(const QPoint& globalPos);
  void runDefaultItem();
  void emptyCombo(QComboBox* combo);
  std::string comboText(const QComboBox* combo) const;

  SearchWindow& window_;
  SearchMapEntry map_;
  bool mapValid_ = false;
  TerravaIndexItems items_;
  std::unique_ptr<QMenu> menu_;
  QAction* showAction_ = nullptr;
  QComboBox* category_ = nullptr;
  QComboBox* subcategory_ = nullptr;
  QComboBox* prefecture_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* labels_[4] = {};
  bool filling_ = false;

  std::thread thread_;
  std::shared_ptr<FacilityRun> run_;
  unsigned long runNumber_ = 0;
  bool finished_ = true;
};

}  // namespace search
