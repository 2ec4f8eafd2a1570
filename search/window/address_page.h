#pragma once
// What the search window and the engine ask of the address page. The page itself (its lists,
// typed line and search thread) is a SearchPageBase that implements this; CreateAddressSearchPage
// makes it as a child of the window.

#include <string>
#include <vector>

#include "search/search_results.h"
#include "search/terrava_srch.h"
#include "window/search_page_base.h"

namespace search {

class SearchWindow;

class AddressPage : public SearchPageBase {
 public:
  using SearchPageBase::SearchPageBase;

  // A new current search map (the entry the window chose); a search running on the old one is
  // cancelled and waited for first.
  virtual void SetSearchMap(const SearchMapEntry& map) = 0;
  // Empties the lists and fills the prefecture list again.
  virtual void Reset() = 0;
  // Writes the page's choices (typed-line mode, prefecture) into the window state record.
  virtual void SaveState() = 0;
  // Prefecture, city and town joined.
  virtual std::string GetChosenAddress() = 0;
  virtual bool GetSelectedCandidate(std::string& out) = 0;

  virtual void SearchEnteredText(const std::string& text, unsigned value) = 0;
  virtual void SearchKey(const std::string& text) = 0;
  virtual void SearchCandidates(const std::vector<std::string>& texts, int count) = 0;
  virtual void SearchAddressList(const std::vector<std::string>& list) = 0;
  virtual void SearchTextRef(const std::string& text) = 0;
  virtual void ShowLocations(const std::vector<TSLocation>& locations) = 0;
  virtual void ShowNotFound(int flag) = 0;

  // Cancels a running search and joins its thread; nothing of it reaches the page afterwards.
  // The window calls it before a map closes and before it is destroyed.
  virtual void StopSearch() = 0;
};

// Made by the window when its dialog is set up.
AddressPage* CreateAddressSearchPage(SearchWindow& window);

}  // namespace search
