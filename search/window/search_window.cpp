/*
 * Builds the search window and passes requests, keys and layout on to its two pages. Both pages
 * exist from construction on; ChoosePage switches between them by showing and enabling one and
 * hiding and disabling the other. Status texts arrive as a message and end up in the one status
 * label, whose text also serves as the record of whether a search runs. The chosen search map goes
 * to both pages at once, so switching pages needs no new selection. Closing saves the state and
 * hides the window, while destruction stops the searches.
 */
#include "window/search_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <algorithm>

#include "platform/ui/dialog_template.h"
#include "window/address_page.h"
#include "window/facility_page.h"
#include "window/search_page_base.h"
#include "window/search_strings.h"

namespace search {

namespace {

constexpr int kComboTop = 2;
constexpr int kComboHeight = 22;
constexpr int kStatusHeight = 16;

}  // namespace

SearchWindow::SearchWindow(QWidget* parent)
    : MessageTarget<QWidget>(parent), state_(&SearchWindowState::instance()) {
  setObjectName("SearchWindow");
  setProperty(platform::ui::kCtrlIdProperty, 4716);
  // Creation: the remembered state, read again for every window.
  LoadSearchWindowState(*state_);

  combo_ = new QComboBox(this);
  combo_->setProperty(platform::ui::kCtrlIdProperty, kKindCombo);
  combo_->setGeometry(2, kComboTop, kMinWidth - 6, kComboHeight);
  status_ = new QLabel(this);
  status_->setProperty(platform::ui::kCtrlIdProperty, kStatusLine);
  status_->resize(kMinWidth - 4, kStatusHeight);

  // The dialog's set-up: both pages, the combo's two choices, the remembered size.
  addressPage_ = CreateAddressSearchPage(*this);
  addressPage_->setProperty(platform::ui::kCtrlIdProperty, kAddressPage);
  facilityPage_ = new FacilitySearchPage(*this);
  combo_->addItem(searchString(IDS_BY_ADDRESS));
  combo_->addItem(searchString(IDS_BY_FACILITY));
  combo_->setCurrentIndex(0);
  // Called directly because the combo's signal is connected only on the next line; setting the
  // index above therefore switches no page.
  ChoosePage(0);
  connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { ChoosePage(index); });
  // The smallest size a user may give the window applies to a window of its own; as a page of
  // the palette it takes the size the palette gives it.
  if (!parent) setMinimumSize(kMinWidth, kMinHeight);
  // The remembered size is raised to the minimum in each direction separately: a stored 150 x 400
  // opens as 210 x 400.
  initialSize_ = QSize(int(state_->width), int(state_->height));
  resize(initialSize_.expandedTo(QSize(kMinWidth, kMinHeight)));
  layoutControls(width());
}

// The searches are stopped here, before the base class destructor deletes the child widgets.
SearchWindow::~SearchWindow() { StopSearches(); }

void SearchWindow::StopSearches() {
  if (addressPage_) addressPage_->StopSearch();
  if (facilityPage_) facilityPage_->StopSearch();
}

void SearchWindow::retire() {
  if (addressPage_) addressPage_->retire();
  if (facilityPage_) facilityPage_->retire();
}

// Any choice other than 1 shows the address page, including the -1 that Qt reports when a combo
// has no current item.
void SearchWindow::ChoosePage(int choice) {
  SearchPageBase* shown = choice == 1 ? static_cast<SearchPageBase*>(facilityPage_) : addressPage_;
  SearchPageBase* hidden = choice == 1 ? static_cast<SearchPageBase*>(addressPage_) : facilityPage_;
  // The page that goes keeps the line's text as its own.
  if (hidden->isEnabled()) hidden->SetStatusText(status_->text());
  hidden->hide();
  // Being enabled marks the page on show, which the test above relies on. Choosing the same page
  // twice finds the other one already disabled, so its kept text is not overwritten with this
  // page's.
  hidden->setEnabled(false);
  shown->setEnabled(true);
  shown->show();
  if (choice == 1)
    facilityPage_->categoryCombo()->setFocus();
  else
    shown->setFocus();
  // Comes last: the line's old text must first be kept for the hidden page, and this page must be
  // enabled again.
  shown->SetStatusText(shown->statusText());
}

void SearchWindow::SetSearchMaps(const std::vector<SearchMapEntry>& maps) {
  maps_ = maps;
  SelectSearchMap(static_cast<int>(maps_.size()));
}

// Looks for a handle among the first `count` entries only. With handles 0xFFFF and 5, a count of 1
// sees just the first and selects none, while a count of 2 selects the second. A negative count
// selects none, even from a list of one.
void SearchWindow::SelectSearchMap(int count) {
  SearchMapEntry chosen;  // none: handle 0xFFFF, no title, kind -1
  if (count >= 0) {
    // Limits the range to the list, so a count larger than the list cannot move the iterator past
    // its end.
    const auto n = std::min<std::size_t>(std::size_t(count), maps_.size());
    auto it = std::find_if(maps_.begin(), maps_.begin() + n,
                           [](const SearchMapEntry& e) { return e.mapHandle != 0xFFFF; });
    if (it != maps_.begin() + n)
      chosen = *it;
    else if (maps_.size() == 1)
      chosen = maps_.front();
  }
  // An empty choice is passed on too, so that it replaces a map chosen earlier.
  addressPage_->SetSearchMap(chosen);
  facilityPage_->SetSearchMap(chosen);
}

// Compares the displayed text, so it reflects the page whose status is on the line and depends on
// that page using exactly statusSearching().
int SearchWindow::IsSearching() const { return status_->text() == statusSearching() ? 258 : 0; }

// The pages save first because the last call writes the shared record as it stands at that moment.
void SearchWindow::SaveWindowState() {
  addressPage_->SaveState();
  facilityPage_->SaveFacilityPageState();
  SaveSearchWindowState(*state_);
}

void SearchWindow::SearchEnteredText(const std::string& text, unsigned value) {
  addressPage_->SearchEnteredText(text, value);
}
void SearchWindow::SearchKey(const std::string& text) { addressPage_->SearchKey(text); }
void SearchWindow::SearchCandidates(const std::vector<std::string>& texts, int count) {
  addressPage_->SearchCandidates(texts, count);
}
void SearchWindow::SearchAddressList(const std::vector<std::string>& list) {
  addressPage_->SearchAddressList(list);
}
void SearchWindow::SearchTextRef(const std::string& text) { addressPage_->SearchTextRef(text); }
void SearchWindow::ShowLocations(const std::vector<TSLocation>& locations) {
  addressPage_->ShowLocations(locations);
}
void SearchWindow::ShowNotFound(int flag) { addressPage_->ShowNotFound(flag); }

platform::ui::LRESULT SearchWindow::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                                  platform::ui::LPARAM) {
  if (message == UM_SET_SEARCH_STATUS) {
    // The parameter carries a pointer to the sender's string, which must stay alive during the
    // call; the label keeps its own copy. A null pointer clears the line.
    const auto* text = reinterpret_cast<const QString*>(wParam);
    status_->setText(text ? *text : QString());
  }
  return 0;
}

void SearchWindow::layoutControls(int w) {
  combo_->setGeometry(2, combo_->y(), std::max(0, w - 6), combo_->height());
  const int statusTop = height() - 2 - status_->height();
  status_->setGeometry(2, statusTop, std::max(0, w - 4), status_->height());
  // QRect::bottom() is the last row inside the rectangle, hence the 1; the 2 is the gap. With the
  // combo at 2 and 22 high the pages start at 26. In a window 320 high with a status line of 16
  // they end at 302, which leaves them 276 rows.
  const int pageTop = combo_->geometry().bottom() + 1 + 2;
  const QRect pages(4, pageTop, std::max(0, w - 8), std::max(0, statusTop - pageTop));
  if (addressPage_) addressPage_->setGeometry(pages);
  if (facilityPage_) facilityPage_->setGeometry(pages);
}

// Adds back the margins that layoutControls takes off, so the two must change together. The larger
// of both pages counts in each direction, so the hint does not depend on which one is visible.
QSize SearchWindow::minimumSizeHint() const {
  const QSize page = addressPage_->minimumSizeHint().expandedTo(facilityPage_->minimumSizeHint());
  const int pageTop = combo_->geometry().bottom() + 1 + 2;
  return QSize(std::max(page.width() + 8, combo_->minimumSizeHint().width() + 6),
               pageTop + page.height() + 2 + status_->height() + 2);
}

void SearchWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutControls(width());
}

// Ignoring the event keeps Qt from closing the window, so the pages and their results survive
// until it is shown again.
void SearchWindow::closeEvent(QCloseEvent* event) {
  SaveWindowState();
  hide();
  event->ignore();
}

void SearchWindow::keyPressEvent(QKeyEvent* event) {
  if (forwardFunctionKey(findMainWindow(this), *event)) return;
  // Qt reports Shift+Tab as Key_Backtab. It moves the focus out to the parent; with Ctrl held, or
  // without a parent, the key takes the base class's path.
  if (event->key() == Qt::Key_Backtab && !(event->modifiers() & Qt::ControlModifier) && parentWidget()) {
    parentWidget()->setFocus(Qt::BacktabFocusReason);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Releases are offered to the main window first, as presses are, so both halves of a function key
// take the same route.
void SearchWindow::keyReleaseEvent(QKeyEvent* event) {
  if (forwardFunctionKey(findMainWindow(this), *event)) return;
  QWidget::keyReleaseEvent(event);
}

}  // namespace search
