#pragma once
// One page of the export selection panel: the disc side (the prefecture's cities, or the facility
// name's categories) on the left, reserved with the reserve button or a double-click, and the card
// side (the reservations and the search files on the card) on the right, where card files are
// reserved for deletion and reservations taken back. The manager tells the page by posted messages
// when the disc, the card or a reservation's size changes.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disc/disc_index.h"
#include "export/search_data_export_impl.h"
#include "platform/ui/messages.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace searchexport {

class ExportPage : public platform::ui::MessageTarget<QWidget> {
 public:
  // Roles of the card-side rows, which hold what they show (the manager's lists are read again
  // on other threads): the pair in code page 932, the record's state and size, the disc title.
  static constexpr int kFirstRole = Qt::UserRole;      // prefecture or facility name
  static constexpr int kImageRole = Qt::UserRole + 1;  // 0 on the card, 1 reserved, 2 to delete
  static constexpr int kReservationRole = Qt::UserRole + 2;
  static constexpr int kSecondRole = Qt::UserRole + 3;  // city or category
  static constexpr int kStateRole = Qt::UserRole + 4;
  static constexpr int kSizeRole = Qt::UserRole + 5;
  static constexpr int kTitleRole = Qt::UserRole + 6;
  // Role of the disc-side rows: the name in code page 932.
  static constexpr int kNameRole = Qt::UserRole;
  static constexpr int kCityListDelayMs = 500;

  ExportPage(SearchDataExportImpl& manager, SrchKind kind, QWidget* parent);
  ~ExportPage() override;

  // The map closes: the page keeps the user's last choice in the manager and shows nothing more.
  void retire();

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

  // The commands.
  void reserveSelected();
  void reserveRow(QTreeWidgetItem* row);
  void reserveForDeletion();
  void takeBack();
  void deleteOrTakeBack();
  void selectAllDiscRows();
  void sortCardSide(int column);

  void refreshDiscSide();
  void refreshCardSide();
  void updateRow(int reservation);
  void fillCityList();
  void fillCategoryList();

  QComboBox* combo() const { return combo_; }
  QTreeWidget* discList() const { return discList_; }
  QTreeWidget* cardList() const { return cardList_; }
  QLabel* noDataText() const { return noData_; }
  // Runs once, kCityListDelayMs after the prefectures are listed, and lists the cities.
  const QTimer& cityListTimer() const { return cityTimer_; }
  QPushButton* reserveButton() const { return reserve_; }
  QPushButton* deleteButton() const { return reserveDelete_; }
  QPushButton* takeBackButton() const { return takeBack_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QGroupBox* frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Pair {
    std::string first;   // prefecture or facility name
    std::string second;  // city or category
    bool reservation = false;
    int state = 0;
  };
  // What one card-side row shows.
  struct CardRow {
    Pair pair;
    std::uint32_t size = 0;
    std::string title;
    int image = 0;
  };
  bool address() const { return kind_ == SrchKind::kAddress; }
  int pane() const { return address() ? 1 : 2; }
  std::vector<Pair> selectedCardPairs() const;
  QString sizeText(std::uint32_t size) const;
  // The card side as the manager's lists hold it now (read through the manager).
  std::vector<CardRow> cardRows() const;
  void addCardRow(const CardRow& row);
  // Reserves one disc-side name, and calls `done` with how it went: at once for a city, once the
  // card's file of the category has been compared with the disc (off this thread) for a facility.
  // A disc that cannot be read (taken out) is reported by the caller and throws nothing here.
  enum class NameReserved { kReserved, kNotReserved, kDiscFailed, kCardChanged };
  void reserveName(const std::string& first, const std::string& name, std::function<void(NameReserved)> done);
  // The names chosen, from the `next`th on, reserved one after the other.
  struct Reserving {
    std::string first;
    std::vector<std::string> names;
    bool any = false;
  };
  void reserveNext(std::shared_ptr<Reserving> reserving, std::size_t next);
  void reservedAll(const Reserving& reserving, NameReserved last);
  // A command's reservations are under way: another waits for them.
  bool reserving_ = false;
  void sortRows(int column, bool ascending);
  void layoutControls();
  void showMessage(unsigned text);
  std::string comboText() const;

  SearchDataExportImpl& manager_;
  const SrchKind kind_;
  QGroupBox* frame_ = nullptr;
  QLabel* comboLabel_ = nullptr;
  QComboBox* combo_ = nullptr;
  QTreeWidget* discList_ = nullptr;
  QTreeWidget* cardList_ = nullptr;
  QPushButton* selectAll_ = nullptr;
  QPushButton* reserve_ = nullptr;
  QPushButton* reserveDelete_ = nullptr;
  QPushButton* takeBack_ = nullptr;
  QLabel* noData_ = nullptr;
  QTimer cityTimer_;
  bool retired_ = false;
  // The disc-side rows of the address page point at these.
  TerravaIndexItems cities_;
  std::mutex discLock_;
  bool ascending_[3] = {true, true, true};
  int lastSortColumn_ = -1;
  bool lastSortAscending_ = true;
  bool filling_ = false;
};

// Compares two code page 932 texts without regard to the case of their single-byte letters.
int compareCp932NoCase(const std::string& a, const std::string& b);

}  // namespace searchexport
