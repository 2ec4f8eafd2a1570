/*
 * Lets the user pick the drive for the card and hands the choice to the export manager. Showing
 * the dialog or dropping down its list fills the list from the drives present at that moment. OK,
 * and Cancel when no drive is set yet, take the selected letter and have the drive examined away
 * from the window thread; the continuation then tells the manager and closes the dialog. While
 * that look is under way looking_ turns further OK and Cancel requests away, except when the
 * program is ending.
 */
#include "card_drive_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <memory>

#include "drive/card_drive.h"
#include "manager/data_export_manager_impl.h"
#include "platform/ui/message_box.h"
#include "resources/convoya_strings.h"
#include "resources/drive_icons.h"

namespace convoya {

using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::IDC_STATIC;

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

const DialogTemplate& driveTemplate() {
  static const DialogTemplate t{CardDriveDialog::kDialogId,
                                u8("Cardelドライブの指定"),
                                u8("ＭＳ Ｐゴシック"),
                                9,
                                QSize(200, 80),
                                platform::ui::kSystemMenu,
                                {{ControlKind::Text, IDC_STATIC,
                                  u8("Cardelを挿入したドライブを指定してください。"), QRect(50, 14, 145, 8)},
                                 {ControlKind::Text, IDC_STATIC, u8("Cardelの場所："), QRect(50, 36, 50, 8)},
                                 {ControlKind::ComboBoxEx,
                                  CardDriveDialog::kDriveList,
                                  {},
                                  QRect(100, 34, 60, 80),
                                  platform::ui::kTabStop},
                                 {ControlKind::DefPushButton, platform::ui::IDOK, u8("OK"),
                                  QRect(150, 60, 43, 14), platform::ui::kTabStop}}};
  return t;
}

// Builds the list again each time it drops down, so that a drive that came meanwhile is there.
class RefillOnDropDown : public QObject {
 public:
  // The dialog is the parent, so Qt deletes the filter with it and the reference stays valid for
  // the filter's life.
  explicit RefillOnDropDown(CardDriveDialog& dialog) : QObject(&dialog), dialog_(dialog) {}

 protected:
  // Refills before the combo box sees the event, then lets the event through so that the list
  // still opens. F4 and Alt+Down are the keys that open it; a plain Down only moves the selection.
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool opens = event->type() == QEvent::MouseButtonPress;
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      opens =
          key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
    }
    if (opens) dialog_.fillDriveList();
    return QObject::eventFilter(watched, event);
  }

 private:
  CardDriveDialog& dialog_;
};

}  // namespace

CardDriveDialog::CardDriveDialog(DataExportManagerImpl& manager)
    : TemplateDialog(driveTemplate(), nullptr), manager_(manager), icons_(16, 16) {
  setObjectName("CardDriveDialog");
  addDriveIcons(icons_);
  // The cast relies on the template declaring kDriveList as a combo box.
  list_ = static_cast<QComboBox*>(control(kDriveList));
  list_->installEventFilter(new RefillOnDropDown(*this));
}

// The suggestion holds for this run only; once it is cleared, filling the list goes by the
// manager's drive again.
int CardDriveDialog::runModal(char suggested) {
  suggested_ = suggested;
  const int result = platform::ui::runModal(*this);
  suggested_ = 0;
  return result;
}

void CardDriveDialog::fillDriveList() {
  list_->clear();
  const char current = suggested_ ? suggested_ : manager_.GetDriveLetter();
  int selected = -1;
  // Held in a local so that the table outlives the loop over its drives.
  const platform::DriveTable drives = platform::currentDrives();
  for (const platform::DriveInfo& drive : drives.drives()) {
    if (drive.kind != platform::DriveKind::Removable && drive.kind != platform::DriveKind::Fixed) continue;
    const int icon = drive.kind == platform::DriveKind::Removable ? kRemovableDriveIcon : kFixedDriveIcon;
    list_->addItem(icons_.icon(icon), QString::asprintf("%c:\\", drive.letter));
    // The index comes from the list, not the drive table, because other kinds of drive are
    // skipped: with fixed C, optical D and removable E, the current drive E gets index 1.
    if (drive.letter == current) selected = list_->count() - 1;
  }
  // Set even when it is -1, since Qt selects the first item added to an empty combo box and that
  // drive would pass for a choice.
  list_->setCurrentIndex(selected);
}

void CardDriveDialog::showEvent(QShowEvent* event) {
  fillDriveList();
  TemplateDialog::showEvent(event);
}

// Takes the letter back from the item text, 'E' from "E:\", so the text has to begin with it. 0
// means that nothing is selected.
char CardDriveDialog::selectedLetter() const {
  if (list_->currentIndex() < 0) return 0;
  const QString text = list_->currentText();
  return text.isEmpty() ? 0 : text.at(0).toLatin1();
}

// True means the user has been warned and the caller has to stop.
bool CardDriveDialog::warnNothingSelected() {
  if (selectedLetter()) return false;
  platform::ui::messageBox(this, convoyaString(IDS_NO_DRIVE_SELECTED),
                           convoyaString(IDS_NO_DRIVE_SELECTED_CAPTION),
                           platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
  return true;
}

void CardDriveDialog::lookAt(char letter, std::function<void(DriveSeen)> then) {
  // A slow card answers in seconds: looked at where the card drive is looked at, and the answer
  // goes on once it is known; the dialog stays up and the window answers meanwhile.
  looking_ = true;
  // Shared by both callbacks: the first fills it in, the second reads it afterwards.
  auto seen = std::make_shared<DriveSeen>();
  manager_.readOffTheWindowThread(
      [seen, letter] {
        seen->holdsCard = HoldsCard(letter);
        seen->marked = seen->holdsCard && HasCardMarker(letter);
      },
      [dialog = QPointer<CardDriveDialog>(this), seen, then = std::move(then)] {
        // The continuations capture the bare dialog pointer, so they must not run once it is
        // destroyed. A dialog that was merely hidden drops the answer too, but is ready for
        // another look.
        if (!dialog) return;
        dialog->looking_ = false;
        if (dialog->isVisible()) then(*seen);
      });
}

void CardDriveDialog::onOK() {
  if (looking_ || warnNothingSelected()) return;
  // Kept for the continuation, because the selection in the list can change while the drive is
  // examined.
  const char letter = selectedLetter();
  // The same letter naming another folder now is a new choice.
  if (letter == manager_.GetDriveLetter() && manager_.DriveNamesItsFolder()) {
    done(platform::ui::IDOK);
    return;
  }
  lookAt(letter, [this, letter](DriveSeen seen) {
    // A drive without a card (no folder, or a removable drive's folder without the card marker: a
    // card unmounted, or another medium) becomes the card drive, with no card in it.
    if (!seen.holdsCard) {
      platform::ui::messageBox(this, convoyaString(IDS_NO_CARD), convoyaString(IDS_NO_CARD_CAPTION),
                               platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
      manager_.chooseCardDrive(letter, false);
      done(platform::ui::IDOK);
      return;
    }
    if (!seen.marked &&
        platform::ui::messageBox(this, convoyaString(IDS_NOT_A_CARD), convoyaString(IDS_NOT_A_CARD_CAPTION),
                                 platform::ui::MB_OKCANCEL | platform::ui::MB_ICONEXCLAMATION) !=
            platform::ui::IDOK) {
      // Declining leaves the dialog open for another choice, with the manager unchanged.
      return;
    }
    // The manager is told before the dialog closes, so the choice is in place when runModal
    // returns.
    manager_.chooseCardDrive(letter, true);
    done(platform::ui::IDOK);
  });
}

void CardDriveDialog::onCancel() {
  // The session is ending: the question goes unanswered, and the next start asks it again.
  if (platform::ui::programEnding()) {
    done(platform::ui::IDCANCEL);
    return;
  }
  if (looking_ || warnNothingSelected()) return;
  // A drive set earlier stays as it is. Without one, the selected drive is taken even on Cancel,
  // with or without a card and with no question asked, though the result is still IDCANCEL.
  if (manager_.GetDriveLetter()) {
    done(platform::ui::IDCANCEL);
    return;
  }
  const char letter = selectedLetter();
  lookAt(letter, [this, letter](DriveSeen seen) {
    manager_.chooseCardDrive(letter, seen.holdsCard);
    done(platform::ui::IDCANCEL);
  });
}

void CardDriveDialog::paintEvent(QPaintEvent* event) {
  TemplateDialog::paintEvent(event);
  // The card picture at (15, 15).
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(40, 40, 40));
  p.setBrush(QColor(68, 83, 158));
  p.drawPolygon(QPolygon({QPoint(15, 15), QPoint(38, 15), QPoint(46, 23), QPoint(46, 55), QPoint(15, 55)}));
  // Five contacts, at x = 19, 24, 29, 34 and 39.
  for (int x = 19; x <= 40; x += 5) p.fillRect(x, 18, 2, 8, QColor(230, 200, 60));
}

}  // namespace convoya
