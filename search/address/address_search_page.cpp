// The address page's controls, its two modes and the three lists.

#include "address/address_search_page.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include "address/address_page_texts.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/modal_loops.h"
#include "search/vexa_srch.h"
#include "terrava/terrava_exception.h"
#include "window/search_strings.h"
#include "window/search_window.h"
#include "window/search_window_state.h"

namespace search {

namespace {

using namespace address_texts;

// Shared by all pages and not owned: whoever sets it must keep the engine alive until it is
// replaced. Null means the sole instance.
VexaSrch* postalEngineOverride = nullptr;

constexpr int kMargin = 4;
constexpr int kRowHeight = 22;

// Stores the control's number as a property on the widget and hands the widget back, so it can
// wrap the new expression directly.
template <class W>
W* tagged(W* widget, int id) {
  widget->setProperty(platform::ui::kCtrlIdProperty, id);
  return widget;
}

// Rows with blank text do not count, so a combo filled only with blanks is taken as empty. Reset
// judges the postal database by this.
bool hasNamedEntry(const QComboBox& combo) {
  for (int i = 0; i < combo.count(); ++i)
    if (!combo.itemText(i).isEmpty()) return true;
  return false;
}

}  // namespace

// Passing null goes back to the sole instance. The change takes effect at the next call of
// postal(), but lists already filled stay as they are.
void AddressSearchPage::usePostalEngine(VexaSrch* engine) noexcept { postalEngineOverride = engine; }

VexaSrch& AddressSearchPage::postal() {
  return postalEngineOverride ? *postalEngineOverride : VexaSrch::GetSoleInstance();
}

// The page keeps a reference to the window's state and reads the saved mode from it while the
// controls are made. The lists stay empty until SetSearchMap names a map.
AddressSearchPage::AddressSearchPage(QWidget* parent, SearchWindowState& state)
    : AddressPage(parent), state_(state) {
  setObjectName("AddressSearchPage");
  setProperty(platform::ui::kCtrlIdProperty, SearchWindow::kAddressPage);
  makeControls();
  watchControls();
}

AddressSearchPage::~AddressSearchPage() {
  // A running search is stopped (or given up); a notice it already queued goes with the page.
  thread_.Stop();
}

// Creates the controls, connects them and gives them their first places. The three combo labels
// must enter labels_ first and the result label last, because the placing code below finds them by
// index and by back().
void AddressSearchPage::makeControls() {
  chooseRadio_ = tagged(new QRadioButton(chooseRadio(), this), kChooseRadio);
  typeRadio_ = tagged(new QRadioButton(searchString(IDS_TYPED_LINE_DISC), this), kTypeRadio);
  const QString labels[] = {prefectureLabel(), cityLabel(), townLabel()};
  const int labelIds[] = {4754, 4755, 4756};
  // Holds the addresses of the members, so the loop can both create each combo and store it in its
  // own member.
  QComboBox** combos[] = {&prefectureCombo_, &cityCombo_, &townCombo_};
  const int comboIds[] = {kPrefectureCombo, kCityCombo, kTownCombo};
  for (int i = 0; i < 3; ++i) {
    labels_.push_back(tagged(new QLabel(labels[i], this), labelIds[i]));
    *combos[i] = tagged(new QComboBox(this), comboIds[i]);
    (*combos[i])->setEnabled(false);
  }
  entry_ = tagged(new QLineEdit(this), kEntry);
  searchButton_ = tagged(new QPushButton(searchString(IDS_SEARCH_BUTTON), this), kSearchButton);
  searchButton_->setDefault(true);
  labels_.push_back(tagged(new QLabel(resultLabel(), this), 4758));
  results_ = tagged(new QTreeWidget(this), kResultList);
  results_->setColumnCount(1);
  results_->setHeaderLabels({candidateColumn()});
  results_->header()->hide();
  results_->setRootIsDecorated(false);
  results_->setSelectionMode(QAbstractItemView::SingleSelection);
  results_->setContextMenuPolicy(Qt::CustomContextMenu);
  results_->setColumnWidth(0, 80);

  (state_.addrRadio ? typeRadio_ : chooseRadio_)->setChecked(true);

  // The clicked and activated signals come from the user only, not from setChecked or
  // setCurrentIndex. Code that changes a radio button or a combo itself must call the handler too,
  // as Reset does.
  connect(chooseRadio_, &QRadioButton::clicked, this, [this] { OnModeChanged(); });
  connect(typeRadio_, &QRadioButton::clicked, this, [this] { OnModeChanged(); });
  connect(prefectureCombo_, &QComboBox::activated, this, [this] { OnPrefectureChosen(); });
  connect(cityCombo_, &QComboBox::activated, this, [this] { OnCityChosen(); });
  connect(townCombo_, &QComboBox::activated, this, [this] { OnTownChosen(); });
  connect(searchButton_, &QPushButton::clicked, this, [this] { OnSearch(); });
  // Return acts as the search button does, and does nothing while that button is disabled, as
  // during a postal search.
  connect(entry_, &QLineEdit::returnPressed, this, [this] {
    if (searchButton_->isEnabled()) OnSearch();
  });
  connect(results_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { ShowOnMap(item, kShowPosition); });
  connect(results_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = results_->itemAt(at);
    // The menu acts on the selected candidate only; a click on empty space or on an unselected row
    // opens nothing.
    if (!item || !item->isSelected()) return;
    QMenu menu(this);
    QAction* show = menu.addAction(searchString(IDS_SHOW_POSITION));
    menu.setDefaultAction(show);
    // The map may close while the menu is up; its candidates are then nothing to show.
    if (platform::ui::execMenu(menu, results_->viewport()->mapToGlobal(at)) == show && !retired())
      ShowOnMap(item, kShowPosition);
  });

  // Top to bottom as the dialog places them; the right edges follow the page's width.
  int y = kMargin;
  chooseRadio_->setGeometry(kMargin, y, 180, kRowHeight);
  y += kRowHeight + 2;
  for (int i = 0; i < 3; ++i) {
    labels_[static_cast<std::size_t>(i)]->setGeometry(kMargin + 8, y, 80, kRowHeight);
    y += kRowHeight;
    (*combos[i])->setGeometry(kMargin + 8, y, 160, kRowHeight);
    y += kRowHeight + 2;
  }
  typeRadio_->setGeometry(kMargin, y, 220, kRowHeight);
  y += kRowHeight + 2;
  entry_->setGeometry(kMargin + 8, y, 160, kRowHeight);
  y += kRowHeight + 4;
  searchButton_->setGeometry(kMargin + 100, y, 60, kRowHeight + 2);
  y += kRowHeight + 6;
  labels_.back()->setGeometry(kMargin, y, 80, kRowHeight);
  y += kRowHeight;
  results_->setGeometry(kMargin, y, 160, 80);
  // The widths set above are only a start: resizeEvent stretches the fields to the page, but it
  // keeps every x and y chosen here.
  resize(220, y + 120);
}

// Works from the positions that makeControls gave, so it is valid only after the controls are
// placed. The height is the top of the result list plus kListRows rows and the margin.
QSize AddressSearchPage::minimumSizeHint() const {
  int width = chooseRadio_->x() + chooseRadio_->sizeHint().width();
  // The typed line's button has the longer of its two texts in disc mode; the page does not
  // change its size with the map.
  const QFontMetrics metrics = typeRadio_->fontMetrics();
  const int longest = std::max(metrics.horizontalAdvance(searchString(IDS_TYPED_LINE_DISC)),
                               metrics.horizontalAdvance(searchString(IDS_TYPED_LINE_POSTAL)));
  // Takes the current text out of the hint and puts the longest one in, which keeps the room for
  // the round mark: a hint of 120 with a text of 90 and a longest of 110 gives 140.
  width = std::max(width, typeRadio_->x() + typeRadio_->sizeHint().width() -
                              metrics.horizontalAdvance(typeRadio_->text()) + longest);
  for (const QLabel* label : labels_) width = std::max(width, label->x() + label->sizeHint().width());
  for (const QWidget* field : {static_cast<QWidget*>(prefectureCombo_), static_cast<QWidget*>(cityCombo_),
                               static_cast<QWidget*>(townCombo_), static_cast<QWidget*>(entry_)})
    width = std::max(width, field->x() + field->minimumSizeHint().width());
  // The button counts with its width alone because resizeEvent moves it to the right edge,
  // whatever its x is now.
  width = std::max(width, kMargin + searchButton_->width());
  return QSize(width + kMargin, results_->y() + listHeightFor(*results_, kListRows) + kMargin);
}

void AddressSearchPage::resizeEvent(QResizeEvent* event) {
  AddressPage::resizeEvent(event);
  // At a page width of 220 the right edge is 216, so a combo at x 12 becomes 204 wide and the 60
  // wide button moves to 156. The limits at 0 keep a very narrow page from giving negative sizes.
  const int right = width() - kMargin;
  for (QWidget* w : {static_cast<QWidget*>(chooseRadio_), static_cast<QWidget*>(typeRadio_),
                     static_cast<QWidget*>(prefectureCombo_), static_cast<QWidget*>(cityCombo_),
                     static_cast<QWidget*>(townCombo_), static_cast<QWidget*>(entry_)}) {
    w->setGeometry(w->x(), w->y(), std::max(0, right - w->x()), w->height());
  }
  searchButton_->move(std::max(0, right - searchButton_->width()), searchButton_->y());
  results_->setGeometry(results_->x(), results_->y(), std::max(0, right - results_->x()),
                        std::max(0, height() - kMargin - results_->y()));
}

// The radio button is what decides the mode while the page lives; state_.addrRadio is read when
// the controls are made and written by SaveState.
bool AddressSearchPage::typedLineMode() const { return typeRadio_->isChecked(); }

void AddressSearchPage::setChooseCombosEnabled(bool enabled) {
  prefectureCombo_->setEnabled(enabled);
  cityCombo_->setEnabled(enabled);
  townCombo_->setEnabled(enabled);
}

void AddressSearchPage::SetSearchMap(const SearchMapEntry& map) {
  // The title alone tells whether the map has changed. mapChosen_ lets the first call through even
  // if its title equals the name the page began with.
  if (mapChosen_ && map.title == mapName_) return;
  // A search on the map that goes away is stopped first; nothing of it reaches the new lists.
  StopSearch();
  mapChosen_ = true;
  mapHandle_ = map.mapHandle;
  mapName_ = map.title;
  mapKind_ = map.kind;
  // The disc's address index serves a disc map whose search indexes were read; every other map
  // (one without an address index, or none) is served by the postal database.
  discMode_ = mapHandle_ < 0xFFFF && mapKind_ == 0;
  typeRadio_->setText(searchString(discMode_ ? IDS_TYPED_LINE_DISC : IDS_TYPED_LINE_POSTAL));
  Reset();
}

// Fills the prefectures, restores the saved one, loads its cities and then lets OnModeChanged
// decide which controls are enabled. It must run after discMode_ is set, since that picks the
// source.
void AddressSearchPage::Reset() {
  prefectureCombo_->clear();
  cityCombo_->clear();
  townCombo_->clear();
  emptyResultList();
  SetStatusText(QString());
  bool searchable = true;
  if (discMode_) {
    std::vector<std::string> prefectures;
    try {
      TerravaSrch::GetSoleInstance().GetTodoList(prefectures);
    } catch (const TerravaSrchException&) {
      // A disc that cannot list its prefectures leaves the combo empty but still counts as
      // searchable, so the typed line stays available.
      prefectures.clear();
    }
    for (const std::string& name : prefectures) prefectureCombo_->addItem(fromCp932(name));
  } else {
    postal().FillPrefectureCombo(prefectureCombo_);
    postalUsable_ = hasNamedEntry(*prefectureCombo_);
    searchable = postalUsable_;
  }
  if (!searchable) {
    // The postal database is missing or damaged: nothing can be searched, and the page says so.
    prefectureCombo_->clear();
    setChooseCombosEnabled(false);
    entry_->setEnabled(false);
    searchButton_->setEnabled(false);
    results_->setEnabled(false);
    // With both radio buttons off, the user cannot switch modes and so bring the other controls
    // back. A later Reset that finds a usable source enables them again.
    chooseRadio_->setEnabled(false);
    typeRadio_->setEnabled(false);
    SetStatusText(statusFailed());
    return;
  }
  const std::string saved = state_.addrTodo.empty() ? std::string(kDefaultPrefecture) : state_.addrTodo;
  // A saved name that this map does not have gives index -1, which leaves no prefecture chosen.
  prefectureCombo_->setCurrentIndex(prefectureCombo_->findText(fromCp932(saved)));
  OnPrefectureChosen();
  // OnPrefectureChosen may have enabled the city combo. All three are switched off until
  // OnModeChanged below enables those that fit the mode.
  setChooseCombosEnabled(false);
  chooseRadio_->setEnabled(true);
  typeRadio_->setEnabled(true);
  results_->setEnabled(true);
  QRadioButton* checked = typeRadio_->isChecked() ? typeRadio_ : chooseRadio_;
  checked->setChecked(true);
  checked->setFocus();
  OnModeChanged();
}

// Typing mode needs only the entry and the button. Choosing mode enables the combos that have rows
// and loads the cities if there are none yet.
void AddressSearchPage::OnModeChanged() {
  if (typedLineMode()) {
    entry_->setEnabled(true);
    searchButton_->setEnabled(true);
    setChooseCombosEnabled(false);
    entry_->setFocus();
    return;
  }
  entry_->setEnabled(false);
  // In choosing mode the button has nothing to start, so it is enabled only while a search runs.
  searchButton_->setEnabled(searching_);
  prefectureCombo_->setEnabled(prefectureCombo_->count() > 0);
  if (cityCombo_->count() > 0) {
    cityCombo_->setEnabled(true);
  } else if (!citiesFailed_) {
    OnPrefectureChosen();
  }
  townCombo_->setEnabled(townCombo_->count() > 0);
}

// A new prefecture makes the cities, towns and results below it stale, so they are emptied before
// the new cities are asked for, and stay empty if that fails.
void AddressSearchPage::OnPrefectureChosen() {
  citiesFailed_ = false;
  candidates_.clear();
  cityCombo_->clear();
  townCombo_->clear();
  emptyResultList();
  const QString prefecture = prefectureCombo_->currentText();
  // Only a real choice is remembered: in typing mode, or with no row current, the saved prefecture
  // stays as it was.
  if (!typedLineMode() && prefectureCombo_->currentIndex() >= 0) state_.addrTodo = toCp932(prefecture);
  if (discMode_) {
    if (prefecture.isEmpty()) return;
    TerravaIndexItems cities;
    int flag = 0;
    try {
      TerravaSrch::GetSoleInstance().ListAddressCities(nullptr, nullptr, toCp932(prefecture), cities, flag,
                                                       0);
    } catch (const TerravaSrchException&) {
      citiesFailed_ = true;
      showSearchError();
      return;
    } catch (const TerravaException&) {
      citiesFailed_ = true;
      showSearchError();
      return;
    }
    for (const auto& city : cities) cityCombo_->addItem(fromCp932(city->name));
  } else {
    // The postal engine is asked by row number, not by name, so the combo must keep the rows in
    // the order in which the engine filled them.
    postal().FillCityCombo(cityCombo_, prefectureCombo_->currentIndex());
  }
  // Qt makes the first row added to an empty combo current. Index -1 undoes that, so no city looks
  // chosen before the user picks one.
  cityCombo_->setCurrentIndex(-1);
  cityCombo_->setEnabled(true);
}

// Fills the towns of the chosen city. A city that has none goes straight on to a result, since
// there is no further list to choose from.
void AddressSearchPage::OnCityChosen() {
  const QString city = cityCombo_->currentText();
  if (city.isEmpty()) return;
  candidates_.clear();
  townCombo_->clear();
  emptyResultList();
  SetStatusText(QString());
  if (discMode_) {
    TerravaIndexItems towns;
    int flag = 0;
    try {
      TerravaSrch::GetSoleInstance().ListAddressTowns(nullptr, nullptr, toCp932(city), towns, flag, 0);
    } catch (const TerravaSrchException&) {
      showSearchError();
      return;
    } catch (const TerravaException&) {
      showSearchError();
      return;
    }
    if (towns.empty()) {
      townCombo_->setEnabled(false);
      // Ends the step as a finished search does, with candidates_ still empty from above.
      OnSearchDone(AddressSearchThread::kFinished);
      return;
    }
    for (const auto& town : towns) townCombo_->addItem(fromCp932(town->name));
    townCombo_->setCurrentIndex(-1);
    townCombo_->setEnabled(true);
    return;
  }
  postal().FillTownCombo(townCombo_, cityCombo_->currentIndex());
  townCombo_->setCurrentIndex(-1);
  if (townCombo_->count() > 0) {
    townCombo_->setEnabled(true);
    return;
  }
  townCombo_->setEnabled(false);
  // No town can be added, so the postal search runs at once on prefecture and city.
  searchPostalAddress(toCp932(prefectureCombo_->currentText() + city));
}

void AddressSearchPage::OnTownChosen() {
  const QString town = townCombo_->currentText();
  if (town.isEmpty()) return;
  // This row names no town, so there is nothing to look up; the page answers as not found instead
  // of searching for the text of the row.
  if (town == notListedTown()) {
    ShowNotFound(1);
    return;
  }
  candidates_.clear();
  emptyResultList();
  SetStatusText(QString());
  if (!discMode_) {
    // The postal search takes the whole address as one text, while the disc call below takes the
    // town's name alone.
    searchPostalAddress(GetChosenAddress());
    return;
  }
  try {
    int flag = 0;
    TerravaSrch::GetSoleInstance().ListAddressBlocks(nullptr, nullptr, toCp932(town), candidates_, flag, 0);
  } catch (const TerravaSrchException&) {
    showSearchError();
    return;
  } catch (const TerravaException&) {
    showSearchError();
    return;
  }
  // The disc has filled candidates_ directly, without the search thread, so the result is handed
  // on here as if a search had finished.
  OnSearchDone(AddressSearchThread::kFinished);
}

// A combo without a choice adds an empty text, so the address may be only the first part or parts
// of the three.
std::string AddressSearchPage::GetChosenAddress() {
  return toCp932(prefectureCombo_->currentText() + cityCombo_->currentText() + townCombo_->currentText());
}

// Writes what the constructor and Reset read back. With no prefecture current the default one is
// stored, so the saved name is not left empty.
void AddressSearchPage::SaveState() {
  state_.addrRadio = typedLineMode() ? 1 : 0;
  const QString prefecture =
      prefectureCombo_->currentIndex() >= 0 ? prefectureCombo_->currentText() : QString();
  state_.addrTodo = prefecture.isEmpty() ? std::string(kDefaultPrefecture) : toCp932(prefecture);
}

// Locks the choices while a search runs and opens them again afterwards according to the mode.
void AddressSearchPage::SetSearching(bool busy, const QString& status) {
  SetStatusText(status);
  if (busy) {
    chooseRadio_->setEnabled(false);
    typeRadio_->setEnabled(false);
    // The lists share the disc's address walk with the search: none is chosen while it runs.
    setChooseCombosEnabled(false);
    // A disc search can be stopped, so the button stays enabled as the abort button. A postal
    // search offers no abort: the button is disabled and the old results are cleared at once.
    if (discMode_) {
      searchButton_->setText(searchString(IDS_ABORT_BUTTON));
      searchButton_->setEnabled(true);
    } else {
      emptyResultList();
      searchButton_->setEnabled(false);
    }
    results_->setEnabled(false);
    return;
  }
  chooseRadio_->setEnabled(true);
  typeRadio_->setEnabled(true);
  results_->setEnabled(true);
  searchButton_->setText(searchString(IDS_SEARCH_BUTTON));
  // In choosing mode the button was enabled only for aborting, so it is disabled again here.
  searchButton_->setEnabled(typedLineMode());
  entry_->setEnabled(typedLineMode());
  if (!typedLineMode()) {
    // Only combos with rows are enabled. Unlike OnModeChanged, this does not try to load missing
    // cities.
    prefectureCombo_->setEnabled(prefectureCombo_->count() > 0);
    cityCombo_->setEnabled(cityCombo_->count() > 0);
    townCombo_->setEnabled(townCombo_->count() > 0);
  }
}

// The window becomes the page's parent, so Qt deletes the page with it and the caller must not
// hold it longer.
AddressPage* CreateAddressSearchPage(SearchWindow& window) {
  return new AddressSearchPage(&window, window.state());
}

}  // namespace search
