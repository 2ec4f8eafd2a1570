#pragma once
// The searches that walk the disc's index trees: address (free text, or step by step through the
// address combos), facility (one tree) and telephone. Each takes its own byte stream of the tree's
// map handle and appends TerravaIndexItem results that the caller owns. Long searches may run on a
// worker thread: they test a cancel event at each step and report their end to a SearchDoneTarget
// (the page's window) with UM_SEARCH_DONE, never touching a widget themselves.

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_index.h"
#include "platform/event.h"

// WM_USER + 1026, the number the page's window knows it by.
inline constexpr unsigned UM_SEARCH_DONE = 0x0400 + 1026;

// Where a search posts UM_SEARCH_DONE (wParam 1 finished, 0 cancelled; lParam 0). The page posts
// it on to its window through the platform's message queue.
class SearchDoneTarget {
 public:
  virtual ~SearchDoneTarget() = default;
  virtual void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

int SearchAddress(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel, platform::Event* done,
                  const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet);
int ListAddressCities(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                      const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet);
// The same listing for the card export, which leaves the walk state alone and reads the prefecture
// into `cities`, the caller's own node: the export page lists cities on the user-interface thread
// while an extraction on the export thread walks the cities it read, and the two share no tree.
int ListAddressCitiesForExport(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                               const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet,
                               TerravaTreeNode& cities);
int ListAddressTowns(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                     const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet);
int ListAddressBlocks(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                      const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet);
// With `cancel`, the search stops between records once it is signalled (the results so far stay).
// With `streams` (taken where the disc is open), it reads through a stream of those and never
// reaches the tree's map handle.
void SearchFacilityTree(TerravaTree& tree, const std::string& prefectureKey, TerravaIndexItems& results,
                        platform::Event* cancel = nullptr,
                        const discsearch::SearchStreams* streams = nullptr);
void SearchTelephoneIndex(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                          platform::Event* done, const std::string& digits, TerravaIndexItems& results);

// Text operations of the free-text address search (CP932 bytes).
std::string AddressStem(const std::string& text);
bool MatchHouseNumber(const std::string& a, const std::string& b);
std::vector<std::string> MakeNumberSpellings(const std::string& key);
