/*
 * Shows and edits the association table, and asks for the application name and card folder of a
 * file not yet registered. Templates lay out the three dialogs, and their edit fields are reached
 * by control ID. The two entry dialogs check their input in onOK and close with IDOK only when it
 * passes; the caller then reads the values from the dialog's members. The list dialog changes the
 * table as soon as an entry is added or a question is answered with Yes, not at its own OK. Card
 * folders come from typing or from BrowseCardFolder.
 */
#include "assoc_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include "entry_checks.h"
#include "platform/drive_table.h"
#include "qt_prompter.h"
#include "report_list.h"
#include "string_ids.h"

namespace stowell::ui {

namespace pui = platform::ui;
namespace fs = std::filesystem;

namespace {

const QString kFont = QStringLiteral("MS UI Gothic");

// Gives null when the ID is not that of an edit field. Callers use the result untested, so the ID
// must stand as an Edit in the dialog's own template.
QLineEdit* edit(const pui::TemplateDialog& dialog, int id) {
  return qobject_cast<QLineEdit*>(dialog.control(id));
}

pui::DialogTemplate listTemplate() {
  pui::DialogTemplate t{
      IDD_ASSOC_LIST, QStringLiteral("関連付けの設定"), kFont, 9, QSize(300, 170), pui::kSystemMenu, {}};
  // The list itself is not among these controls: the constructor adds it at x 7 with width 229. It
  // ends at 236, which leaves 7 units before the buttons at 243, so a change of either place needs
  // the other checked.
  t.controls = {
      {pui::ControlKind::PushButton, IDC_ADD, QStringLiteral("追加"), QRect(243, 7, 50, 14), pui::kTabStop},
      {pui::ControlKind::PushButton, IDC_REMOVE, QStringLiteral("削除"), QRect(243, 25, 50, 14),
       pui::kTabStop},
      {pui::ControlKind::PushButton, IDC_DEFAULTS, QStringLiteral("初期設定"), QRect(243, 43, 50, 14),
       pui::kTabStop},
      {pui::ControlKind::DefPushButton, pui::IDOK, QStringLiteral("OK"), QRect(243, 131, 50, 14),
       pui::kTabStop},
      {pui::ControlKind::PushButton, pui::IDCANCEL, QStringLiteral("ｷｬﾝｾﾙ"), QRect(243, 149, 50, 14),
       pui::kTabStop},
  };
  return t;
}

pui::DialogTemplate entryTemplate() {
  pui::DialogTemplate t{
      IDD_ASSOC_ENTRY, QStringLiteral("関連付けの設定"), kFont, 9, QSize(260, 110), pui::kSystemMenu, {}};
  t.controls = {
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("各値を入れて下さい"), QRect(7, 7, 180, 10)},
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("アプリケーション名"), QRect(7, 24, 70, 10)},
      {pui::ControlKind::Edit, IDC_ENTRY_APP, {}, QRect(80, 22, 120, 13), pui::kTabStop},
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("Creator ID"), QRect(7, 42, 70, 10)},
      {pui::ControlKind::Edit, IDC_ENTRY_CREATOR, {}, QRect(80, 40, 40, 13), pui::kTabStop},
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("コピー先フォルダ"), QRect(7, 60, 70, 10)},
      {pui::ControlKind::Edit, IDC_ENTRY_FOLDER, {}, QRect(80, 58, 120, 13), pui::kTabStop},
      {pui::ControlKind::PushButton, IDC_BROWSE, QStringLiteral("参照"), QRect(204, 58, 50, 13),
       pui::kTabStop},
      {pui::ControlKind::DefPushButton, pui::IDOK, QStringLiteral("OK"), QRect(148, 89, 50, 14),
       pui::kTabStop},
      {pui::ControlKind::PushButton, pui::IDCANCEL, QStringLiteral("ｷｬﾝｾﾙ"), QRect(204, 89, 50, 14),
       pui::kTabStop},
  };
  return t;
}

pui::DialogTemplate newEntryTemplate() {
  pui::DialogTemplate t{IDD_NEW_ENTRY,   QStringLiteral("新規登録"), kFont, 9,
                        QSize(260, 120), pui::kSystemMenu,           {}};
  // IDC_NEW_FILE has no kTabStop, as it only shows the file's name; the constructor makes it
  // read-only.
  t.controls = {
      {pui::ControlKind::Text, pui::IDC_STATIC,
       QStringLiteral("未登録のアプリ/データです。アプリケーション名とコピー先フォルダを指定して下さい。"),
       QRect(7, 7, 246, 18)},
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("ファイル名："), QRect(7, 32, 70, 10)},
      {pui::ControlKind::Edit, IDC_NEW_FILE, {}, QRect(80, 30, 120, 13)},
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("アプリケーション名"), QRect(7, 50, 70, 10)},
      {pui::ControlKind::Edit, IDC_NEW_APP, {}, QRect(80, 48, 120, 13), pui::kTabStop},
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("コピー先フォルダ"), QRect(7, 68, 70, 10)},
      {pui::ControlKind::Edit, IDC_NEW_FOLDER, {}, QRect(80, 66, 120, 13), pui::kTabStop},
      {pui::ControlKind::PushButton, IDC_BROWSE, QStringLiteral("フォルダ選択"), QRect(204, 66, 50, 13),
       pui::kTabStop},
      {pui::ControlKind::DefPushButton, pui::IDOK, QStringLiteral("OK"), QRect(148, 99, 50, 14),
       pui::kTabStop},
      {pui::ControlKind::PushButton, pui::IDCANCEL, QStringLiteral("ｷｬﾝｾﾙ"), QRect(204, 99, 50, 14),
       pui::kTabStop},
  };
  return t;
}

void browseInto(QWidget* owner, CardDriveFinder& drives, QLineEdit* field) {
  // A cancelled choice, or one outside the known drives, leaves what the field held.
  if (const auto folder = BrowseCardFolder(owner, drives)) {
    field->setText(qs(*folder));
    field->end(false);  // show the end of the path
  }
}

}  // namespace

std::optional<std::string> BrowseCardFolder(QWidget* owner, CardDriveFinder& drives) {
  // The drive serves only to pick the folder the file dialog starts in. With no drive, or a path
  // that cannot be resolved, start stays empty and the dialog opens all the same.
  const std::string drive = drives.GetCardDrive(kInteractive);
  QString start;
  if (!drive.empty()) {
    try {
      start = QString::fromStdString(platform::resolveWindowsPath(drive + "\\PALM\\PROGRAMS").string());
    } catch (const std::exception&) {
    }
  }
  const QString chosen = QFileDialog::getExistingDirectory(owner, qs(loadString(IDS_BROWSE_TITLE)), start);
  if (chosen.isEmpty()) return std::nullopt;
  // The card path is the chosen folder's place under the root of the drive that holds it (a
  // card mounted inside a fixed disk belongs to the card).
  const auto place = platform::currentDrives().locate(fs::path(chosen.toStdString()));
  // A folder on none of the known drives has no card path, and counts as no choice.
  if (!place) return std::nullopt;
  std::string folder;
  // The parts PALM and PROGRAMS become "\PALM\PROGRAMS", with no drive in front. For the drive's
  // root the loop adds nothing, so the return below gives "\".
  for (const auto& part : place->below) folder += "\\" + part.string();
  return folder.empty() ? std::string("\\") : folder;
}

CAssocListDlg::CAssocListDlg(CAssocTable& table, CardDriveFinder& drives, QWidget* parent)
    : TemplateDialog(listTemplate(), parent), table_(table), drives_(drives) {
  list_ = makeReportList(this, IDC_ASSOC_LIST, units().toPixels(QRect(7, 7, 229, 156)), true);
  // fill and removeSelected count on this column order: application 0, creator ID 1, folder 2.
  list_->setColumnCount(3);
  list_->setHeaderLabels(
      {qs(loadString(IDS_COL_APP)), qs(loadString(IDS_COL_CREATOR)), qs(loadString(IDS_COL_CARD_FOLDER))});
  keepColumnShares(list_, {2, 1, 3}, 6);
  fill();
}

// Rebuilds the whole list from the table. clear deletes the old rows, so no row pointer or
// selection outlives a call; the new rows belong to list_.
void CAssocListDlg::fill() {
  list_->clear();
  table_.ForEach([&](const AssocRecord& r) {
    new QTreeWidgetItem(list_, {qs(r.appName), qs(r.creatorId), qs(r.cardFolder)});
  });
}

void CAssocListDlg::onCommand(int id) {
  if (id == IDC_ADD) {
    CAssocEntryDlg entry(table_, drives_, this);
    if (pui::runModal(entry) == pui::IDOK) {
      // Append takes the creator ID first and the application name last, unlike checkAssocEntry,
      // which starts with the name.
      table_.Append(entry.creatorId, entry.cardFolder, entry.appName);
      fill();
    }
  } else if (id == IDC_DEFAULTS) {
    if (pui::messageBox(this, qs(loadString(IDS_RESET_ASK)), QApplication::applicationDisplayName(),
                        pui::MB_YESNO | pui::MB_ICONQUESTION) == pui::IDYES) {
      table_.Reset();
      fill();
    }
  } else if (id == IDC_REMOVE) {
    removeSelected();
  }
}

void CAssocListDlg::removeSelected() {
  if (list_->selectedItems().isEmpty()) {
    showString(this, IDS_SELECT_ITEMS);
    return;
  }
  // The index moves on only past a row that stays. With rows 1 and 2 selected, a Yes for row 1
  // moves the old row 2 up to index 1, and an increment there would skip it.
  for (int i = 0; i < list_->topLevelItemCount();) {
    QTreeWidgetItem* row = list_->topLevelItem(i);
    if (!row->isSelected()) {
      ++i;
      continue;
    }
    const QString text = qs(loadString(IDS_REMOVE_ASK)) + qs(loadString(IDS_REMOVE_APP)) + row->text(0) +
                         "    \n" + qs(loadString(IDS_REMOVE_CREATOR)) + row->text(1) + "    \n" +
                         qs(loadString(IDS_REMOVE_FOLDER)) + row->text(2) + "    \n\n";
    if (pui::messageBox(this, text, QApplication::applicationDisplayName(),
                        pui::MB_YESNO | pui::MB_ICONQUESTION) == pui::IDYES) {
      // Must come before the delete, as the creator ID is read from the row. Deleting the item
      // also takes it out of the list.
      table_.Remove(utf8(row->text(1)));
      delete row;
      continue;
    }
    // A row kept by a No loses its selection, so no row already asked about is still marked when
    // the loop ends.
    row->setSelected(false);
    ++i;
  }
}

CAssocEntryDlg::CAssocEntryDlg(const CAssocTable& table, CardDriveFinder& drives, QWidget* parent)
    : TemplateDialog(entryTemplate(), parent), table_(table), drives_(drives) {
  // The limit counts UTF-16 units, not bytes, so it does not by itself make a valid ID; the text
  // still goes through checkAssocEntry.
  edit(*this, IDC_ENTRY_CREATOR)->setMaxLength(4);
  edit(*this, IDC_ENTRY_APP)->setFocus();
}

void CAssocEntryDlg::onOK() {
  appName = utf8(edit(*this, IDC_ENTRY_APP)->text());
  creatorId = utf8(edit(*this, IDC_ENTRY_CREATOR)->text());
  cardFolder = utf8(edit(*this, IDC_ENTRY_FOLDER)->text());
  // The result is 0 for a good entry, else the ID of the text to show. The members already hold
  // the refused input by then, so they count only after the dialog ended with IDOK.
  if (const int problem = checkAssocEntry(appName, creatorId, cardFolder, table_)) {
    showString(this, problem);
    return;
  }
  // The check sees the folder as typed; withoutDrive is applied only to an entry that passed.
  cardFolder = withoutDrive(cardFolder);
  edit(*this, IDC_ENTRY_FOLDER)->setText(qs(cardFolder));
  done(pui::IDOK);
}

void CAssocEntryDlg::onCommand(int id) {
  if (id == IDC_BROWSE) browseInto(this, drives_, edit(*this, IDC_ENTRY_FOLDER));
}

CNewEntryDlg::CNewEntryDlg(const std::string& currentFile, const std::string& presetFolder,
                           CardDriveFinder& drives, QWidget* parent)
    : TemplateDialog(newEntryTemplate(), parent), drives_(drives) {
  edit(*this, IDC_NEW_FILE)->setReadOnly(true);
  edit(*this, IDC_NEW_FILE)->setText(qs(currentFile));
  edit(*this, IDC_NEW_FOLDER)->setText(qs(presetFolder));
  edit(*this, IDC_NEW_APP)->setFocus();
}

void CNewEntryDlg::onOK() {
  appName = utf8(edit(*this, IDC_NEW_APP)->text());
  cardFolder = utf8(edit(*this, IDC_NEW_FOLDER)->text());
  // Works as in CAssocEntryDlg, but the creator ID is not asked for, so there is no table to check
  // against.
  if (const int problem = checkNewEntry(appName, cardFolder)) {
    showString(this, problem);
    return;
  }
  cardFolder = withoutDrive(cardFolder);
  done(pui::IDOK);
}

void CNewEntryDlg::onCommand(int id) {
  if (id == IDC_BROWSE) browseInto(this, drives_, edit(*this, IDC_NEW_FOLDER));
}

RegistrationPrompt newEntryPrompt(CardDriveFinder& drives, QWidget* parent) {
  // The prompt keeps a reference to drives and the bare parent pointer, so both must outlive it.
  // It gets the preset folder before the file, while CNewEntryDlg takes the file first. Its
  // unnamed first argument is not used.
  return [&drives, parent](const std::string&, const std::string& presetFolder,
                           const std::string& currentFile) -> std::optional<Registration> {
    CNewEntryDlg dialog(currentFile, presetFolder, drives, parent);
    if (pui::runModal(dialog) != pui::IDOK) return std::nullopt;
    return Registration{dialog.appName, dialog.cardFolder};
  };
}

}  // namespace stowell::ui
