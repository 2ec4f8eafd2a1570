#pragma once
// The search window: a child dialog of the selection palette's tab control with a combo that
// chooses one of two pages (by address, by facility) and a status line that shows what the
// visible page reports. It keeps a copy of the engine's list of search maps and hands the map
// to search to both pages.

#include <QLabel>
#include <QWidget>
#include <vector>

#include "platform/ui/messages.h"
#include "search/terrava_srch.h"
#include "window/search_window_state.h"

class QComboBox;

namespace search {

class AddressPage;
class FacilitySearchPage;

class SearchWindow final : public platform::ui::MessageTarget<QWidget> {
 public:
  // Controls and pages by resource id.
  static constexpr int kKindCombo = 4852;
  static constexpr int kStatusLine = 4679;
  static constexpr int kAddressPage = 4715;
  static constexpr int kFacilityPage = 4717;
  static constexpr int kMinWidth = 210;
  static constexpr int kMinHeight = 320;

  explicit SearchWindow(QWidget* parent);
  ~SearchWindow() override;

  void SetSearchMaps(const std::vector<SearchMapEntry>& maps);
  // Gives both pages the entry to search: the first with a handle, else the only one, else none.
  void SelectSearchMap(int count);
  const std::vector<SearchMapEntry>& searchMaps() const { return maps_; }
  // 258 while the status line shows that a search runs, else 0.
  int IsSearching() const;
  // The address page's and facility page's choices and the window's own values to the store.
  void SaveWindowState();
  // Cancels the searches the pages run and joins their threads.
  void StopSearches();
  // The engine gives the window up: its pages stop acting on the map. The window itself goes once
  // the loops its pages may run have ended.
  void retire();

  // Passed on to the address page.
  void SearchEnteredText(const std::string& text, unsigned value);
  void SearchKey(const std::string& text);
  void SearchCandidates(const std::vector<std::string>& texts, int count);
  void SearchAddressList(const std::vector<std::string>& list);
  void SearchTextRef(const std::string& text);
  void ShowLocations(const std::vector<TSLocation>& locations);
  void ShowNotFound(int flag);

  // 0 address page, 1 facility page.
  void ChoosePage(int choice);

  AddressPage* addressPage() const { return addressPage_; }
  FacilitySearchPage* facilityPage() const { return facilityPage_; }
  QComboBox* kindCombo() const { return combo_; }
  QString statusText() const { return status_->text(); }
  SearchWindowState& state() const { return *state_; }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;
  // What the pages need to show whole, with the combo above them and the status line below.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void layoutControls(int width);

  SearchWindowState* state_;
  std::vector<SearchMapEntry> maps_;
  QComboBox* combo_ = nullptr;
  QLabel* status_ = nullptr;
  AddressPage* addressPage_ = nullptr;
  FacilitySearchPage* facilityPage_ = nullptr;
  QSize initialSize_;
};

}  // namespace search
