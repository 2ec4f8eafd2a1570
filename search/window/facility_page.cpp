/*
 * Drives a facility search through three chained combos: a category refills the subcategories, a
 * subcategory refills the prefectures, and a chosen prefecture starts a worker thread on a
 * FacilityRun of its own. The worker answers only with a queued message that carries the run
 * number; the page then takes the results into items_, which the list rows refer to by index.
 * While the code itself fills a combo, filling_ is set, so that the signals this raises do not
 * start the chain. A refresh, a new search and the destructor stop the running search first, and
 * stopping moves the run number on.
 */
#include "window/facility_page.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "disc/disc_index.h"
#include "disc/disc_searches.h"
#include "disc/given_up_searches.h"
#include "disc/search_streams.h"
#include "orlique/app_services.h"
#include "orlique/map_doc.h"
#include "platform/event.h"
#include "platform/ui/cp932_text.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "terrava/terrava_exception.h"
#include "window/search_strings.h"
#include "window/search_window.h"

namespace search {

// What a worker thread owns: its copy of the tree, its stream of the disc, its key, its results, its
// cancel flag and the event it sets when it ends. Shared with the thread, so that it outlives a
// page that gave the search up. The page takes the results only from the done message of the same
// run.
struct FacilityRun {
  FacilityRun(const TerravaTree& searched, std::string key)
      : tree(searched), prefecture(std::move(key)), streams{searched.handle} {}

  TerravaTree tree;
  std::string prefecture;
  TerravaIndexItems results;
  // Both events are reset by hand, so once set they stay set: cancel is still seen by the check
  // made after the search returns, and ended is seen however late a wait on it begins.
  platform::Event cancel{platform::Event::Reset::Manual, false};
  platform::Event ended{platform::Event::Reset::Manual, false};
  // Made from the tree's handle in the constructor, thus on the page's thread before the worker
  // exists. StopSearch closes it from the page's side when it gives the run up.
  discsearch::SearchStreams streams;
  // Where the end is posted; cleared (under the lock) when the page gives the search up.
  std::mutex pageLock;
  QWidget* page = nullptr;
};

namespace {

constexpr int kMargin = 4;
constexpr int kLabelHeight = 14;
constexpr int kComboHeight = 22;

// The engine's texts are CP932 and the widgets hold Unicode; a name shown in a combo is turned
// back with fromUi before it serves as a search key.
QString toUi(const std::string& cp932) { return platform::ui::fromCp932(cp932); }
std::string fromUi(const QString& text) { return platform::ui::toCp932(text); }

// The column numbers follow the header labels and the order of the texts in fillList; a change to
// one needs the same change in the others. The result refers into the item and lives no longer
// than it.
const std::string& fieldOf(const TerravaIndexItem& item, int column) {
  switch (column) {
    case 0:
      return item.name;
    case 1:
      return item.telephone;
    case 2:
      return item.address;
    default:
      return item.comment;
  }
}

}  // namespace

FacilitySearchPage::FacilitySearchPage(SearchWindow& window) : SearchPageBase(&window), window_(window) {
  setObjectName("FacilitySearchPage");
  setProperty(platform::ui::kCtrlIdProperty, SearchWindow::kFacilityPage);
  setFocusPolicy(Qt::NoFocus);
  // The first three labels stand above the combos of the same index, the fourth above the result
  // list.
  const unsigned labelIds[] = {IDS_LABEL_CATEGORY, IDS_LABEL_SUBCATEGORY, IDS_LABEL_PREFECTURE,
                               IDS_LABEL_RESULTS};
  for (int i = 0; i < 4; ++i) {
    labels_[i] = new QLabel(searchString(labelIds[i]), this);
    labels_[i]->setProperty(platform::ui::kCtrlIdProperty, int(labelIds[i]));
  }
  QComboBox** combos[] = {&category_, &subcategory_, &prefecture_};
  const int comboIds[] = {kCategoryCombo, kSubcategoryCombo, kPrefectureCombo};
  for (int i = 0; i < 3; ++i) {
    *combos[i] = new QComboBox(this);
    (*combos[i])->setProperty(platform::ui::kCtrlIdProperty, comboIds[i]);
    (*combos[i])->setMaxVisibleItems(20);
  }
  // Each label and combo pair takes 14 + 2 + 22 + 4 = 42 pixels, so the labels start at 4, 46 and
  // 88, the results label at 130 and the list at 146. The widths of 150 only hold until
  // resizeEvent stretches the controls.
  int y = kMargin;
  for (int i = 0; i < 3; ++i) {
    labels_[i]->setGeometry(kMargin, y, 150, kLabelHeight);
    (*combos[i])->setGeometry(kMargin, y + kLabelHeight + 2, 150, kComboHeight);
    y += kLabelHeight + 2 + kComboHeight + 4;
  }
  labels_[3]->setGeometry(kMargin, y, 150, kLabelHeight);
  list_ = new QTreeWidget(this);
  list_->setProperty(platform::ui::kCtrlIdProperty, kResultList);
  list_->setGeometry(kMargin, y + kLabelHeight + 2, 150, 100);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row selection
  list_->setAllColumnsShowFocus(true);
  list_->setHeaderLabels({searchString(IDS_COLUMN_NAME), searchString(IDS_COLUMN_TEL),
                          searchString(IDS_COLUMN_ADDRESS), searchString(IDS_COLUMN_COMMENT)});
  // The tree widget's own sorting stays off; a click only reports its column, and sortByColumn
  // reorders items_ and rebuilds the rows, so that both stay in step.
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(false);
  // A stretched last column would report the width of the free space instead of the one the user
  // set, and SaveFacilityPageState would store that.
  list_->header()->setStretchLastSection(false);
  const SearchWindowState& state = window_.state();
  for (int i = 0; i < 4; ++i) list_->setColumnWidth(i, int(state.instColumnWidths[i]));

  // The menu has no parent widget, so the page owns it through the unique_ptr.
  menu_ = std::make_unique<QMenu>();
  showAction_ = menu_->addAction(searchString(IDS_SHOW_POSITION));
  showAction_->setData(kShowOnMapCommand);
  menu_->setDefaultAction(showAction_);

  // currentIndexChanged also comes from clear, addItem and setCurrentIndex, hence the test of
  // filling_ in all three combo handlers.
  connect(category_, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!filling_) onCategoryChanged();
  });
  connect(subcategory_, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!filling_) onSubcategoryChanged();
  });
  connect(prefecture_, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!filling_) onPrefectureChanged();
  });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { sortByColumn(column); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { runDefaultItem(); });
  connect(showAction_, &QAction::triggered, this, [this] { ShowOnMap(); });
  list_->viewport()->installEventFilter(this);
  // Comes after the controls are made, as it watches only children that already exist; the refresh
  // comes last because it fills those controls and may run the handlers.
  watchControls();
  RefreshFacilityPage();
}

// A std::thread that is still joinable when destroyed ends the program, so the thread must be
// joined or handed over before the members go.
FacilitySearchPage::~FacilitySearchPage() { StopSearch(); }

void FacilitySearchPage::SetSearchMap(const SearchMapEntry& map) {
  // The title alone decides whether the map is the same. After an entry with handle 0xFFFF
  // mapValid_ is false, so the next entry is taken even under the same title.
  if (mapValid_ && map.title == map_.title) return;
  map_ = map;
  mapValid_ = map.mapHandle != 0xFFFF;
  RefreshFacilityPage();
}

// filling_ is a plain flag, not a counter: this clears it on return, so a call from inside a
// stretch that fills a combo would let the signals through too early.
void FacilitySearchPage::emptyCombo(QComboBox* combo) {
  filling_ = true;
  combo->clear();
  filling_ = false;
}

// No selection gives an empty string, which is also what the engine receives as the category when
// the subcategory combo has no choice.
std::string FacilitySearchPage::comboText(const QComboBox* combo) const {
  return combo->currentIndex() < 0 ? std::string() : fromUi(combo->currentText());
}

void FacilitySearchPage::RefreshFacilityPage() {
  StopSearch();
  for (QComboBox* c : {category_, subcategory_, prefecture_}) emptyCombo(c);
  list_->clear();
  items_.clear();
  SetStatusText(QString());
  TerravaSrch& engine = TerravaSrch::GetSoleInstance();
  if (engine.HasDiscIndexes() && map_.kind == 0) {
    category_->setEnabled(true);
    list_->setEnabled(true);
    std::vector<std::string> names;
    engine.ListFacilityNames(names);
    // Adding the first item to an empty combo selects it and raises the signal, which would run
    // onCategoryChanged before the remembered category is set.
    filling_ = true;
    for (const std::string& name : names) category_->addItem(toUi(name));
    filling_ = false;
    prefecture_->setEnabled(false);
    // A stored -1, meaning no selection, becomes 0 and so selects the first category.
    const int chosen = std::max(0, window_.state().instCategory);
    filling_ = true;
    // A remembered category beyond the list leaves the combo without a selection.
    category_->setCurrentIndex(chosen < category_->count() ? chosen : -1);
    filling_ = false;
    // Called by hand, since the signals were held back; it runs exactly once, whether or not the
    // index really changed.
    onCategoryChanged();
  } else {
    for (QWidget* w : {static_cast<QWidget*>(category_), static_cast<QWidget*>(subcategory_),
                       static_cast<QWidget*>(list_), static_cast<QWidget*>(prefecture_)})
      w->setEnabled(false);
  }
}

void FacilitySearchPage::onCategoryChanged() {
  window_.state().instCategory = category_->currentIndex();
  emptyCombo(subcategory_);
  // Emptied before onSubcategoryChanged may run, so no prefecture is carried over from one
  // category to another.
  emptyCombo(prefecture_);
  prefecture_->setEnabled(false);
  std::vector<std::string> categories;
  if (category_->currentIndex() >= 0)
    TerravaSrch::GetSoleInstance().ListFacilityCategories(comboText(category_), categories);
  // A category without subcategories goes straight on to its prefectures, with an empty
  // subcategory as the key.
  if (categories.empty()) {
    subcategory_->setEnabled(false);
    onSubcategoryChanged();
    return;
  }
  filling_ = true;
  for (const std::string& c : categories) subcategory_->addItem(toUi(c));
  // Undoes the automatic choice of the first item. With no selection, picking row 0 is a change
  // too and raises the signal.
  subcategory_->setCurrentIndex(-1);
  filling_ = false;
  subcategory_->setEnabled(true);
}

void FacilitySearchPage::onSubcategoryChanged() {
  // Read before the combo is emptied: when the new list has the same prefecture it is chosen again
  // and the search starts at once. When it is missing, findText gives -1 and onPrefectureChanged
  // returns without a search.
  const QString remembered = prefecture_->currentText();
  emptyCombo(prefecture_);
  if (category_->currentIndex() < 0) {
    prefecture_->setEnabled(false);
    return;
  }
  std::vector<std::string> prefectures;
  TerravaSrch::GetSoleInstance().GetFacilityTodoList(comboText(category_), comboText(subcategory_),
                                                     prefectures);
  if (prefectures.empty()) {
    prefecture_->setEnabled(false);
    return;
  }
  filling_ = true;
  for (const std::string& p : prefectures) prefecture_->addItem(toUi(p));
  prefecture_->setCurrentIndex(prefecture_->findText(remembered));
  filling_ = false;
  prefecture_->setEnabled(true);
  onPrefectureChanged();
}

void FacilitySearchPage::onPrefectureChanged() {
  if (prefecture_->currentIndex() < 0) return;
  startSearch(comboText(category_), comboText(subcategory_), comboText(prefecture_));
}

void FacilitySearchPage::startSearch(const std::string& name, const std::string& category,
                                     const std::string& prefecture) {
  // Must come first: it joins or hands over the old thread, and assigning to a std::thread that is
  // still joinable would end the program.
  StopSearch();
  items_.clear();
  list_->clear();
  SetStatusText(statusSearching());
  DiscIndexSet& set = DiscIndexSet::instance();
  TerravaTree* tree = set.FindFacilityTree(name, category.c_str());
  if (!tree) {
    // No tree means no thread. The current run number passes the check in onSearchDone, and with
    // run_ and items_ empty the outcome 1 ends as nothing found.
    onSearchDone(1, static_cast<platform::ui::LPARAM>(runNumber_));
    return;
  }
  discsearch::joinGivenUpSearches(0);
  auto run = std::make_shared<FacilityRun>(*tree, prefecture);
  run->page = this;
  run_ = run;
  // The number is captured by value, so the worker never reads the page's runNumber_.
  const auto number = static_cast<platform::ui::LPARAM>(++runNumber_);
  finished_ = false;
  // The lambda holds the run but not the page; its only way to the page is run->page, read under
  // the lock.
  thread_ = std::thread([run, number] {
    platform::ui::WPARAM outcome = 1;
    try {
      SearchFacilityTree(run->tree, run->prefecture, run->results, &run->cancel, &run->streams);
      // A cancelled search may return normally with part of the results, so the flag decides
      // between finished and cancelled.
      if (run->cancel.isSet()) outcome = 0;
    } catch (const TerravaSrchException&) {
      outcome = 2;
    } catch (const TerravaException&) {
      outcome = 2;
    } catch (const std::exception&) {
      outcome = 2;
    }
    // Queued to the page, unless the page gave the search up: then the page may be gone.
    std::lock_guard lock(run->pageLock);
    // Set before the message is posted, but under the lock: a StopSearch that wakes here still
    // joins the thread, which waits for the post to be over.
    run->ended.set();
    if (run->page) platform::ui::postMessage(run->page, UM_PAGE_SEARCH_DONE, outcome, number);
  });
}

void FacilitySearchPage::StopSearch() {
  // The flag is set before the wait, since it is what makes the worker end early.
  if (run_) run_->cancel.set();
  if (thread_.joinable()) {
    // std::thread has no join with a time limit, so the bounded wait is on the event; once it is
    // set, the join is short.
    if (run_->ended.wait(discsearch::kStopWaitMs) == platform::WaitResult::Signalled) {
      thread_.join();
    } else {
      {
        // Under the lock the worker has either posted already or will find null and post nothing.
        std::lock_guard lock(run_->pageLock);
        run_->page = nullptr;
      }
      // Nobody waits for what it finds any more, and the disc may close: it reads nothing more of it.
      run_->streams.close();
      // This pointer names the event but shares ownership of the whole run, so the tree, streams
      // and results live as long as the event is held.
      discsearch::keepGivenUpSearch(std::move(thread_), std::shared_ptr<platform::Event>(run_, &run_->ended));
    }
  }
  finished_ = true;
  // For example, a run started as number 1 and stopped leaves the number at 2, and the next run is
  // 3; a message with 1 matches neither.
  if (run_) {
    // A later message of this run finds another run number and is dropped.
    ++runNumber_;
    run_.reset();
  }
}

platform::ui::LRESULT FacilitySearchPage::handleMessage(platform::ui::UINT message,
                                                        platform::ui::WPARAM wParam,
                                                        platform::ui::LPARAM lParam) {
  if (message == UM_PAGE_SEARCH_DONE) onSearchDone(wParam, lParam);
  return 0;
}

void FacilitySearchPage::onSearchDone(platform::ui::WPARAM outcome, platform::ui::LPARAM number) {
  if (static_cast<unsigned long>(number) != runNumber_) return;  // a run stopped before
  // The worker posts as its last act, so this join is short; it also leaves thread_ ready for the
  // next search.
  if (thread_.joinable()) thread_.join();
  finished_ = true;
  // Taken out of the member, so a later StopSearch finds no run to cancel. It happens before the
  // message box, whose own event loop can bring in other calls to the page.
  std::shared_ptr<FacilityRun> run = std::move(run_);
  if (outcome == 2) {
    platform::ui::messageBox(this, statusFailed(), searchString(IDS_SEARCH_ERROR),
                             platform::ui::MB_ICONEXCLAMATION);
    SetStatusText(statusFailed());
    return;
  }
  if (outcome == 0) {
    SetStatusText(statusAborted());
    return;
  }
  if (run) items_ = std::move(run->results);
  fillList();
  if (list_->topLevelItemCount() > 0) {
    QTreeWidgetItem* first = list_->topLevelItem(0);
    // NoUpdate makes the first row current for the keyboard without selecting it, so
    // GetSelectedResult stays null until the user picks a row.
    list_->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    list_->scrollToItem(first);
    SetStatusText(statusFound(list_->topLevelItemCount()));
  } else {
    SetStatusText(statusNothingFound());
  }
}

void FacilitySearchPage::fillList() {
  list_->clear();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TerravaIndexItem& item = *items_[i];
    auto* row =
        new QTreeWidgetItem({toUi(item.name), toUi(item.telephone), toUi(item.address), toUi(item.comment)});
    // The row keeps its place in items_, so any reordering of items_ has to be followed by
    // fillList.
    row->setData(0, Qt::UserRole, qulonglong(i));
    list_->addTopLevelItem(row);
  }
}

void FacilitySearchPage::sortByColumn(int column) {
  if (column < 0 || column > 3) return;
  // items_ holds pointers, so sorting moves them but not the items, and this address still finds
  // the item afterwards.
  const TerravaIndexItem* selected = GetSelectedResult();
  // Equal texts keep their order: sorting by address and then by name leaves the facilities of one
  // name in address order. The order is ascending on every click.
  std::stable_sort(items_.begin(), items_.end(), [column](const auto& a, const auto& b) {
    // Byte order of the disc's texts (CP932), not the collation of their Unicode form.
    const std::string& x = fieldOf(*a, column);
    const std::string& y = fieldOf(*b, column);
    // Where char is signed, a lead byte such as 0x83 would count as -125 and sort before the
    // letter A (0x41); as unsigned it is 131 and sorts after it.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
      return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
  });
  fillList();
  // fillList has dropped the selection; row i shows items_[i] again, so the row of the remembered
  // item is selected anew.
  for (int i = 0; selected && i < list_->topLevelItemCount(); ++i)
    if (items_[i].get() == selected) list_->setCurrentItem(list_->topLevelItem(i));
}

const TerravaIndexItem* FacilitySearchPage::GetSelectedResult() const {
  const QList<QTreeWidgetItem*> rows = list_->selectedItems();
  if (rows.isEmpty()) return nullptr;
  const auto index = rows.front()->data(0, Qt::UserRole).toULongLong();
  // The bound matters while rows outlive their items, as in startSearch, which clears items_
  // before the list.
  return index < items_.size() ? items_[index].get() : nullptr;
}

void FacilitySearchPage::SaveFacilityPageState() {
  SearchWindowState& state = window_.state();
  // An empty combo (no map with facilities) has no choice to remember: the last one is kept.
  if (category_->count() > 0) state.instCategory = category_->currentIndex();
  for (int i = 0; i < 4; ++i) state.instColumnWidths[i] = std::uint32_t(list_->columnWidth(i));
}

void FacilitySearchPage::UpdateResultMenu() {
  const TerravaIndexItem* item = GetSelectedResult();
  if (!item) return;
  // A zero in either coordinate counts as no position, and the item can then not be shown on the
  // map.
  const bool placed = item->longitude != 0 && item->latitude != 0;
  showAction_->setEnabled(placed);
  // Without a default action runDefaultItem does nothing, so a double click or Enter on such a row
  // has no effect.
  menu_->setDefaultAction(placed ? showAction_ : nullptr);
}

void FacilitySearchPage::runDefaultItem() {
  if (!GetSelectedResult()) return;
  UpdateResultMenu();
  if (menu_->defaultAction() && menu_->defaultAction()->isEnabled()) ShowOnMap();
}

void FacilitySearchPage::openMenu(const QPoint& globalPos) {
  UpdateResultMenu();
  menu_->popup(globalPos);
}

// Checks the selection itself, because the menu can also open while no row is selected.
void FacilitySearchPage::ShowOnMap() {
  const TerravaIndexItem* item = GetSelectedResult();
  if (!item) return;
  const MapCoord position = discPositionToMapCoord(item->longitude, item->latitude);
  if (MapPresenter* presenter = mapPresenter()) presenter->showPosition(position);
  if (const SelectedFacility* record = TerravaSrch::GetSoleInstance().GetSelectedFacility())
    if (MapDoc* document = Orlique::GetMapDoc()) document->ShowTerravaCategory(record->kind);
}

bool FacilitySearchPage::eventFilter(QObject* watched, QEvent* event) {
  // Context menu events of a scroll area arrive at its viewport, while key presses arrive at the
  // list itself.
  if (watched == list_->viewport() && event->type() == QEvent::ContextMenu) {
    openMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      runDefaultItem();
      return true;
    }
    if (key->key() == Qt::Key_Menu && GetSelectedResult()) {
      const QRect r = list_->visualItemRect(list_->selectedItems().front());
      // The menu opens at the middle of the row, but a list scrolled sideways can put that left of
      // the view: a centre at x = -40 becomes 8.
      QPoint at = r.isValid() ? r.center() : QPoint(8, 8);
      if (at.x() < 0) at.setX(8);
      openMenu(list_->viewport()->mapToGlobal(at));
      return true;
    }
  }
  // The other keys go on to the base class, which applies the function key and Tab rules.
  return SearchPageBase::eventFilter(watched, event);
}

QSize FacilitySearchPage::minimumSizeHint() const {
  int width = list_->x() + list_->minimumSizeHint().width();
  for (const QLabel* label : labels_) width = std::max(width, label->x() + label->sizeHint().width());
  for (const QComboBox* combo : {category_, subcategory_, prefecture_})
    width = std::max(width, combo->x() + combo->minimumSizeHint().width());
  // The height is the list's top plus room for kListRows rows and the margin; the width is the
  // furthest right edge a control needs plus the margin.
  return QSize(width + kMargin, list_->y() + listHeightFor(*list_, kListRows) + kMargin);
}

void FacilitySearchPage::resizeEvent(QResizeEvent* event) {
  SearchPageBase::resizeEvent(event);
  // Positions stay and only the right and lower edges move: a page 200 wide gives controls at x =
  // 4 a width of 192. The lower bound of 0 covers a page smaller than its margins.
  const int right = width() - kMargin;
  for (QComboBox* c : {category_, subcategory_, prefecture_})
    c->setGeometry(c->x(), c->y(), std::max(0, right - c->x()), c->height());
  for (QLabel* l : labels_) l->resize(std::max(0, right - l->x()), l->height());
  list_->setGeometry(list_->x(), list_->y(), std::max(0, right - list_->x()),
                     std::max(0, height() - kMargin - list_->y()));
}

}  // namespace search
