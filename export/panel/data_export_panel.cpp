#include "data_export_panel.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>

#include "convoya/export_messages.h"
#include "convoya/search_export.h"
#include "dialogs/export_progress_dialog.h"
#include "drive/card_drive.h"
#include "drive/card_look.h"
#include "manager/card_looker.h"
#include "manager/data_export_manager_impl.h"
#include "manager/suspend_lock.h"
#include "panel/format_size.h"
#include "panel/panel_button_painter.h"
#include "platform/ui/message_box.h"
#include "resources/convoya_strings.h"
#include "resources/drive_icons.h"

namespace convoya {

using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::IDC_STATIC;

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

const QColor kPanelColour(68, 83, 158);

const DialogTemplate& panelTemplate() {
  static const DialogTemplate t{
      DataExportPanel::kDialogId,
      {},
      u8("ＭＳ Ｐゴシック"),
      9,
      QSize(120, 260),
      0,
      {{ControlKind::Text, DataExportPanel::kDriveLabel, u8("Cardelの場所："), QRect(30, 26, 60, 8)},
       {ControlKind::Text, DataExportPanel::kDriveDisplay, {}, QRect(30, 36, 60, 12)},
       {ControlKind::Text, IDC_STATIC, u8("記録可能容量："), QRect(8, 54, 56, 8)},
       {ControlKind::Text, DataExportPanel::kCapacity, u8("0 KB"), QRect(64, 54, 48, 8),
        platform::ui::kRight},
       {ControlKind::GroupBox, DataExportPanel::kSizesGroup, u8("計算結果"), QRect(7, 68, 106, 100),
        platform::ui::kHidden},
       {ControlKind::PushButton, DataExportPanel::kCalculateButton, u8("データサイズ計算"),
        QRect(12, 80, 96, 18), platform::ui::kTabStop},
       {ControlKind::Text, IDC_STATIC, u8("地図データ："), QRect(14, 106, 48, 8)},
       {ControlKind::Text, IDC_STATIC, u8("住所データ："), QRect(14, 118, 48, 8)},
       {ControlKind::Text, IDC_STATIC, u8("施設データ："), QRect(14, 130, 48, 8)},
       {ControlKind::Text, IDC_STATIC, u8("合計："), QRect(14, 150, 48, 8)},
       {ControlKind::Text, DataExportPanel::kMapSize, u8("0 KB"), QRect(60, 106, 48, 8),
        platform::ui::kRight},
       {ControlKind::Text, DataExportPanel::kAddressSize, u8("0 KB"), QRect(60, 118, 48, 8),
        platform::ui::kRight},
       {ControlKind::Text, DataExportPanel::kFacilitySize, u8("0 KB"), QRect(60, 130, 48, 8),
        platform::ui::kRight},
       {ControlKind::Text, DataExportPanel::kSeparator, {}, QRect(12, 142, 96, 2), platform::ui::kHidden},
       {ControlKind::Text, DataExportPanel::kTotalSize, u8("0 KB"), QRect(60, 150, 48, 8),
        platform::ui::kRight},
       {ControlKind::PushButton, DataExportPanel::kWriteButton, u8("書き込み実行"), QRect(7, 176, 106, 20),
        platform::ui::kTabStop},
       {ControlKind::Text, DataExportPanel::kNote,
        u8("※[記録可能容量」は、管理情報の記録領域を考慮しているため、実際のCardelの空き容量よりも少なく"
           "なります。"),
        QRect(7, 204, 106, 40)}}};
  return t;
}

int sizeStaticOf(int kind) {
  return kind == kMapData       ? DataExportPanel::kMapSize
         : kind == kAddressData ? DataExportPanel::kAddressSize
                                : DataExportPanel::kFacilitySize;
}

QString sizeText(long long state) {
  if (state == kSizeCalculating) return convoyaString(IDS_SIZE_CALCULATING);
  if (state == kSizeNotCalculated) return convoyaString(IDS_SIZE_NOT_CALCULATED);
  return FormatSize(state >= 0 ? double(state) / 1024 : 0);
}

}  // namespace

DataExportPanel::DataExportPanel(DataExportManagerImpl& manager, QWidget* parent)
    : TemplateDialog(panelTemplate(), parent), manager_(manager), icons_(16, 16) {
  setObjectName("DataExportPanel");
  setWindowFlags(Qt::Widget);
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setAutoFillBackground(false);
  for (QLabel* label : findChildren<QLabel*>()) {
    label->setStyleSheet("color: white; background: transparent;");
    label->setWordWrap(label->property(platform::ui::kCtrlIdProperty).toInt() == kNote);
  }
  for (auto [id, picture] : {std::pair{kCalculateButton, PanelButtonPainter::kCalculatePicture},
                             std::pair{kWriteButton, PanelButtonPainter::kWritePicture}}) {
    auto* button = static_cast<QPushButton*>(control(id));
    button->setAutoDefault(false);
    PanelButtonPainter::install(button, picture);
  }
  addDriveIcons(icons_);
  readInAtCreation_ = manager.cardsReadIn();
  showCapacity();
  progress_ = std::make_unique<ExportProgressDialog>(this);
  startTimer_.start(kStartChoiceMs, this);
  presenceTimer_.start(kPresencePollMs, this);
}

DataExportPanel::~DataExportPanel() {
  presenceTimer_.stop();
  progress_.reset();
}

// --- The export progress protocol ------------------------------------------------------------

platform::ui::LRESULT DataExportPanel::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                                     platform::ui::LPARAM lParam) {
  // What was on its way to a panel that has gone belongs to the manager's next panel, if to any.
  if (retired_) return 0;
  if (message == UM_EXPORT_SIZE_STATE) {
    onSizeState(int(wParam), static_cast<long long>(lParam));
  } else if (message == UM_EXPORT_PROGRESS) {
    onProgress(int(wParam), int(lParam));
  }
  return 0;
}

void DataExportPanel::onSizeState(int kind, long long state) {
  if (kind >= kMapData && kind <= kFacilityData) {
    sizes_[kind] = state >= 0 ? double(state) : 0;
    static_cast<QLabel*>(control(sizeStaticOf(kind)))->setText(sizeText(state));
  }
  if (state >= 0 && --pending_ == 0) {
    manager_.SetNeededSize(sizes_[0] + sizes_[1] + sizes_[2]);
    manager_.SetIdle(true);
  }
  auto* total = static_cast<QLabel*>(control(kTotalSize));
  if (state == kSizeCalculating || state == kSizeNotCalculated) {
    total->setText(sizeText(state));
  } else {
    total->setText(FormatSize((sizes_[0] + sizes_[1] + sizes_[2]) / 1024));
  }
  RefreshCapacity();
}

void DataExportPanel::onProgress(int step, int value) {
  if (progress_->isVisible()) progress_->OnProgress(step, value);
  if (value != kResultDone) return;
  switch (step) {
    case kStepMapWrite:
      onSizeState(kMapData, 0);
      break;
    case kStepAddressWrite:
    case kStepAddressDelete:
      onSizeState(kAddressData, 0);
      break;
    case kStepFacilityWrite:
    case kStepFacilityDelete:
      onSizeState(kFacilityData, 0);
      break;
    default:
      RefreshCapacity();
      break;
  }
}

// --- The buttons -----------------------------------------------------------------------------

void DataExportPanel::onCommand(int id) {
  if (id == kCalculateButton) {
    onCalculate();
  } else if (id == kWriteButton) {
    onWrite();
  }
}

void DataExportPanel::ShowNoCard() {
  platform::ui::messageBox(this, convoyaString(IDS_NO_CARD), convoyaString(IDS_NO_CARD_CAPTION),
                           platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
}

void DataExportPanel::onCalculate() {
  // Pressed again while the run's start looks at the card: the run starts once, for the first press.
  if (starting_) return;
  manager_.runPressed();
  if (!manager_.IsCardPresent()) {
    ShowNoCard();
    return;
  }
  starting_ = true;
  // The run starts once the card has been looked at, off this thread; the window answers meanwhile.
  manager_.StartSizeCalculation([panel = QPointer<DataExportPanel>(this)](int n) {
    if (!panel) return;
    panel->starting_ = false;
    panel->pending_ = n;
    if (n > 0 && !panel->retired_) panel->runOnScreen(n);
  });
}

void DataExportPanel::onWrite() {
  if (starting_) return;
  manager_.runPressed();
  if (!manager_.IsCardPresent()) {
    ShowNoCard();
    return;
  }
  starting_ = true;
  // A write pressed before the card's write test has come back waits for it, then runs or tells
  // what it found; the window answers meanwhile.
  manager_.whenWriteTestKnown([panel = QPointer<DataExportPanel>(this)](DataExportManagerImpl::WriteTestWait found) {
    if (!panel) return;
    switch (found) {
      case DataExportManagerImpl::WriteTestWait::kWritable:
        if (!panel->retired_) return panel->startWrite();
        break;
      case DataExportManagerImpl::WriteTestWait::kProtected:
        platform::ui::sendMessage(panel->mainWindow(), UM_CARD_WRITE_PROTECTED, 0, 0);
        break;
      case DataExportManagerImpl::WriteTestWait::kNoCard:
        panel->ShowNoCard();
        break;
      case DataExportManagerImpl::WriteTestWait::kProtectedTold:
      case DataExportManagerImpl::WriteTestWait::kEnded:
        break;
    }
    panel->starting_ = false;
  });
}

void DataExportPanel::startWrite() {
  manager_.StartWrite([panel = QPointer<DataExportPanel>(this)](int n) {
    if (!panel) return;
    panel->starting_ = false;
    int pending = n;
    if (SearchExport* search = currentSearchExport()) {
      if (search->HasAddrSrchDataToDelete() && search->HasAddrSrchDataToExport()) --pending;
      if (search->HasInstSrchDataToDelete() && search->HasInstSrchDataToExport()) --pending;
    }
    panel->pending_ = pending / 2;
    if (n > 0 && !panel->retired_) panel->runOnScreen(n);
    if (!panel || panel->retired_) return;
    if (panel->capacityShortage_) {
      platform::ui::messageBox(panel->mainWindow(), convoyaString(IDS_CARD_FULL),
                               convoyaString(IDS_CARD_FULL_CAPTION),
                               platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
      panel->capacityShortage_ = false;
    }
  });
}

void DataExportPanel::runOnScreen(int count) {
  // The system does not suspend under a running card write or size calculation.
  const SuspendLock noSuspend = acquireSuspendLock();
  progress_->RunModal(&manager_, count);
  manager_.runEnded();
}

void DataExportPanel::retire() {
  retired_ = true;
  startTimer_.stop();
  presenceTimer_.stop();
  if (progress_->isVisible()) progress_->endRun();
}

// --- Capacity and the card drive -------------------------------------------------------------

void DataExportPanel::RefreshCapacity() {
  showCapacity();
  if (manager_.IsCardPresent()) measureFreeSpace();
}

void DataExportPanel::measureFreeSpace() {
  // One measure asked for serves every ask made before it starts.
  if (measureAsked_ && measureAskedAt_ == manager_.looks().stops()) return;
  measureAsked_ = true;
  measureAskedAt_ = manager_.looks().stops();
  manager_.looks().start([panel = QPointer<DataExportPanel>(this)]() -> CardLooker::Look {
    if (!panel) return {};
    panel->measureAsked_ = false;
    if (panel->retired_ || !panel->manager_.IsCardPresent()) return {};
    const char letter = panel->manager_.GetDriveLetter();
    const unsigned readIn = panel->manager_.cardsReadIn();
    return [panel, letter, readIn](const std::atomic<bool>&) -> CardLooker::Handle {
      const std::optional<std::uint32_t> kilobytes = HeldFreeSpaceKB(platform::holdCard(letter));
      return [panel, readIn, kilobytes] {
        if (panel && kilobytes) panel->freeSpaceMeasured(readIn, *kilobytes);
      };
    };
  });
}

void DataExportPanel::freeSpaceMeasured(unsigned readIn, std::uint32_t kilobytes) {
  if (retired_) return;
  freeKB_ = kilobytes;
  freeKBFor_ = readIn;
  showCapacity();
}

void DataExportPanel::showCapacity() {
  double kb = 0;
  QString text;
  const bool cardKnown = manager_.cardsReadIn() != readInAtCreation_;
  if (cardKnown && !manager_.IsCardPresent()) {
    text = convoyaString(IDS_CAPACITY_NO_CARD);
  } else if (cardKnown && freeKB_ && freeKBFor_ == manager_.cardsReadIn()) {
    // Measured of the card in the drive; a figure of a card that has gone since, or been taken for
    // another, says nothing of it.
    kb = RecordableKB(*freeKB_);
    text = FormatSize(kb);
  } else {
    text = convoyaString(IDS_SIZE_NOT_CALCULATED);
  }
  static_cast<QLabel*>(control(kCapacity))->setText(text);
  manager_.SetCapacity(RecordableBytes(kb));
  control(kCapacity)->update();
}

void DataExportPanel::ShowDriveIcon(char letter) {
  if (const std::optional<platform::DriveKind> kind = DriveKindOf(letter)) {
    if (*kind == platform::DriveKind::Removable) {
      iconIndex_ = kRemovableDriveIcon;
    } else if (*kind == platform::DriveKind::Fixed) {
      iconIndex_ = kFixedDriveIcon;
    }
  } else if (letter) {
    // A card drive that is not there now (a card reader unplugged, a card's mount folder that goes
    // with the card) is still the card drive: shown as a removable drive with no card in it.
    iconIndex_ = kRemovableDriveIcon;
  }
  update();
}

QString DataExportPanel::driveDisplayText() const {
  if (iconIndex_ < 0) return convoyaString(IDS_DRIVE_NOT_SET);
  return QString::asprintf("%c:", manager_.GetDriveLetter());
}

char DataExportPanel::FindCardDrive() const { return FindCardDriveLetter(); }

namespace {

// What the choice at start found, off the user-interface thread.
struct StartChoice {
  char letter = 0;
  bool present = false;
  std::shared_ptr<const platform::CardHold> card;  // the card in it, as the look found it
  char elsewhere = 0;                              // without a card: another drive that holds one
};

}  // namespace

void DataExportPanel::chooseDriveAtStart() {
  startTimer_.stop();
  // A stored letter that names another folder now, or a drive that cannot hold a card, is no card
  // drive: as if none were stored.
  if (!manager_.DriveNamesItsFolder() || !CanHoldCard(manager_.GetDriveLetter())) manager_.ForgetCardDrive();
  const char stored = manager_.GetDriveLetter();
  // The drives and the card are looked at off this thread; the choice is made once they are known.
  manager_.looks().start([panel = QPointer<DataExportPanel>(this), stored]() -> CardLooker::Look {
    return [panel, stored](const std::atomic<bool>&) -> CardLooker::Handle {
      StartChoice choice;
      choice.letter = stored ? stored : FindCardDriveLetter();
      if (choice.letter) {
        CardLook look = LookAtCard(choice.letter, CardLookDepth::kPresence);
        choice.present = look.holdsCard;
        choice.card = std::move(look.hold);
        if (!choice.present) choice.elsewhere = DriveWithACard(choice.letter);
      }
      return [panel, choice] {
        if (panel && !panel->retired())
          panel->finishDriveChoice(choice.letter, choice.present, choice.card, choice.elsewhere);
      };
    };
  });
}

void DataExportPanel::finishDriveChoice(char letter, bool present,
                                        const std::shared_ptr<const platform::CardHold>& card,
                                        char elsewhere) {
  // The exporters read the card from here, off this thread, and go on with what they read as it
  // is handled; the drive dialog looks at the drive it is given off this thread too.
  if (letter) {
    manager_.SetCardDrive(letter, present);
    // The card drive holds no card, another drive does: the user is offered that one in the drive
    // dialog, chosen there; the card drive stays unless the user takes it.
    if (!manager_.IsCardPresent() && elsewhere) manager_.ShowDriveDialogFor(elsewhere);
  } else {
    manager_.ShowDriveDialog(0);
  }
  cardAbsent_ = !manager_.IsCardPresent();
  const char chosen = manager_.GetDriveLetter();
  if (chosen && manager_.IsCardPresent()) manager_.testTheCard(chosen == letter ? card : nullptr);
}

void DataExportPanel::checkCardPresence() {
  // At the card drive's letter then: the look follows the card's folder to a letter it moved to.
  if (manager_.GetDriveLetter()) manager_.lookAtTheCard();
}

void DataExportPanel::onCardLooked(const CardLook& look) {
  const char letter = look.letter;
  if (manager_.CardAbsentAt(look)) {
    if (!cardAbsent_) {
      cardAbsent_ = true;
      manager_.OnCardRemoved(letter);
    }
  } else if (cardAbsent_) {
    cardAbsent_ = false;
    manager_.OnCardInserted(letter, look);
    manager_.testTheCard(look.hold);
  } else if (manager_.CardChanged(letter, look)) {
    manager_.testTheCard(look.hold);
  }
}

void DataExportPanel::timerEvent(QTimerEvent* event) {
  if (event->timerId() == startTimer_.timerId()) {
    chooseDriveAtStart();
  } else if (event->timerId() == presenceTimer_.timerId()) {
    checkCardPresence();
  } else {
    TemplateDialog::timerEvent(event);
  }
}

QWidget* DataExportPanel::mainWindow() const { return manager_.mainWindow(); }

// --- Layout and painting ---------------------------------------------------------------------

void DataExportPanel::resizeEvent(QResizeEvent* event) {
  TemplateDialog::resizeEvent(event);
  const int width = this->width();
  if (width == 0) return;
  QWidget* group = control(kSizesGroup);
  QWidget* calculate = control(kCalculateButton);
  QWidget* separator = control(kSeparator);
  QWidget* write = control(kWriteButton);
  QWidget* display = control(kDriveDisplay);
  QWidget* label = control(kDriveLabel);
  QWidget* note = control(kNote);
  group->setGeometry(10, group->y(), width - 15, group->height());
  calculate->setGeometry(group->x() + 10, calculate->y(), group->width() - 20, calculate->height());
  separator->setGeometry(calculate->x(), separator->y(), calculate->width(), separator->height());
  write->setGeometry(group->x(), write->y(), group->width(), write->height());
  display->move(calculate->geometry().right() + 1 - display->width(), display->y());
  const int centred = (width - label->width()) / 2;
  if (centred < label->x()) label->move(centred, label->y());
  const int noteTop = write->geometry().bottom() + 1 + 10;
  note->setGeometry(write->x(), noteTop, write->width(), std::max(0, height() - 10 - noteTop));
}

void DataExportPanel::paintEvent(QPaintEvent*) {
  QImage surface(size(), QImage::Format_RGB32);
  QPainter p(&surface);
  p.fillRect(rect(), kPanelColour);
  p.fillRect(QRect(0, 0, width(), 30), palette().color(QPalette::Button));
  p.setFont(font());
  p.setPen(Qt::black);
  const QRect titleArea(52, 9, width() - 52, 21);
  p.drawText(titleArea, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
             p.fontMetrics().elidedText(convoyaString(IDS_PANEL_TITLE), Qt::ElideRight, titleArea.width()));
  // The frame of the sizes, with its caption over a gap in the line.
  QRect frame = control(kSizesGroup)->geometry();
  frame.setTop(frame.top() + 5);
  const QColor line = kPanelColour.lighter(160);
  p.setPen(line);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame, 7, 5, Qt::AbsoluteSize);
  const QString caption = convoyaString(IDS_SIZES_GROUP);
  const QRect captionRect(frame.left() + 10, frame.top() - 7, p.fontMetrics().horizontalAdvance(caption) + 2,
                          p.fontMetrics().height());
  p.fillRect(QRect(captionRect.left(), frame.top() - 1, captionRect.width(), 3), kPanelColour);
  p.setPen(Qt::white);
  p.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop, caption);
  const QRect separator = control(kSeparator)->geometry();
  p.setPen(line);
  p.drawLine(separator.left(), separator.center().y(), separator.right(), separator.center().y());
  // The drive display: the icon and the drive, centred.
  const QRect display = control(kDriveDisplay)->geometry();
  p.setPen(Qt::white);
  if (iconIndex_ < 0) {
    p.drawText(display, Qt::AlignCenter, driveDisplayText());
  } else {
    const QString drive = driveDisplayText();
    const int pairWidth = 22 + p.fontMetrics().horizontalAdvance(drive);
    const int left = display.left() + (display.width() - pairWidth) / 2;
    icons_.draw(p, iconIndex_, QPoint(left, display.top() + (display.height() - 16) / 2));
    p.drawText(QRect(left + 22, display.top(), pairWidth, display.height()), Qt::AlignLeft | Qt::AlignVCenter,
               drive);
  }
  p.end();
  QPainter(this).drawImage(0, 0, surface);
}

}  // namespace convoya
