/*
 * Shows one page of the search export: disc data to choose from on the left, card files and
 * reservations on the right, for addresses or for facilities as kind_ says. The combo box decides
 * what the disc list offers; the commands pass the selected rows to the manager, which owns the
 * lists, and then rebuild the card side from them. Manager messages trigger the same refreshes, or
 * update the size of a single row. Rows carry their CP932 names as item data, so matching and
 * sorting work on the raw bytes while converted text is displayed. After retire() the page ignores
 * messages.
 */
#include "export/export_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <algorithm>
#include <array>

#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "disc/disc_searches.h"
#include "export/bitmap_button.h"
#include "export/export_strings.h"
#include "platform/text.h"
#include "platform/ui/cp932_text.h"
#include "platform/ui/message_box.h"
#include "search/terrava_srch_exception.h"
#include "terrava/terrava_exception.h"

namespace searchexport {

namespace {

const QColor kPageColour(236, 233, 216);

using platform::ui::fromCp932;

// Working byte by byte is sound in CP932: the second byte of a two-byte character is never a blank
// or a NUL, so no character is cut in half. A text of blanks alone comes back empty.
std::string trimmedRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Image 1 is a green disc with a white plus; any other number draws a sheet with a yellow label,
// and 2 adds a red cross over that sheet.
QPixmap drawImage(int image) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  if (image == 1) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 150, 60));
    p.drawEllipse(1, 1, 14, 14);
    p.fillRect(7, 4, 2, 8, Qt::white);
    p.fillRect(4, 7, 8, 2, Qt::white);
    return picture;
  }
  p.setPen(QColor(64, 64, 64));
  p.setBrush(QColor(200, 200, 210));
  p.drawRect(3, 1, 10, 13);
  p.fillRect(5, 3, 6, 3, QColor(240, 200, 60));
  if (image == 2) {
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawLine(3, 3, 13, 13);
    p.drawLine(13, 3, 3, 13);
  }
  return picture;
}

// The card side's three pictures: a file on the card, a reservation, a file to be deleted.
const QIcon& cardImage(int image) {
  // Built on the first call and not at program start, because a QPixmap needs the application
  // object to exist. The clamp keeps an image number outside 0 to 2 from indexing past the array.
  static const std::array<QIcon, 3> images{QIcon(drawImage(0)), QIcon(drawImage(1)), QIcon(drawImage(2))};
  return images[static_cast<std::size_t>(std::clamp(image, 0, 2))];
}

// The width of the widest text of a column, with room for the row's picture.
int widestText(const QTreeWidget* list, int column) {
  // Measures the row texts but not the column's header; an empty list gives just the 12 pixels of
  // margin.
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(list->topLevelItem(i)->text(column)));
  return widest + 12;
}

}  // namespace

// Returns -1, 0 or 1, walking both texts a whole character at a time. The second byte of a
// two-byte character can have the value of an ASCII letter, so folding case over plain bytes would
// make different characters equal; here case is folded just where both sides have a one-byte
// character. "ab" and "AB" give 0.
int compareCp932NoCase(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::size_t la = platform::cp932CharLength(a, i), lb = platform::cp932CharLength(b, j);
    if (la == 1 && lb == 1) {
      const int ca = std::tolower(static_cast<unsigned char>(a[i]));
      const int cb = std::tolower(static_cast<unsigned char>(b[j]));
      if (ca != cb) return ca < cb ? -1 : 1;
    } else {
      // With a two-byte character on either side the raw bytes decide, compared as unsigned
      // values, so lead bytes of 0x81 and up sort after the ASCII letters.
      const int c = a.compare(i, la, b, j, lb);
      if (c != 0) return c < 0 ? -1 : 1;
    }
    i += la;
    j += lb;
  }
  // Everything up to the shorter end was equal, so the longer text comes later: "ab" against "ABC"
  // gives -1.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

ExportPage::ExportPage(SearchDataExportImpl& manager, SrchKind kind, QWidget* parent)
    : MessageTarget<QWidget>(parent), manager_(manager), kind_(kind) {
  setObjectName(address() ? "AddressExportPage" : "FacilityExportPage");
  // Single shot, so one refresh of the disc side leads to one delayed filling of the city list; a
  // further refresh within the interval stops the timer and starts it anew.
  cityTimer_.setSingleShot(true);
  cityTimer_.setInterval(kCityListDelayMs);
  connect(&cityTimer_, &QTimer::timeout, this, [this] { fillCityList(); });
  frame_ = new QGroupBox(exportString(address() ? IDC_ADDRESS_FRAME : IDC_FACILITY_FRAME), this);
  frame_->setObjectName("Frame");
  comboLabel_ = new QLabel(exportString(address() ? IDC_PREFECTURE_LABEL : IDC_FACILITY_LABEL), this);
  combo_ = new QComboBox(this);
  combo_->setObjectName(address() ? "PrefectureCombo" : "FacilityNameCombo");
  discList_ = new QTreeWidget(this);
  discList_->setObjectName("DiscList");
  discList_->setRootIsDecorated(false);
  discList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  discList_->setHeaderLabels({exportString(address() ? IDS_CITY_COLUMN : IDS_FACILITY_COLUMN)});
  discList_->setColumnWidth(0, 100);
  cardList_ = new QTreeWidget(this);
  cardList_->setObjectName("CardList");
  cardList_->setRootIsDecorated(false);
  cardList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QStringList columns{exportString(IDS_DATA_NAME_COLUMN), exportString(IDS_SIZE_COLUMN)};
  // The facility page has two columns and the address page three; sortCardSide relies on
  // columnCount() to tell them apart.
  if (address()) columns << exportString(IDS_DISC_TITLE_COLUMN);
  cardList_->setHeaderLabels(columns);
  cardList_->setColumnWidth(0, address() ? 90 : 100);
  cardList_->setColumnWidth(1, address() ? 70 : 75);
  if (address()) cardList_->setColumnWidth(2, 120);
  cardList_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  cardList_->header()->setSectionsClickable(true);
  cardList_->header()->setSortIndicatorShown(false);
  selectAll_ = new QPushButton(exportString(IDC_SELECT_ALL), this);
  selectAll_->setObjectName("SelectAllButton");
  reserve_ = new BitmapButton(exportString(IDC_RESERVE), this);
  reserve_->setObjectName("ReserveButton");
  reserveDelete_ = new QPushButton(exportString(IDC_RESERVE_DELETE), this);
  reserveDelete_->setObjectName("ReserveDeleteButton");
  takeBack_ = new QPushButton(exportString(IDC_TAKE_BACK), this);
  takeBack_->setObjectName("TakeBackButton");
  noData_ = new QLabel(exportString(IDC_NO_SEARCH_DATA), this);
  noData_->setObjectName("NoSearchData");
  noData_->setWordWrap(true);
  // Occupies the same rectangle as the disc list; refreshDiscSide shows one and hides the other.
  noData_->hide();

  connect(selectAll_, &QPushButton::clicked, this, [this] { selectAllDiscRows(); });
  connect(reserve_, &QPushButton::clicked, this, [this] { reserveSelected(); });
  connect(reserveDelete_, &QPushButton::clicked, this, [this] { reserveForDeletion(); });
  connect(takeBack_, &QPushButton::clicked, this, [this] { takeBack(); });
  connect(discList_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* row) { reserveRow(row); });
  connect(cardList_->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { sortCardSide(column); });
  // Clearing and refilling the combo box emits this signal as well. While filling_ is set those
  // changes are passed over, so the list is not read once for each intermediate state; a choice by
  // the user fills it at once, without the timer.
  connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
    if (filling_) return;
    if (address()) {
      fillCityList();
    } else {
      fillCategoryList();
    }
  });
  // Ctrl+A and the Delete key act only while one of the two lists has the focus.
  for (QTreeWidget* list : {discList_, cardList_}) {
    auto* all = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(all, &QShortcut::activated, list, [list] { list->selectAll(); });
    auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] { deleteOrTakeBack(); });
  }

  // Comes last because both refreshes use the controls created above.
  refreshDiscSide();
  refreshCardSide();
}

// The combo box is a child widget and is destroyed after this body by the base class, so retire()
// can still read it here.
ExportPage::~ExportPage() { retire(); }

// May be called before the destructor and again by it; the second call does nothing. It ends the
// page's dealings with the disc: the timer stops, handleMessage drops what still arrives, and the
// current choice is left with the manager for the next page of this kind.
void ExportPage::retire() {
  if (retired_) return;
  retired_ = true;
  cityTimer_.stop();
  // An empty combo box, as when no disc is usable, leaves the earlier remembered name in place.
  if (!combo_->currentText().isEmpty()) {
    (address() ? manager_.rememberedPrefecture() : manager_.rememberedFacility()) = comboText();
  }
}

// Gives the CP932 bytes stored with the item, not the displayed text, since the manager and the
// indexes are asked with those bytes. With nothing chosen the item data is invalid and the result
// is empty, which the fill methods take as nothing to list.
std::string ExportPage::comboText() const {
  const QVariant raw = combo_->currentData(kNameRole);
  return raw.isValid() ? raw.toByteArray().toStdString() : std::string();
}

platform::ui::LRESULT ExportPage::handleMessage(platform::ui::UINT message, platform::ui::WPARAM,
                                                platform::ui::LPARAM lParam) {
  // The lists of a map that has closed are nothing to show.
  if (retired_) return 0;
  // The address and the facility message of a pair are handled alike, because the refresh methods
  // go by the page's own kind_.
  switch (message) {
    case UM_SRCH_ADDR_CARD:
    case UM_SRCH_INST_CARD:
      refreshCardSide();
      break;
    case UM_SRCH_ADDR_ROW:
    case UM_SRCH_INST_ROW:
      // lParam is the position in the manager's reservation list, not a row number of the card
      // side, whose rows may be sorted and include card files.
      updateRow(static_cast<int>(lParam));
      break;
    case UM_SRCH_ADDR_DISC:
    case UM_SRCH_INST_DISC:
      refreshDiscSide();
      break;
    default:
      break;
  }
  return 0;
}

// --- The disc side ---------------------------------------------------------------------------

void ExportPage::refreshDiscSide() {
  // Held until the function returns, so the category list is filled under it, while the city list
  // is filled later from the timer, outside it.
  std::lock_guard lock(discLock_);
  cityTimer_.stop();
  // Mutes the combo box's change handler until the remembered choice is set. Both ways out must
  // clear it again, or the user's later choices would be ignored.
  filling_ = true;
  combo_->clear();
  discList_->clear();
  cities_.clear();
  combo_->setEnabled(true);
  discList_->show();
  noData_->hide();
  const auto& discs = manager_.GetDiscEntries();
  // The first disc entry alone decides whether there is anything to offer; the page then shows the
  // notice in place of the list.
  if (discs.empty() || discs.front().state != kDiscUsable) {
    combo_->setEnabled(false);
    discList_->hide();
    noData_->show();
    filling_ = false;
    return;
  }
  std::vector<std::string> names;
  try {
    if (address()) {
      manager_.indexes().addressTree.GetTodoList(names);
    } else {
      manager_.indexes().ListFacilityNames(names);
    }
  } catch (...) {
    // A failed read is treated as no names: the combo box stays empty, and so does the list,
    // without a message.
    names.clear();
  }
  const std::string& remembered = address() ? manager_.rememberedPrefecture() : manager_.rememberedFacility();
  int chosen = 0;
  for (const auto& name : names) {
    // count() before the item is added is the index that item will get: when the third name
    // matches, it is 2. With no match the first name is chosen.
    if (name == remembered) chosen = combo_->count();
    combo_->addItem(fromCp932(name), QByteArray::fromStdString(name));
  }
  if (combo_->count() > 0) combo_->setCurrentIndex(chosen);
  filling_ = false;
  if (address()) {
    // Cities are read after a delay, so the page can appear first; categories are read straight
    // away below.
    cityTimer_.start();
  } else {
    fillCategoryList();
  }
}

// Runs from the timer and from the combo box. Both lists are emptied first, so a failed search
// leaves an empty list and not the cities of the prefecture shown before.
void ExportPage::fillCityList() {
  const std::string prefecture = comboText();
  discList_->clear();
  cities_.clear();
  if (prefecture.empty()) return;
  try {
    int flag = 0;
    // Read into a node of the page's own: an extraction on the export thread may be walking the
    // cities it read meanwhile (this runs on a timer, also inside a run's modal loop).
    TerravaTreeNode cities;
    ListAddressCitiesForExport(manager_.indexes(), nullptr, nullptr, prefecture, cities_, flag, 1, cities);
  } catch (const TerravaException&) {
    platform::ui::messageBox(window(), exportString(IDS_SEARCH_FAILED), QString(),
                             platform::ui::MB_ICONEXCLAMATION);
    return;
  } catch (const TerravaSrchException&) {
    platform::ui::messageBox(window(), exportString(IDS_SEARCH_FAILED), QString(),
                             platform::ui::MB_ICONEXCLAMATION);
    return;
  }
  const std::string* previous = nullptr;
  for (const auto& city : cities_) {
    // Drops nameless cities and repeats that directly follow one another: A, A, B becomes A, B,
    // but A, B, A keeps three rows. It therefore relies on equal names being adjacent. previous
    // points into an entry of cities_, which must not change during the loop.
    if (city->name.empty() || (previous && *previous == city->name)) continue;
    auto* row = new QTreeWidgetItem(discList_, {fromCp932(city->name)});
    row->setData(0, kNameRole, QByteArray::fromStdString(city->name));
    previous = &city->name;
  }
  // The column can grow but is never narrowed here, so a width the user has dragged wider survives
  // a refill.
  const int width = std::max(discList_->columnWidth(0), widestText(discList_, 0));
  discList_->setColumnWidth(0, width);
  if (discList_->topLevelItemCount() > 0) {
    discList_->setCurrentItem(discList_->topLevelItem(0));
    discList_->scrollToItem(discList_->topLevelItem(0));
  }
}

// The facility page's counterpart of fillCityList; the categories go into rows as they come, with
// no check for repeats.
void ExportPage::fillCategoryList() {
  discList_->clear();
  const std::string name = comboText();
  if (name.empty()) return;
  std::vector<std::string> categories;
  try {
    manager_.indexes().ListFacilityCategories(name, categories);
  } catch (const TerravaException&) {
    platform::ui::messageBox(window(), exportString(IDS_SEARCH_FAILED), QString(),
                             platform::ui::MB_ICONEXCLAMATION);
    return;
  }
  for (const auto& category : categories) {
    auto* row = new QTreeWidgetItem(discList_, {fromCp932(category)});
    row->setData(0, kNameRole, QByteArray::fromStdString(category));
  }
  discList_->setColumnWidth(0, std::max(discList_->columnWidth(0), widestText(discList_, 0)));
  if (discList_->topLevelItemCount() > 0) discList_->setCurrentItem(discList_->topLevelItem(0));
}

void ExportPage::selectAllDiscRows() {
  discList_->selectAll();
  discList_->setFocus();
}

// --- The card side ---------------------------------------------------------------------------

QString ExportPage::sizeText(std::uint32_t size) const {
  // Size 0 stands for "not calculated yet", so a reservation shows this text until the size step
  // has supplied a figure and updateRow puts it in.
  if (size == 0) return exportString(IDS_NOT_CALCULATED);
  // Shows the space taken on the card, not the length of the data: with clusters of 4096 bytes,
  // 5000 bytes take up 8192 and appear as "8 KB".
  const double kb = roundUpToCluster(size, manager_.GetClusterSize()) / 1024.0;
  return QString::asprintf("%.0f KB", kb);
}

// Puts the reservations first and the card files after them, the order seen until a column is
// sorted. It reads the manager's lists directly, so it has to be called from within readLists, as
// refreshCardSide does.
std::vector<ExportPage::CardRow> ExportPage::cardRows() const {
  std::vector<CardRow> rows;
  const auto add = [&](const auto& record, bool reservation, int image, const std::string& first,
                       const std::string& second, const std::string& title) {
    CardRow row;
    row.pair = {first, second, reservation, record.state};
    row.size = record.size;
    row.title = title;
    row.image = image;
    rows.push_back(std::move(row));
  };
  if (address()) {
    // The plus picture marks a reservation that is new or replaces a card file; one in another
    // state gets the plain file picture.
    for (const auto& r : manager_.addrReservations())
      add(r, true, r.state == kNewReservation || r.state == kReservationReplaces ? 1 : 0, r.prefecture,
          r.city, r.discTitle);
    for (const auto& f : manager_.addrCardFiles()) {
      if (f.state == kCardToBeReplaced) continue;  // its reservation's row stands for it
      add(f, false, f.state == kCardToBeDeleted ? 2 : 0, f.prefecture, f.city, f.discTitle);
    }
  } else {
    for (const auto& r : manager_.instReservations())
      add(r, true, r.state == kNewReservation || r.state == kReservationMerges ? 1 : 0, r.facilityName,
          r.category, std::string());
    for (const auto& f : manager_.instCardFiles()) {
      // As with replaced address files, the reservation it is merged into has the row, so the pair
      // is not listed twice.
      if (f.state == kCardToBeMerged) continue;
      add(f, false, f.state == kCardToBeDeleted ? 2 : 0, f.facilityName, f.category, std::string());
    }
  }
  return rows;
}

// All that later steps need is kept as item data: updateRow matches on the names,
// selectedCardPairs reads names and state, and sortRows uses the exact size and title. A facility
// row displays just its category, although its name is stored too.
void ExportPage::addCardRow(const CardRow& card) {
  auto* row = new QTreeWidgetItem(cardList_);
  row->setText(0, fromCp932(address() ? card.pair.first + card.pair.second : card.pair.second));
  row->setIcon(0, cardImage(card.image));
  row->setData(0, kFirstRole, QByteArray::fromStdString(card.pair.first));
  row->setData(0, kSecondRole, QByteArray::fromStdString(card.pair.second));
  row->setData(0, kStateRole, card.pair.state);
  row->setData(0, kSizeRole, QVariant::fromValue(card.size));
  row->setData(0, kTitleRole, QByteArray::fromStdString(card.title));
  row->setData(0, kImageRole, card.image);
  row->setData(0, kReservationRole, card.pair.reservation);
  row->setText(1, sizeText(card.size));
  row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  // Trimmed for display alone; the title kept under kTitleRole stays as it came.
  if (address()) row->setText(2, fromCp932(trimmedRight(card.title)));
}

void ExportPage::refreshCardSide() {
  // Both are filled inside the callback and used after it, so the manager's lists are copied while
  // they may be read and the widgets are rebuilt once that is over.
  bool present = false;
  std::vector<CardRow> rows;
  // While a step changes the lists the rows stay as they are; the step's end refreshes them.
  if (!manager_.readLists(kind_, false, [&] {
        present = manager_.IsCardPresent();
        if (present) rows = cardRows();
      }))
    return;
  cardList_->clear();
  if (!present) {
    cardList_->setEnabled(false);
    return;
  }
  cardList_->setEnabled(true);
  for (const CardRow& row : rows) addCardRow(row);
  // widestText already adds 12 pixels, so the column is 37 wider than the longest text, leaving
  // room for the icon, and at least 100 wide.
  cardList_->setColumnWidth(0, std::max(100, widestText(cardList_, 0) + 25));
  // The rows have just been added in the manager's order; the last sort is repeated in the same
  // direction, without the flip that a click on the header brings. A negative column means nothing
  // has been sorted yet.
  if (lastSortColumn_ >= 0) sortRows(lastSortColumn_, lastSortAscending_);
  if (cardList_->topLevelItemCount() > 0) {
    cardList_->setCurrentItem(cardList_->topLevelItem(0));
    cardList_->scrollToItem(cardList_->topLevelItem(0));
  }
}

// Turns a position in the reservation list into a name pair and then looks for the row with that
// pair. The rest of the card side stays untouched, so selection and scroll position survive while
// sizes arrive one after another.
void ExportPage::updateRow(int reservation) {
  Pair pair;
  std::uint32_t size = 0;
  bool found = false;
  // A size step writes only the sizes, each before it posts its row: the one asked for is read.
  manager_.readLists(kind_, true, [&] {
    // The name fields are passed as pointers to members, so one body serves both record types.
    const auto take = [&](const auto& list, auto first, auto second) {
      // The message may arrive after the list has shrunk; a position that no longer exists leaves
      // found false and nothing is updated.
      if (reservation < 0 || reservation >= static_cast<int>(list.size())) return;
      const auto& r = list[static_cast<std::size_t>(reservation)];
      pair.first = r.*first;
      pair.second = r.*second;
      size = r.size;
      found = true;
    };
    if (address()) {
      take(manager_.addrReservations(), &AddrSrchFileInfo::prefecture, &AddrSrchFileInfo::city);
    } else {
      take(manager_.instReservations(), &InstSrchFileInfo::facilityName, &InstSrchFileInfo::category);
    }
  });
  if (!found) return;
  for (int i = 0; i < cardList_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = cardList_->topLevelItem(i);
    // A card file can carry the same names as a reservation, so its row must be ruled out or it
    // would be given the reservation's size.
    if (!row->data(0, kReservationRole).toBool() ||
        row->data(0, kFirstRole).toByteArray().toStdString() != pair.first ||
        row->data(0, kSecondRole).toByteArray().toStdString() != pair.second)
      continue;
    row->setData(0, kSizeRole, QVariant::fromValue(size));
    row->setText(1, sizeText(size));
  }
}

// Returns copies and not row pointers, because the commands end in refreshCardSide, which deletes
// the rows. The state is the one at the last refresh.
std::vector<ExportPage::Pair> ExportPage::selectedCardPairs() const {
  std::vector<Pair> pairs;
  for (QTreeWidgetItem* row : cardList_->selectedItems()) {
    Pair pair;
    pair.first = row->data(0, kFirstRole).toByteArray().toStdString();
    pair.second = row->data(0, kSecondRole).toByteArray().toStdString();
    pair.reservation = row->data(0, kReservationRole).toBool();
    pair.state = row->data(0, kStateRole).toInt();
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

void ExportPage::showMessage(unsigned text) {
  platform::ui::messageBox(window(), exportString(text), exportString(IDS_SELECTION_CAPTION),
                           platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
  cardList_->setFocus();
}

// --- Commands --------------------------------------------------------------------------------

void ExportPage::reserveRow(QTreeWidgetItem* row) {
  if (!row) return;
  // A double click reserves that one row, even if others were selected, and then takes the same
  // path as the button.
  discList_->clearSelection();
  row->setSelected(true);
  reserveSelected();
}

void ExportPage::reserveSelected() {
  // The manager's card flag follows the card export manager's drive (its card events).
  if (!manager_.IsCardPresent()) {
    ::DataExportManager::GetSoleInstance().ShowCardNotInserted();
    return;
  }
  // A facility's answer comes through a callback, so a command can still be under way when the
  // button is pressed again; the second press is dropped until reservedAll clears the flag.
  if (reserving_) return;
  // Shared with the callbacks, which may outlive this call. It holds copies of the names, so a
  // refill of the disc list in between does not alter what is being reserved.
  auto reserving = std::make_shared<Reserving>();
  reserving->first = comboText();
  for (QTreeWidgetItem* row : discList_->selectedItems())
    reserving->names.push_back(row->data(0, kNameRole).toByteArray().toStdString());
  reserving_ = true;
  reserveNext(reserving, 0);
}

void ExportPage::reserveNext(std::shared_ptr<Reserving> reserving, std::size_t next) {
  // Reached when nothing was selected: the command still ends through reservedAll, which clears
  // reserving_.
  if (next == reserving->names.size()) return reservedAll(*reserving, NameReserved::kNotReserved);
  reserveName(reserving->first, reserving->names[next],
              [page = QPointer<ExportPage>(this), reserving, next](NameReserved last) {
                // The page may have been destroyed while the answer was pending; the QPointer is
                // then null and the chain ends without touching it.
                if (!page) return;
                reserving->any |= last == NameReserved::kReserved;
                // The rows were chosen for the card the command began on: another card, or none,
                // ends it.
                if (last == NameReserved::kDiscFailed || last == NameReserved::kCardChanged ||
                    next + 1 == reserving->names.size())
                  return page->reservedAll(*reserving, last);
                // Names go strictly one after another, each begun when the one before has been
                // answered. With three names the calls run with 0, 1 and 2, and the answer to 2
                // ends the chain. A city is answered within reserveName itself, so each city nests
                // the calls one level deeper.
                page->reserveNext(reserving, next + 1);
              });
}

// Common end of the chain, whether finished or broken off. Names reserved before a disc failure
// stay reserved, which is why the size state and the card side are brought up to date before the
// message is shown.
void ExportPage::reservedAll(const Reserving& reserving, NameReserved last) {
  reserving_ = false;
  if (reserving.any && last != NameReserved::kCardChanged)
    manager_.PostSizeState(pane(), convoya::kSizeNotCalculated);
  refreshCardSide();
  if (last == NameReserved::kDiscFailed)
    platform::ui::messageBox(window(), exportString(IDS_SEARCH_FAILED), QString(),
                             platform::ui::MB_ICONEXCLAMATION);
}

// Brings the manager's two ways of answering into one: a facility reports through a callback, a
// city by return value or exception, and the caller sees a NameReserved through done in both
// cases.
void ExportPage::reserveName(const std::string& first, const std::string& name,
                             std::function<void(NameReserved)> done) {
  if (!address()) {
    manager_.ReserveInstExport(first, name, [done = std::move(done)](SearchDataExportImpl::FacilityReservation made) {
      switch (made) {
        case SearchDataExportImpl::FacilityReservation::kMade:
          return done(NameReserved::kReserved);
        case SearchDataExportImpl::FacilityReservation::kNotMade:
          return done(NameReserved::kNotReserved);
        case SearchDataExportImpl::FacilityReservation::kDiscFailed:
          return done(NameReserved::kDiscFailed);
      }
    });
    return;
  }
  // The starting value is what the empty catch blocks rely on: when reserveCity throws one of the
  // two exceptions, it stays at kDiscFailed.
  NameReserved reserved = NameReserved::kDiscFailed;
  try {
    switch (manager_.reserveCity(first, name)) {
      case SearchDataExportImpl::CityReservation::kMade:
        reserved = NameReserved::kReserved;
        break;
      case SearchDataExportImpl::CityReservation::kNotMade:
        reserved = NameReserved::kNotReserved;
        break;
      case SearchDataExportImpl::CityReservation::kCardChangedMeanwhile:
        reserved = NameReserved::kCardChanged;
        break;
    }
  } catch (const TerravaSrchException&) {
  } catch (const TerravaException&) {
  }
  // Called outside the try block, since done goes on to the next name; an exception from there
  // must not be taken for a failure of this city.
  done(reserved);
}

void ExportPage::reserveForDeletion() {
  bool allApplied = true;
  for (const Pair& pair : selectedCardPairs()) {
    // &= evaluates its right side even when allApplied is already false, so a refused row does not
    // stop the others. If the second of three is refused, the first and third are still marked,
    // and the message appears once at the end. Using && here would skip the third.
    allApplied &= address() ? manager_.MarkAddrCardFile(pair.first, pair.second, kCardToBeDeleted)
                            : manager_.MarkInstCardDelete(pair.first, pair.second);
  }
  manager_.PostSizeState(pane(), convoya::kSizeNotCalculated);
  refreshCardSide();
  if (!allApplied) showMessage(IDS_DELETE_ONLY_CARD_FILES);
}

void ExportPage::takeBack() {
  bool allApplied = true;
  for (const Pair& pair : selectedCardPairs()) {
    // Follows the pattern of reserveForDeletion: each selected row is tried, and one message
    // covers all that could not be taken back.
    allApplied &= address() ? manager_.CancelAddrReservation(pair.first, pair.second)
                            : manager_.CancelInstReservation(pair.first, pair.second);
  }
  manager_.PostSizeState(pane(), convoya::kSizeNotCalculated);
  refreshCardSide();
  if (!allApplied) showMessage(IDS_TAKE_BACK_ONLY_RESERVED);
}

// The Delete key gets here from either list, but the rows come from the card side's selection.
// Unlike the two buttons it picks the action row by row and skips the others without a message: a
// reservation that replaces or merges with a card file has to be taken back with the button.
void ExportPage::deleteOrTakeBack() {
  for (const Pair& pair : selectedCardPairs()) {
    if (!pair.reservation && pair.state == kOnCard) {
      if (address()) {
        manager_.MarkAddrCardFile(pair.first, pair.second, kCardToBeDeleted);
      } else {
        manager_.MarkInstCardDelete(pair.first, pair.second);
      }
    } else if (pair.reservation && pair.state == kNewReservation) {
      if (address()) {
        manager_.CancelAddrReservation(pair.first, pair.second);
      } else {
        manager_.CancelInstReservation(pair.first, pair.second);
      }
    }
  }
  manager_.PostSizeState(pane(), convoya::kSizeNotCalculated);
  refreshCardSide();
}

// --- Sorting ---------------------------------------------------------------------------------

void ExportPage::sortCardSide(int column) {
  // Keeps the index within ascending_ and refuses the third column on the facility page, which
  // lacks it.
  if (column < 0 || column >= cardList_->columnCount() || column > 2) return;
  const bool ascending = ascending_[column];
  sortRows(column, ascending);
  // Flips the direction for the next click on this column; the other columns keep theirs. The
  // direction just used is stored separately, so that refreshCardSide can repeat it.
  ascending_[column] = !ascending_[column];
  lastSortColumn_ = column;
  lastSortAscending_ = ascending;
}

// Takes the rows out of the list, sorts them with keys read once per row, and puts them back.
// takeTopLevelItem hands over ownership, so each row must be added again or it would leak.
void ExportPage::sortRows(int column, bool ascending) {
  struct Key {
    std::string text;
    std::uint32_t size;
    std::string title;
  };
  auto keyOf = [](QTreeWidgetItem* row) {
    // Uses both names even on the facility page, so its first column sorts by facility name and
    // then category, though just the category is visible.
    return Key{row->data(0, kFirstRole).toByteArray().toStdString() +
                   row->data(0, kSecondRole).toByteArray().toStdString(),
               row->data(0, kSizeRole).value<std::uint32_t>(),
               row->data(0, kTitleRole).toByteArray().toStdString()};
  };
  std::vector<std::pair<Key, QTreeWidgetItem*>> rows;
  while (cardList_->topLevelItemCount() > 0) {
    QTreeWidgetItem* row = cardList_->takeTopLevelItem(0);
    rows.emplace_back(keyOf(row), row);
  }
  // Rows that compare equal keep their previous order, so sorting by title and then by size leaves
  // equal sizes in title order. Descending tests c > 0 and does not reverse the result, which
  // keeps ties in order there too.
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    int c = 0;
    if (column == 0) {
      c = compareCp932NoCase(a.first.text, b.first.text);
    } else if (column == 1) {
      // Compares instead of subtracting, as a difference of unsigned sizes would wrap around.
      // Exact bytes count, not the rounded KB, and sizes not yet calculated, being 0, come first
      // when ascending.
      c = a.first.size < b.first.size ? -1 : a.first.size > b.first.size ? 1 : 0;
    } else {
      c = compareCp932NoCase(a.first.title, b.first.title);
    }
    return ascending ? c < 0 : c > 0;
  });
  for (auto& [key, row] : rows) cardList_->addTopLevelItem(row);
}

// --- Painting and layout ---------------------------------------------------------------------

void ExportPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kPageColour);
}

void ExportPage::resizeEvent(QResizeEvent*) { layoutControls(); }

// Works everything out afresh from the page's rectangle. At a width of 400 the inner area starts
// at 13 and is 374 wide: the disc side gets 124, the card side starts at 13 + 124 + 44 = 181 and
// gets 205, and its two buttons get 100 each with a gap of 4.
void ExportPage::layoutControls() {
  const QRect area = rect().adjusted(5, 5, -5, -5);
  frame_->setGeometry(area);
  const QRect inner = area.adjusted(8, 18, -8, -8);
  // The minimum sizes here and below keep the lists usable in a very small window, at the price of
  // controls reaching beyond the frame.
  const int discWidth = std::max(80, inner.width() / 3);
  const int buttonColumn = 44;
  const int rowHeight = 24;
  comboLabel_->setGeometry(inner.left(), inner.top(), discWidth, 18);
  combo_->setGeometry(inner.left(), inner.top() + 18, discWidth, rowHeight);
  const int listTop = inner.top() + 18 + rowHeight + 4;
  const int listHeight = std::max(40, inner.bottom() - listTop - rowHeight - 4);
  discList_->setGeometry(inner.left(), listTop, discWidth, listHeight);
  noData_->setGeometry(inner.left(), listTop, discWidth, listHeight);
  selectAll_->setGeometry(inner.left(), listTop + listHeight + 4, discWidth, rowHeight);
  // Sits in the 44-pixel gap between the lists, 32 wide with 6 free on either side, and is centred
  // on the height of the disc list.
  reserve_->setGeometry(inner.left() + discWidth + 6, listTop + listHeight / 2 - 30, buttonColumn - 12, 60);
  const int cardLeft = inner.left() + discWidth + buttonColumn;
  const int cardWidth = std::max(80, inner.right() - cardLeft);
  // Starts level with the combo box's label, higher than the disc list, but ends at the same
  // height, so the buttons below both lists form one row.
  cardList_->setGeometry(cardLeft, inner.top(), cardWidth, listTop + listHeight - inner.top());
  const int half = (cardWidth - 4) / 2;
  reserveDelete_->setGeometry(cardLeft, listTop + listHeight + 4, half, rowHeight);
  takeBack_->setGeometry(cardLeft + half + 4, listTop + listHeight + 4, half, rowHeight);
}

}  // namespace searchexport
