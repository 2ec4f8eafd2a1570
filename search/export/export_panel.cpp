/*
 * Lays out and paints the panel, and ties its two pages to the manager while the map is open. The
 * constructor registers the pages, so that the manager's posts about disc, card and sizes reach
 * them, and retire() withdraws them. A reset click goes straight to the manager, which answers by
 * posting to the pages.
 */
#include "export/export_panel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

#include "export/export_page.h"
#include "export/export_strings.h"
#include "export/search_data_export_impl.h"
#include "platform/ui/cp932_text.h"

namespace searchexport {

namespace {

const QColor kPanelColour(236, 233, 216);

// The header's picture of the card and of the handheld.
void drawCardAndHandheld(QPainter& p, int x, int y) {
  p.setPen(QColor(80, 80, 80));
  p.setBrush(QColor(60, 90, 160));
  p.drawRoundedRect(x, y, 30, 40, 3, 3);
  p.fillRect(x + 5, y + 5, 20, 8, QColor(240, 200, 60));
  p.setBrush(QColor(120, 120, 130));
  p.drawRoundedRect(x + 40, y - 4, 34, 48, 5, 5);
  p.fillRect(x + 45, y + 2, 24, 24, QColor(160, 200, 150));
}

}  // namespace

ExportPanel::ExportPanel(SearchDataExportImpl& manager, QWidget* parent)
    : MessageTarget<QWidget>(parent), manager_(manager) {
  setObjectName("SearchExportPanel");
  reset_ = new QPushButton(exportString(IDC_RESET), this);
  reset_->setObjectName("ResetButton");
  reset_->adjustSize();
  connect(reset_, &QPushButton::clicked, this, [this] { manager_.ResetReservations(); });
  addressPage_ = new ExportPage(manager_, SrchKind::kAddress, this);
  addressPage_->show();
  // Registered only once built, since the manager may post to a page as soon as it knows it.
  manager_.SetAddrPage(addressPage_);
  facilityPage_ = new ExportPage(manager_, SrchKind::kFacility, this);
  facilityPage_->show();
  manager_.SetInstPage(facilityPage_);
  raise();
}

// Retiring first leaves the manager no pointer to a deleted page. Deleting a child also takes it
// off its parent's list, so QWidget does not free it again.
ExportPanel::~ExportPanel() {
  retire();
  delete addressPage_;
  delete facilityPage_;
}

void ExportPanel::retire() {
  // Once given up, the panel is freed later, maybe after its manager: it touches it no more.
  if (retired_) return;
  retired_ = true;
  // Cleared only while it is still this panel's page, so that another panel's registration stays.
  if (manager_.addrPage() == addressPage_) manager_.SetAddrPage(nullptr);
  if (manager_.instPage() == facilityPage_) manager_.SetInstPage(nullptr);
  addressPage_->retire();
  facilityPage_->retire();
}

void ExportPanel::resizeEvent(QResizeEvent*) {
  // A height of 465 gives each page 200, at y 65 and 265; less than the header's height gives 0.
  const int pageHeight = std::max(0, (height() - kHeaderHeight) / 2);
  addressPage_->setGeometry(0, kHeaderHeight, width(), pageHeight);
  facilityPage_->setGeometry(0, kHeaderHeight + pageHeight, width(), pageHeight);
  reset_->move(width() - 5 - reset_->width(), (kHeaderHeight - reset_->height()) / 2);
}

void ExportPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kPanelColour);
  drawCardAndHandheld(p, 10, 12);
  const QFontMetrics metrics(font());
  const int left = 100;
  p.setPen(Qt::black);
  p.drawText(QRect(left, 0, 120, kHeaderHeight / 2), Qt::AlignVCenter | Qt::AlignLeft,
             exportString(IDS_CARD_NAME));
  const QString map = exportString(IDS_MAP_LABEL) + " " + platform::ui::fromCp932(manager_.GetDiscTitle());
  // The title is cut to end 10 pixels before the reset button; a narrow panel leaves it no room.
  const int room = std::max(0, reset_->x() - 10 - left);
  p.drawText(QRect(left, kHeaderHeight / 2, room, kHeaderHeight / 2), Qt::AlignVCenter | Qt::AlignLeft,
             metrics.elidedText(map, Qt::ElideRight, room));
}

}  // namespace searchexport
