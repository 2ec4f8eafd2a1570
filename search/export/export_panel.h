#pragma once
// The export selection panel in the map frame: a painted header (the card and the handheld, the
// card's name and the open map's title), the reset button, and the address page above the
// facility page.

#include <QWidget>

#include "platform/ui/messages.h"

class QPushButton;

namespace searchexport {

class ExportPage;
class SearchDataExportImpl;

class ExportPanel : public platform::ui::MessageTarget<QWidget> {
 public:
  static constexpr int kHeaderHeight = 65;

  ExportPanel(SearchDataExportImpl& manager, QWidget* parent);
  ~ExportPanel() override;

  platform::ui::LRESULT handleMessage(platform::ui::UINT, platform::ui::WPARAM,
                                      platform::ui::LPARAM) override {
    return 0;
  }

  // The map closes: the steps post to the pages no more, and the pages keep the user's last
  // choices in the manager.
  void retire();

  ExportPage* addressPage() const { return addressPage_; }
  ExportPage* facilityPage() const { return facilityPage_; }
  QPushButton* resetButton() const { return reset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SearchDataExportImpl& manager_;
  ExportPage* addressPage_ = nullptr;
  ExportPage* facilityPage_ = nullptr;
  QPushButton* reset_ = nullptr;
  bool retired_ = false;
};

}  // namespace searchexport
