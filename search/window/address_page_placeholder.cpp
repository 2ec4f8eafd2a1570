// Until the address page is built: an empty page that answers the window and the engine with
// nothing, so the window's combo has its two pages.

#include "window/address_page.h"
#include "window/search_window.h"

namespace search {

namespace {

class PlaceholderAddressPage final : public AddressPage {
 public:
  explicit PlaceholderAddressPage(QWidget* parent) : AddressPage(parent) {
    setObjectName("AddressSearchPage");
  }

  void SetSearchMap(const SearchMapEntry&) override {}
  void Reset() override {}
  void SaveState() override {}
  std::string GetChosenAddress() override { return {}; }
  bool GetSelectedCandidate(std::string&) override { return false; }
  void SearchEnteredText(const std::string&, unsigned) override {}
  void SearchKey(const std::string&) override {}
  void SearchCandidates(const std::vector<std::string>&, int) override {}
  void SearchAddressList(const std::vector<std::string>&) override {}
  void SearchTextRef(const std::string&) override {}
  void ShowLocations(const std::vector<TSLocation>&) override {}
  void ShowNotFound(int) override {}
  void StopSearch() override {}
};

}  // namespace

AddressPage* CreateAddressSearchPage(SearchWindow& window) { return new PlaceholderAddressPage(&window); }

}  // namespace search
