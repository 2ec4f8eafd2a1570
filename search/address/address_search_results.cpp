// The address page's searches: the typed line, the disc search on the worker thread and its end,
// the postal database's answers, the result list and showing a result on the map.

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "address/address_page_texts.h"
#include "address/address_search_page.h"
#include "disc/disc_searches.h"
#include "platform/ui/message_box.h"
#include "recognizer/ex_addr.h"
#include "search/vexa_srch.h"
#include "window/search_strings.h"

namespace search {

namespace {

using namespace address_texts;

constexpr int kEntryKindRole = Qt::UserRole;
constexpr int kEntryIndexRole = Qt::UserRole + 1;

// The address handed to the main window with UM_SEARCH_ADDRESS_TEXT: one text of the library, so
// that the pointer in a queued message stays good after the page is gone.
std::string& postedAddress() {
  static std::string text;
  return text;
}

bool containsNotListed(const std::string& text) { return fromCp932(text).contains(notListedTown()); }

}  // namespace

platform::ui::LRESULT AddressSearchPage::handleMessage(platform::ui::UINT message,
                                                       platform::ui::WPARAM wParam,
                                                       platform::ui::LPARAM lParam) {
  if (message != UM_SEARCH_DONE) return 0;
  // The notice of a search the page gave up (the map changed, the page stopped it) is dropped.
  if (lParam != generation_) return 0;
  thread_.Join();
  TerravaIndexItems results = thread_.TakeResults();
  if (wParam == AddressSearchThread::kFinished) candidates_ = std::move(results);
  OnSearchDone(wParam);
  return 0;
}

void AddressSearchPage::emptyResultList() {
  results_->clear();
  locations_.clear();
  postalTexts_.clear();
  if (!discMode_)
    if (QWidget* main = presentingMainWindow())
      platform::ui::postMessage(main, UM_SEARCH_LOCATION, static_cast<platform::ui::WPARAM>(-1), 0);
}

QWidget* AddressSearchPage::presentingMainWindow() { return mainWindow(); }

void AddressSearchPage::selectEntryText() {
  entry_->setFocus();
  entry_->selectAll();
}

void AddressSearchPage::showErrorBox(const QString& text) {
  platform::ui::messageBox(this, text, searchString(IDS_SEARCH_ERROR), platform::ui::MB_ICONEXCLAMATION);
}

void AddressSearchPage::showSearchError() {
  candidates_.clear();
  SetSearching(false, statusFailed());
  showErrorBox(statusFailed());
}

void AddressSearchPage::addEntry(const QString& text, EntryKind kind, int index) {
  auto* item = new QTreeWidgetItem(results_, QStringList{text});
  item->setData(0, kEntryKindRole, static_cast<int>(kind));
  item->setData(0, kEntryIndexRole, index);
}

void AddressSearchPage::fitColumn(int minimum) {
  const QFontMetrics metrics(results_->font());
  int widest = minimum;
  for (int i = 0; i < results_->topLevelItemCount(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(results_->topLevelItem(i)->text(0)));
  results_->setColumnWidth(0, widest + 10);
}

// --- The typed line ------------------------------------------------------------------------------

void AddressSearchPage::OnSearch() {
  // While a disc search runs the button reads "中止": pressing it asks the search to stop.
  if (searching_) {
    thread_.Abort();
    return;
  }
  emptyResultList();
  candidates_.clear();
  SetStatusText(QString());
  const std::string text = toCp932(entry_->text());
  ExAddr recognised(text);
  recognised.DoExtract(discMode_ ? 1 : 0);
  const ExAddrData item = recognised.GetSize() > 0 ? recognised.GetAt(0) : ExAddrData();
  if (!discMode_) SetSearching(true, statusSearching());
  switch (item.kind) {
    case ExAddrData::kPostalCode:
      SetSearching(true, statusSearching());
      lookUpPostalCode(item.text);
      break;
    case ExAddrData::kTelephone:
      if (discMode_) {
        SearchTextRef(item.text);
      } else if (item.text.size() > 7) {
        // The postal database knows no telephone numbers; a short one may be a postal code.
        showErrorBox(searchString(IDS_NO_TELEPHONE_SEARCH));
        SetSearching(false, QString());
        selectEntryText();
      } else {
        lookUpPostalCode(item.text);
      }
      break;
    case ExAddrData::kAddress:
      if (item.text.empty()) {
        OnSearchDone(AddressSearchThread::kFinished);
      } else if (discMode_) {
        SearchKey(item.text);
      } else {
        SetSearching(true, statusSearching());
        searchPostalAddress(item.text);
      }
      break;
    default:
      showErrorBox(searchString(IDS_NOT_RECOGNISED));
      selectEntryText();
      if (!discMode_) SetSearching(false, QString());
      return;
  }
  if (results_->topLevelItemCount() == 0 && typedLineMode() && entry_->isEnabled()) selectEntryText();
}

void AddressSearchPage::lookUpPostalCode(const std::string& code) {
  std::vector<std::string> texts;
  const bool found = postal().FindAddress(code, texts);
  if (found && texts.size() == 1 && containsNotListed(texts.front())) {
    ShowNotFound(1);
  } else if (found && !texts.empty()) {
    if (discMode_) {
      SearchAddressList(texts);
    } else {
      showPostalTexts(texts);
    }
  } else {
    ShowNotFound(0);
  }
}

void AddressSearchPage::searchPostalAddress(const std::string& address) {
  SetSearching(true, statusSearching());
  // The main window may place the address; the page lists it either way, so that the search ends.
  postedAddress() = address;
  if (QWidget* main = presentingMainWindow())
    platform::ui::postMessage(main, UM_SEARCH_ADDRESS_TEXT, 0,
                              reinterpret_cast<platform::ui::LPARAM>(&postedAddress()));
  showPostalTexts({address});
}

void AddressSearchPage::showPostalTexts(const std::vector<std::string>& texts) {
  emptyResultList();
  postalTexts_ = texts;
  for (std::size_t i = 0; i < postalTexts_.size(); ++i)
    addEntry(fromCp932(postalTexts_[i]), EntryKind::PostalText, static_cast<int>(i));
  fitColumn(80);
  if (QTreeWidgetItem* first = results_->topLevelItem(0)) results_->setCurrentItem(first);
  SetSearching(false, texts.empty() ? statusNothingFound() : statusFound(static_cast<int>(texts.size())));
}

// --- Disc searches on the worker thread ----------------------------------------------------------

void AddressSearchPage::SearchKey(const std::string& text) {
  typeRadio_->setChecked(true);
  StartSearch(text);
}

void AddressSearchPage::SearchTextRef(const std::string& text) { SearchKey(text); }

void AddressSearchPage::SearchCandidates(const std::vector<std::string>& texts, int count) {
  const std::size_t n = std::min(texts.size(), static_cast<std::size_t>(std::max(count, 0)));
  SearchAddressList(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n)));
}

void AddressSearchPage::SearchAddressList(const std::vector<std::string>& list) {
  typeRadio_->setChecked(true);
  std::string key;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ExAddrData address;
    address.TryToRecognizeAsAddress(list[i], discMode_ ? 1 : 0);
    if (i > 0) key += "/";
    key += address.text;
  }
  StartSearch(key);
}

void AddressSearchPage::SearchEnteredText(const std::string& text, unsigned) {
  typeRadio_->setChecked(true);
  Reset();
  if (!discMode_ && !postalUsable_) {
    showErrorBox(searchString(IDS_NO_SEARCH_MAP));
    return;
  }
  if (!searchButton_->isEnabled()) return;
  entry_->setText(fromCp932(text));
  OnSearch();
}

void AddressSearchPage::StartSearch(const std::string& key) {
  if (searching_) {
    thread_.Abort();
    return;
  }
  candidates_.clear();
  if (key.empty()) {
    // Nothing to look for: a finished search without results, so that no busy state is left.
    OnSearchDone(AddressSearchThread::kFinished);
    return;
  }
  emptyResultList();
  addressPrefix_.clear();
  SetSearching(true, statusSearching());
  searching_ = true;
  thread_.Start(key, this, ++generation_);
}

void AddressSearchPage::StopSearch() {
  // Also a search already asked to stop: its thread may still be reading. One that does not end
  // in a bounded time is given up; it searches indexes of its own and reports to nobody.
  if (!searching_) return;
  searching_ = false;
  thread_.Stop();
  ++generation_;  // its notice, already queued or not, is not for the page any more
  thread_.TakeResults();
  thread_.MarkIdle();
  candidates_.clear();
  SetSearching(false, statusAborted());
}

void AddressSearchPage::OnSearchDone(std::uintptr_t outcome) {
  searching_ = false;
  QString status;
  bool listed = false;
  if (outcome == AddressSearchThread::kFinished) {
    results_->clear();
    locations_.clear();
    postalTexts_.clear();
    results_->setColumnWidth(0, 80);
    const std::string* previousName = nullptr;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      const TerravaIndexItem& item = *candidates_[i];
      if (!item.name.empty() && previousName && *previousName == item.name) continue;
      previousName = &item.name;
      addEntry(fromCp932(item.name.empty() ? item.telephone : item.name), EntryKind::Candidate,
               static_cast<int>(i));
    }
    const int count = results_->topLevelItemCount();
    listed = count > 0;
    if (listed) {
      QTreeWidgetItem* first = results_->topLevelItem(0);
      results_->setCurrentItem(first);
      results_->scrollToItem(first);
      status = statusFound(count);
    } else {
      status = statusNothingFound();
    }
  } else if (outcome == AddressSearchThread::kAborted) {
    candidates_.clear();
    status = statusAborted();
  } else if (outcome == AddressSearchThread::kFailed) {
    candidates_.clear();
    status = statusFailed();
  }
  fitColumn(0);
  SetSearching(false, status);
  if (typedLineMode()) {
    entry_->setEnabled(true);
    if (!listed) selectEntryText();
  } else {
    entry_->setEnabled(false);
  }
  thread_.MarkIdle();
  searchButton_->setFocus();
  // The box comes last, on this thread: the worker that failed touches no widget.
  if (outcome == AddressSearchThread::kFailed) showErrorBox(statusFailed());
  // A single candidate is shown at once.
  if (listed && results_->topLevelItemCount() == 1) ShowOnMap(results_->topLevelItem(0), kShowPosition);
}

// --- Results handed over by the engine -----------------------------------------------------------

void AddressSearchPage::ShowLocations(const std::vector<TSLocation>& locations) {
  emptyResultList();
  if (locations.empty()) {
    SetSearching(false, statusNothingFound());
    thread_.MarkIdle();
    return;
  }
  locations_ = locations;
  for (std::size_t i = 0; i < locations_.size(); ++i)
    addEntry(fromCp932(locations_[i].name), EntryKind::Location, static_cast<int>(i));
  fitColumn(0);
  results_->setCurrentItem(results_->topLevelItem(0));
  if (!discMode_ && locations_.size() == 1)
    if (QWidget* main = presentingMainWindow())
      platform::ui::postMessage(main, UM_SEARCH_LOCATION,
                                static_cast<platform::ui::WPARAM>(locations_[0].value), 0);
  SetSearching(false, statusFound(static_cast<int>(locations_.size())));
  thread_.MarkIdle();
  searchButton_->setFocus();
}

void AddressSearchPage::ShowNotFound(int flag) {
  SetSearching(false, statusFailed());
  selectEntryText();
  showErrorBox(searchString(flag ? IDS_POSTAL_AREA_UNKNOWN : IDS_POSTAL_NOT_FOUND));
}

bool AddressSearchPage::GetSelectedCandidate(std::string& out) {
  QTreeWidgetItem* item = results_->currentItem();
  if (!item || !item->isSelected()) return false;
  const auto kind = static_cast<EntryKind>(item->data(0, kEntryKindRole).toInt());
  const auto index = static_cast<std::size_t>(item->data(0, kEntryIndexRole).toInt());
  if (kind == EntryKind::Candidate && index < candidates_.size()) {
    const TerravaIndexItem& candidate = *candidates_[index];
    out = candidate.name.empty() ? candidate.telephone : addressPrefix_ + candidate.name;
  } else {
    out = toCp932(item->text(0));
  }
  return true;
}

void AddressSearchPage::ShowOnMap(QTreeWidgetItem* entry, int command) {
  if (!entry) return;
  const auto kind = static_cast<EntryKind>(entry->data(0, kEntryKindRole).toInt());
  const auto index = static_cast<std::size_t>(entry->data(0, kEntryIndexRole).toInt());
  MapCoord position{};
  if (kind == EntryKind::Candidate) {
    if (index >= candidates_.size()) return;
    position = discPositionToMapCoord(candidates_[index]->longitude, candidates_[index]->latitude);
  } else if (kind == EntryKind::Location) {
    if (index >= locations_.size()) return;
    const TSLocation& location = locations_[index];
    if (!discMode_ && command == kShowPosition) {
      if (QWidget* main = presentingMainWindow())
        platform::ui::postMessage(main, UM_SEARCH_LOCATION, static_cast<platform::ui::WPARAM>(location.value),
                                  0);
      return;
    }
    position = MapCoord{location.x, location.y};
  } else {
    // An address text of the postal database carries no position: the main window may place it.
    if (index >= postalTexts_.size()) return;
    postedAddress() = postalTexts_[index];
    if (QWidget* main = presentingMainWindow())
      platform::ui::postMessage(main, UM_SEARCH_ADDRESS_TEXT, 0,
                                reinterpret_cast<platform::ui::LPARAM>(&postedAddress()));
    return;
  }
  if (mapKind_ != 0 && mapKind_ != 2 && mapKind_ != 3) return;
  if (MapPresenter* presenter = mapPresenter()) presenter->showPosition(position);
}

}  // namespace search
