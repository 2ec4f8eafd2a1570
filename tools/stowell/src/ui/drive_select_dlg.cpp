/*
 * Builds a small modal dialog from an in-memory template and fills a single-selection list with
 * the candidate drives. Each row shows a friendly name and carries the raw drive string in a
 * hidden column, which is what the preselection compares and what OK copies into chosen_.
 */
#include "drive_select_dlg.h"

#include <QFileIconProvider>
#include <QTimer>

#include "platform/drive_table.h"
#include "qt_prompter.h"
#include "report_list.h"
#include "string_ids.h"

namespace stowell::ui {

namespace pui = platform::ui;

namespace {

pui::DialogTemplate driveTemplate() {
  pui::DialogTemplate t;
  t.id = IDD_DRIVE_SELECT;
  t.caption = QStringLiteral("ドライブの選択");
  t.fontFamily = QStringLiteral("MS UI Gothic");
  t.size = QSize(186, 120);
  t.styles = pui::kSystemMenu;
  // Positions are in dialog units: the text ends at 25 and the button starts at 99, and the
  // constructor puts the list between them, from 28 to 93.
  t.controls = {
      {pui::ControlKind::Text, pui::IDC_STATIC,
       QStringLiteral("下記のドライブが見つかりました。使用するドライブを選択して下さい。"),
       QRect(7, 7, 172, 18)},
      {pui::ControlKind::DefPushButton, pui::IDOK, QStringLiteral("OK"), QRect(68, 99, 50, 14),
       pui::kTabStop},
  };
  return t;
}

// The name the file manager shows for a drive: its volume folder's name and the letter.
QString displayName(const std::string& drive) {
  // Reads the first character, so a candidate must not be empty. A drive "E:" with the root
  // /media/CARD shows as "CARD (E:)"; a drive that is not in the table, or whose root has no last
  // folder name, shows as "E:" alone.
  const auto info = platform::currentDrives().find(drive[0]);
  const QString folder = info ? QString::fromStdString(info->root.filename().string()) : QString();
  return folder.isEmpty() ? qs(drive) : QStringLiteral("%1 (%2)").arg(folder, qs(drive));
}

}  // namespace

CDriveSelectDlg::CDriveSelectDlg(std::vector<std::string> candidates, std::string previous, QWidget* parent)
    : TemplateDialog(driveTemplate(), parent),
      candidates_(std::move(candidates)),
      previous_(std::move(previous)) {
  list_ = makeReportList(this, IDC_DRIVE_LIST, units().toPixels(QRect(7, 28, 172, 65)), false);
  list_->setColumnCount(2);
  list_->setHeaderLabels({qs(loadString(IDS_DRIVE_NAME)), QString()});
  // One share of one gives the visible column the list's whole width; the hidden column needs
  // none.
  keepColumnShares(list_, {1}, 1);
  list_->setColumnHidden(1, true);
  QFileIconProvider icons;
  for (const std::string& drive : candidates_) {
    auto* item = new QTreeWidgetItem(list_, {displayName(drive), qs(drive)});
    item->setIcon(0, icons.icon(QFileIconProvider::Drive));
  }
  // Runs from the event loop, after the constructor has returned. The first row is the fallback,
  // and a row equal to the previous drive replaces it; with no rows nothing is picked.
  QTimer::singleShot(10, this, [this] {
    list_->setFocus();
    QTreeWidgetItem* pick = list_->topLevelItemCount() ? list_->topLevelItem(0) : nullptr;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
      if (list_->topLevelItem(i)->text(1) == qs(previous_)) pick = list_->topLevelItem(i);
    }
    if (pick) {
      list_->setCurrentItem(pick);
      pick->setSelected(true);
    }
  });
}

void CDriveSelectDlg::onOK() {
  const auto selected = list_->selectedItems();
  if (selected.isEmpty()) {
    showString(this, IDS_SELECT_DRIVE);
  } else {
    chosen_ = utf8(selected.front()->text(1));
  }
  done(pui::IDOK);
}

}  // namespace stowell::ui
