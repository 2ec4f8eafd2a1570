/*
 * Runs the disc search engine as a small state machine: Startup leaves the stopped state,
 * OpenVolume reads the indexes, CloseVolume gives them up and Shutdown stops the engine. Opening
 * and closing also maintain the list of search maps, which goes to the search window whenever one
 * exists. Searches and lists are forwarded to the shared index set. The relays carry texts to the
 * window, either directly or through a message to the main window.
 */
#include "engine/terrava_srch_impl.h"

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <utility>

#include "disc/disc_index.h"
#include "disc/disc_searches.h"
#include "platform/text.h"
#include "platform/ui/messages.h"
#include "platform/ui/modal_loops.h"
#include "recognizer/ex_addr.h"
#include "search/search_results.h"
#include "search/vexa_srch.h"
#include "terrava/map_info.h"
#include "terrava/terrava_exception.h"
#include "window/address_page.h"
#include "window/facility_page.h"
#include "window/search_page_base.h"
#include "window/search_strings.h"
#include "window/search_window.h"

namespace search {

namespace {

// Read by the export's worker threads too (the main window of a run's notice).
std::atomic<MapPresenter*> gPresenter{nullptr};

// OpenVolume compares the name carried by a failed read with this one to choose kNoCircumIndex.
constexpr char kCircumIndex[] = "CircumSrch";

// The field is taken at its full size, so it needs no terminator, and the padding is cut from the
// end. "AB" followed by zeros and blanks gives "AB"; a field of blanks gives an empty title.
std::string trimmedTitle(const TerravaMapInfo& info) {
  std::string title(info.title, sizeof info.title);
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0' || title.back() == '\t' ||
                            title.back() == '\r' || title.back() == '\n'))
    title.pop_back();
  return title;
}

// The placeholder the postal database gives for "not listed below".
const std::string& notListedText() {
  static const std::string text = platform::utf8ToCp932("以下に掲載がない場合");
  return text;
}

// True for exactly one text that contains the placeholder anywhere. An empty list or two texts
// give false, and the size test keeps front() from being called on an empty list.
bool onlyPlaceholder(const std::vector<std::string>& texts) {
  return texts.size() == 1 && texts.front().find(notListedText()) != std::string::npos;
}

// Appends without clearing, so positions already in the caller's list stay.
void appendPositions(const TerravaIndexItems& items, std::vector<MapCoord>& out) {
  for (const auto& item : items) out.push_back(discPositionToMapCoord(item->longitude, item->latitude));
}

// Without a main window the message is dropped silently.
void postToMainWindow(QWidget* near, unsigned message, platform::ui::WPARAM wParam,
                      platform::ui::LPARAM lParam) {
  if (QWidget* main = findMainWindow(near)) platform::ui::postMessage(main, message, wParam, lParam);
}

}  // namespace

// Gives back the presenter that was set before, so that a caller can restore it.
MapPresenter* setMapPresenter(MapPresenter* presenter) noexcept { return gPresenter.exchange(presenter); }
MapPresenter* mapPresenter() noexcept { return gPresenter; }

TerravaSrchImpl::TerravaSrchImpl() : indexes_(DiscIndexSet::instance()) {}

// The engine is a static object and is destroyed at program exit, when the application object may
// already be gone.
TerravaSrchImpl::~TerravaSrchImpl() {
  // Windows can only go while the application object lives.
  if (QCoreApplication::instance()) destroyWindow();
}

TerravaSrchImpl& TerravaSrchImpl::instance() {
  static TerravaSrchImpl engine;
  return engine;
}

// Deletes at once, unlike DestroySearchWindow, so no method of the window or its pages may still
// be running further up the call stack.
void TerravaSrchImpl::destroyWindow() {
  delete window_.data();
  window_ = nullptr;
}

std::uint8_t TerravaSrchImpl::state() const { return indexes_.engineState; }
void TerravaSrchImpl::setState(std::uint8_t state) { indexes_.engineState = state; }

int TerravaSrchImpl::Startup() {
  // A repeated call must not throw the engine back from kIndexesRead to kStarted.
  if (state() == kStopped) setState(kStarted);
  return 1;
}

void TerravaSrchImpl::Shutdown() {
  if (state() == kStopped) return;
  destroyWindow();
  setState(kStopped);
}

// A negative map handle stands for a volume without a map: it is listed under a fixed title and no
// index is read. For a real map the engine must be in kStarted; in any other state the call
// returns without listing it.
void TerravaSrchImpl::OpenVolume(short mapHandle, short infoHandle) {
  const TerravaMapInfo* info = nullptr;
  if (mapHandle >= 0) info = terrava_getMapInfo(mapHandle);
  const std::string title =
      info ? trimmedTitle(*info) : platform::utf8ToCp932(searchString(IDS_KESTROVA).toStdString());
  if (mapHandle < 0) {
    AddSearchMap(infoHandle, mapHandle, title);
    return;
  }
  if (state() != kStarted) return;
  try {
    indexes_.ReadIndexes(infoHandle, mapHandle);
    // Must come before AddSearchMap, which derives the entry's kind from the state. In the other
    // order a readable disc would be listed with kind 4.
    setState(kIndexesRead);
    AddSearchMap(infoHandle, mapHandle, title);
    if (window_) {
      window_->addressPage()->Reset();
      window_->facilityPage()->RefreshFacilityPage();
    }
  } catch (const TerravaSrchException& e) {
    // A partly read set is dropped, yet the map is still listed so that the window can offer it.
    indexes_.Reset();
    AddSearchMap(infoHandle, mapHandle, title);
    // Set after the listing, and only when the failure names this index. From this state
    // OpenVolume reads no further map until CloseVolume has put kStarted back.
    if (e.where && std::string(e.where) == kCircumIndex) setState(kNoCircumIndex);
  } catch (const TerravaException& e) {
    indexes_.Reset();
    AddSearchMap(infoHandle, mapHandle, title);
    if (e.detail && *e.detail == kCircumIndex) setState(kNoCircumIndex);
  }
}

// The kind is fixed at this moment: with indexes read it is 0, or 1 when the info handle is
// negative; in any other state it is 4. A later change of state does not alter entries already
// listed.
void TerravaSrchImpl::AddSearchMap(short infoHandle, short mapHandle, const std::string& title) {
  SearchMapEntry entry;
  // Negative handles share the value 0xFFFF, under which CloseVolume looks them up again; handle 3
  // stays 3.
  entry.mapHandle = mapHandle < 0 ? 0xFFFF : std::uint16_t(mapHandle);
  entry.title = title;
  // A negative map handle (no disc) is listed as a map without disc indexes.
  entry.kind = state() == kIndexesRead ? (infoHandle < 0 ? 1 : 0) : 4;
  maps_.push_back(entry);
  UpdateSearchMapFlags();
  handListToWindow();
}

void TerravaSrchImpl::RemoveSearchMap(std::uint16_t mapHandle) {
  auto it = std::find_if(maps_.begin(), maps_.end(),
                         [&](const SearchMapEntry& e) { return e.mapHandle == mapHandle; });
  // One entry goes per call, the first that matches. An unknown handle leaves the list unchanged,
  // and the window is still given it again.
  if (it != maps_.end()) maps_.erase(it);
  UpdateSearchMapFlags();
  handListToWindow();
}

void TerravaSrchImpl::UpdateSearchMapFlags() {
  // Without a main window the flags keep their earlier values.
  if (!findMainWindow(nullptr)) return;
  for (SearchMapEntry& e : maps_) e.selectable = (e.kind == 0 || e.kind == 1 || e.kind == 4) ? 1 : 0;
  // A lone map is selectable whatever its kind, so the list offers at least one choice.
  if (maps_.size() == 1) maps_.front().selectable = 1;
}

void TerravaSrchImpl::handListToWindow() {
  if (window_) window_->SetSearchMaps(maps_);
}

void TerravaSrchImpl::CloseVolume(short mapHandle, short) {
  if (window_) {
    // Nothing of a search on this map may outlive its indexes.
    window_->StopSearches();
    // Saved while the pages still show the map's choices: the new list below refills them.
    window_->SaveWindowState();
  }
  // The volume without a map has no indexes of its own, so those of an open disc and the engine
  // state are left alone.
  if (mapHandle == -1) {
    RemoveSearchMap(0xFFFF);
    return;
  }
  RemoveSearchMap(mapHandle < 0 ? 0xFFFF : std::uint16_t(mapHandle));
  if (window_) {
    // Refilled here, before the state changes below.
    window_->addressPage()->Reset();
    window_->facilityPage()->RefreshFacilityPage();
  }
  if (state() == kIndexesRead) {
    indexes_.Reset();
    setState(kStarted);
  } else if (state() == kNoCircumIndex) {
    // OpenVolume already reset the indexes when it chose this state, so only the state goes back.
    setState(kStarted);
  }
}

int TerravaSrchImpl::CreateSearchWindow(QWidget* parent) {
  if (state() == kStopped) return 0;
  // The parent counts only when the window is made; an existing window is shown again under its
  // old one.
  if (!window_) window_ = new SearchWindow(parent);
  window_->show();
  // The flags are brought up to date first because the next call hands them over with the list.
  UpdateSearchMapFlags();
  window_->SetSearchMaps(maps_);
  return 1;
}

// Differs from CreateSearchWindow in having no parent and no test for the stopped state.
int TerravaSrchImpl::ShowSearchWindow(std::uint32_t) {
  if (!window_) window_ = new SearchWindow(nullptr);
  window_->show();
  UpdateSearchMapFlags();
  window_->SetSearchMaps(maps_);
  return 1;
}

QWidget* TerravaSrchImpl::GetSearchWindow() { return window_.data(); }

int TerravaSrchImpl::HideSearchWindow() {
  if (state() == kStopped) return 1;
  if (window_) window_->hide();
  // Posted with -1 even when there was no window to hide.
  postToMainWindow(window_.data(), UM_SEARCH_LOCATION, platform::ui::WPARAM(-1), 0);
  return 1;
}

void TerravaSrchImpl::DestroySearchWindow() {
  if (!window_) return;
  window_->StopSearches();
  window_->SaveWindowState();
  // The member is emptied before the window retires, so engine calls made from then on find no
  // window.
  SearchWindow* window = std::exchange(window_, nullptr);
  // The window goes with its map's palette, maybe from inside a message box or a menu of one of
  // its pages (the map disc taken out meanwhile): that page goes on once the loop returns, so the
  // window is given up now and freed once every loop has ended.
  window->retire();
  platform::ui::withdrawAndDeleteWhenLoopsEnd(window);
}

std::string TerravaSrchImpl::GetSelectedAddress() {
  if (state() == kStopped || !window_) return {};
  return window_->addressPage()->GetChosenAddress();
}

// Gives 1 only when the page has a selected candidate and its text is not empty.
int TerravaSrchImpl::GetSelectedResultAddress(std::string& out) {
  if (state() == kStopped || !window_) return 0;
  return window_->addressPage()->GetSelectedCandidate(out) && !out.empty() ? 1 : 0;
}

void TerravaSrchImpl::SearchAddressText(const std::string& text, unsigned value) {
  ShowSearchWindow(1);
  if (window_) window_->SearchEnteredText(text, value);
}

void TerravaSrchImpl::ShowAddressCandidates(const std::vector<std::string>& texts, int count) {
  // Throws when the engine is not ready or has no window, so window_ can be used untested below.
  checkRelay();
  window_->SearchCandidates(texts, count);
}

LandMark* TerravaSrchImpl::GetLandMark() { return nullptr; }

// The chosen item is copied into a member whose address is returned. The next successful call
// overwrites it, so a caller that needs two facilities must copy the first. Null means stopped, no
// window or nothing selected.
const SelectedFacility* TerravaSrchImpl::GetSelectedFacility() {
  if (state() == kStopped || !window_) return nullptr;
  const TerravaIndexItem* item = window_->facilityPage()->GetSelectedResult();
  if (!item) return nullptr;
  selected_.number = item->number;
  selected_.longitude = item->longitude;
  selected_.latitude = item->latitude;
  selected_.name = item->name;
  selected_.telephone = item->telephone;
  selected_.address = item->address;
  selected_.comment = item->comment;
  selected_.kind = item->kind;
  return &selected_;
}

void TerravaSrchImpl::ShowAddressResultList(const std::vector<TSLocation>& locations) {
  if (window_) window_->ShowLocations(locations);
}

void TerravaSrchImpl::SearchNearbyByText(const std::string& text, std::vector<MapCoord>& out) {
  if (!indexes_.loaded) throw TerravaSrchException(1003, nullptr);
  // The window's search and this one would work on the same index set, so the call is refused with
  // 1018.
  if (window_ && window_->IsSearching()) throw TerravaSrchException(1018, nullptr);
  ExAddrData address;
  address.TryToRecognizeAsAddress(text, 1);
  // A text not recognised as an address leaves the caller's list as it was.
  if (address.text.empty()) return;
  TerravaIndexItems items;
  int flag = 0;
  SearchAddress(nullptr, nullptr, nullptr, address.text, items, flag, 0);
  appendPositions(items, out);
}

void TerravaSrchImpl::SearchNearbyByPhone(const std::string& text, std::vector<MapCoord>& out) {
  if (!indexes_.loaded) throw TerravaSrchException(1003, nullptr);
  if (window_ && window_->IsSearching()) throw TerravaSrchException(1018, nullptr);
  std::string digits;
  // Keeps ASCII digits only: "03-1234" becomes "031234". A text without digits still goes on, as
  // an empty key.
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
               [](char c) { return c >= '0' && c <= '9'; });
  TerravaIndexItems items;
  SearchTelephone(nullptr, nullptr, nullptr, digits, items);
  appendPositions(items, out);
}

void TerravaSrchImpl::SearchNearbyByAddress(const std::string& text, std::vector<MapCoord>& out) {
  if (!indexes_.loaded) throw TerravaSrchException(1003, nullptr);
  if (window_ && window_->IsSearching()) throw TerravaSrchException(1018, nullptr);
  std::vector<std::string> texts;
  if (!VexaSrch::GetSoleInstance().FindAddress(text, texts) || texts.empty()) return;
  // The placeholder is no address and must not be used as a search key.
  if (onlyPlaceholder(texts)) return;
  TerravaIndexItems items;
  int flag = 0;
  // Of several addresses found, only the first is searched.
  SearchAddress(nullptr, nullptr, nullptr, texts.front(), items, flag, 0);
  appendPositions(items, out);
}

void TerravaSrchImpl::GetTodoList(std::vector<std::string>& out) { indexes_.addressTree.GetTodoList(out); }

int TerravaSrchImpl::SearchAddress(SearchDoneTarget* window, platform::Event* cancel, platform::Event* done,
                                   const std::string& key, TerravaIndexItems& results, int& outFlag,
                                   int quiet) {
  // The leading :: picks the free function; without it the name would resolve to this member. The
  // same holds for the three list methods below.
  return ::SearchAddress(indexes_, window, cancel, done, key, results, outFlag, quiet);
}
int TerravaSrchImpl::ListAddressCities(SearchDoneTarget* window, platform::Event* cancel,
                                       const std::string& key, TerravaIndexItems& results, int& outFlag,
                                       int quiet) {
  return ::ListAddressCities(indexes_, window, cancel, key, results, outFlag, quiet);
}
int TerravaSrchImpl::ListAddressTowns(SearchDoneTarget* window, platform::Event* cancel,
                                      const std::string& key, TerravaIndexItems& results, int& outFlag,
                                      int quiet) {
  return ::ListAddressTowns(indexes_, window, cancel, key, results, outFlag, quiet);
}
int TerravaSrchImpl::ListAddressBlocks(SearchDoneTarget* window, platform::Event* cancel,
                                       const std::string& key, TerravaIndexItems& results, int& outFlag,
                                       int quiet) {
  return ::ListAddressBlocks(indexes_, window, cancel, key, results, outFlag, quiet);
}
void TerravaSrchImpl::SearchTelephone(SearchDoneTarget* window, platform::Event* cancel,
                                      platform::Event* done, const std::string& digits,
                                      TerravaIndexItems& results) {
  SearchTelephoneIndex(indexes_, window, cancel, done, digits, results);
}
void TerravaSrchImpl::ListFacilityNames(std::vector<std::string>& out) { indexes_.ListFacilityNames(out); }
void TerravaSrchImpl::ListFacilityCategories(const std::string& name, std::vector<std::string>& out) {
  indexes_.ListFacilityCategories(name, out);
}
void TerravaSrchImpl::GetFacilityTodoList(const std::string& name, const std::string& category,
                                          std::vector<std::string>& out) {
  indexes_.GetFacilityTodoList(name, category, out);
}
void TerravaSrchImpl::SearchFacility(const std::string& name, const std::string& category,
                                     const std::string& prefecture, TerravaIndexItems& out) {
  indexes_.SearchFacility(name, category, prefecture, out);
}

int TerravaSrchImpl::HasDiscSearchMap() {
  return std::any_of(maps_.begin(), maps_.end(), [](const SearchMapEntry& e) { return e.kind == 0; }) ? 1 : 0;
}
// The two tests can differ: a disc read with a negative info handle is listed with kind 1, so
// HasDiscIndexes gives 1 while this gives 0.
int TerravaSrchImpl::CanSearchDisc() { return HasDiscSearchMap() && state() == kIndexesRead ? 1 : 0; }
int TerravaSrchImpl::HasDiscIndexes() { return state() == kIndexesRead ? 1 : 0; }

// The widest cause is tested first: a stopped engine gives 1001, even though it has no indexes or
// window either. Both kStarted and kNoCircumIndex give 1003.
void TerravaSrchImpl::checkRelay() const {
  if (state() == kStopped) throw TerravaSrchException(1001, "");
  if (state() != kIndexesRead) throw TerravaSrchException(1003, "");
  if (!window_) throw TerravaSrchException(1005, "");
}

void TerravaSrchImpl::RelayAddressText(const std::string& text, int mode) {
  if (mode == 2) {
    // The message carries only an address and is handled after this call has returned, when the
    // caller's string may be gone. The member keeps the text alive until then. There is one slot,
    // so a newer text replaces the earlier one.
    relayedText_ = text;
    postToMainWindow(window_.data(), UM_SEARCH_ADDRESS_TEXT, reinterpret_cast<platform::ui::WPARAM>(this),
                     reinterpret_cast<platform::ui::LPARAM>(&relayedText_));
    return;
  }
  checkRelay();
  window_->SearchKey(text);
}

void TerravaSrchImpl::RelayAddressList(const std::vector<std::string>& list, int mode) {
  if (mode == 2) {
    // Kept in a member for the same reason as the single text.
    relayedList_ = list;
    postToMainWindow(window_.data(), UM_SEARCH_ADDRESS_LIST, reinterpret_cast<platform::ui::WPARAM>(this),
                     reinterpret_cast<platform::ui::LPARAM>(&relayedList_));
    return;
  }
  checkRelay();
  window_->SearchAddressList(list);
}

void TerravaSrchImpl::RelayAddressTextRef(const std::string& text) {
  checkRelay();
  window_->SearchTextRef(text);
}

// Sorts the postal lookup into four outcomes. The lone placeholder shows the not-found notice with
// 1, and is tested first so that mode 3 reports it too. Mode 3 otherwise stays silent on success,
// other modes relay the addresses found, and a miss shows the notice with 0.
void TerravaSrchImpl::RelayPostalLookup(const std::string& address, int mode) {
  std::vector<std::string> list;
  const bool found = VexaSrch::GetSoleInstance().FindAddress(address, list);
  if (found && onlyPlaceholder(list)) {
    if (window_) window_->ShowNotFound(1);
    return;
  }
  if (found && mode == 3) return;
  if (found && !list.empty()) {
    RelayAddressList(list, mode);
    return;
  }
  if (window_) window_->ShowNotFound(0);
}

}  // namespace search

// Callers that know only the interface get the engine here; the first call builds it.
TerravaSrch& TerravaSrch::GetSoleInstance() { return search::TerravaSrchImpl::instance(); }
