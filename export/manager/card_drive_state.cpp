// The card drive's part of the export manager: the remembered drive, a change of drive, and a
// card coming or going, passed on to the map and search-data exporters.

#include <exception>
#include <optional>
#include <string>

#include "convoya/map_export.h"
#include "convoya/search_export.h"
#include "data_export_manager_impl.h"
#include "dialogs/export_progress_dialog.h"
#include "drive/card_drive.h"
#include "drive/card_identity.h"
#include "orlique/app_services.h"
#include "panel/data_export_panel.h"
#include "platform/drive_table.h"
#include "platform/registry.h"

namespace convoya {

namespace {

constexpr char kSection[] = "DataExportMgr";
constexpr char kDriveValue[] = "CLDrive";
// The mount folder the letter named, kept beside it.
constexpr char kDriveFolderValue[] = "CLDriveFolder";

std::string sectionPath() { return Orlique::GetAppRootKey() + "\\" + kSection; }

}  // namespace

void DataExportManagerImpl::LoadCardDrive() {
  try {
    platform::RegistryKey key =
        platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, sectionPath());
    const std::optional<platform::RegistryValue> value = key.value(kDriveValue);
    if (value && value->data.size() <= 4) {
      std::uint32_t stored = 0;
      for (std::size_t i = 0; i < value->data.size(); ++i)
        stored |= std::uint32_t(static_cast<unsigned char>(value->data[i])) << (8 * i);
      drive_ = static_cast<char>(stored & 0xFF);
    } else {
      key.setDword(kDriveValue, static_cast<unsigned char>(drive_.load()));
    }
    driveFolder_ = key.string(kDriveFolderValue).value_or("");
  } catch (const std::exception&) {
    // Registry errors are not reported: the drive stays as it is.
  }
}

void DataExportManagerImpl::SaveCardDrive() {
  try {
    platform::RegistryKey key =
        platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, sectionPath());
    key.setDword(kDriveValue, static_cast<unsigned char>(drive_.load()));
    if (drive_ && !driveFolder_.empty())
      key.setString(kDriveFolderValue, driveFolder_);
    else
      key.deleteValue(kDriveFolderValue);
  } catch (const std::exception&) {
  }
}

bool DataExportManagerImpl::DriveNamesItsFolder() const {
  if (!drive_ || driveFolder_.empty()) return true;
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(drive_);
  // A drive that is not there at all (a card reader unplugged) stays the card drive, absent.
  if (!drive) return true;
  return drive->root == driveFolder_;
}

char DataExportManagerImpl::LetterOfCardFolder() const {
  if (!drive_ || driveFolder_.empty()) return 0;
  const platform::DriveTable drives = platform::currentDrives();
  for (const platform::DriveInfo& drive : drives.drives())
    if (drive.root == driveFolder_) return drive.letter;
  return 0;
}

void DataExportManagerImpl::MoveCardDrive(char letter) { drive_ = letter; }

void DataExportManagerImpl::ForgetCardDrive() {
  drive_ = 0;
  driveFolder_.clear();
}

void DataExportManagerImpl::SetCardDrive(char letter, bool present) {
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(letter);
  if (drive && !drive->root.empty())
    driveFolder_ = drive->root.string();
  else if (letter != drive_)
    driveFolder_.clear();
  drive_ = letter;
  cardPresent_ = present;
  discKindConflict_ = 0;
  if (present) ShowWaitDialog(kWaitReadingCard);
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  if (SearchExport* search = currentSearchExport()) search->SetCardDrive(letter, present);
  if (MapExport* map = currentMapExport()) map->SetCardelDrive(letter, present);
  told_ = {letter, present};
  // Taken as the exporters left it: their first look may have put right a write cut off there.
  knownCard_ = present ? IdentifyCard(letter) : std::nullopt;
  if (present) HideWaitDialog();
}

int DataExportManagerImpl::OnCardRemoved(char letter) {
  if (!cardPresent_) return 0;
  cardPresent_ = false;
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  // While a run works on the card, its step meets the missing card and ends with its error;
  // resetting the exporters under it would pull the converter away from a running write.
  if (cardInUse()) return 0;  // the exporters hear of it after the run
  if (told_.cardIn) passCardRemoval(told_.letter);
  return 0;
}

void DataExportManagerImpl::OnCardInserted(char letter) {
  if (cardPresent_) return;
  cardPresent_ = true;
  discKindConflict_ = 0;
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  if (cardInUse()) return;  // the exporters hear of it after the run
  passCardInsertion(letter, IdentifyCard(letter));
}

bool DataExportManagerImpl::CardChanged(char letter) {
  // While a run works on the card, what it holds changes under the run: the exporters hear of any
  // change after it (catchUpWithTheCard).
  if (!cardPresent_ || cardInUse()) return false;
  const std::optional<CardIdentity> card = IdentifyCard(letter);
  // A card that cannot be read now is left as it is: no run starts on it (IsCardRead), and the
  // next look tells.
  if (!card) return false;
  if (told_.cardIn && told_.letter == letter && IsSameCard(card, knownCard_)) return false;
  const bool another = passCardInsertion(letter, card);
  if (another) {
    discKindConflict_ = 0;
    if (panel_) panel_->RefreshCapacity();
  }
  return another;
}

bool DataExportManagerImpl::IsCardRead(int root) const {
  return told_.cardIn && told_.letter == drive_ && IsSameCard(IdentifyCardAt(root), knownCard_);
}

bool DataExportManagerImpl::CardAbsentAt(char letter) const {
  return !HoldsCard(letter) || (letter == drive_ && !DriveNamesItsFolder());
}

bool DataExportManagerImpl::cardInUse() const {
  return modalTask_ || (panel_ && panel_->GetProgressDialog()->isVisible());
}

// The exporters keep what is reserved while the card is out: the next card decides.
void DataExportManagerImpl::passCardRemoval(char letter) {
  told_.cardIn = false;
  if (SearchExport* search = currentSearchExport()) search->OnCardRemoved(letter);
  if (MapExport* map = currentMapExport()) map->OnCardRemoved(letter);
}

// The card the exporters read came back, or is at another letter now (letters move when a disk
// comes or goes): they read it again there and the reservations stand, so that a write cut off
// by the pull can be repeated. Any other card (or one that cannot be identified) resets them, as
// a new drive does: reservations kept for another card would be written to it.
bool DataExportManagerImpl::passCardInsertion(char letter, const std::optional<CardIdentity>& card) {
  const bool same = IsSameCard(card, knownCard_);
  if (same && told_.cardIn && told_.letter == letter) return false;
  ShowWaitDialog(kWaitReadingCard);
  if (same) {
    if (SearchExport* search = currentSearchExport()) search->OnCardInserted(letter);
    if (MapExport* map = currentMapExport()) map->OnCardInserted(letter);
  } else {
    ++cardChanges_;
    if (told_.cardIn) passCardRemoval(told_.letter);
    if (SearchExport* search = currentSearchExport()) search->SetCardDrive(letter, true);
    if (MapExport* map = currentMapExport()) map->SetCardelDrive(letter, true);
  }
  told_ = {letter, true};
  // As the exporters left it after their look.
  knownCard_ = IdentifyCard(letter);
  HideWaitDialog();
  return !same;
}

void DataExportManagerImpl::catchUpWithTheCard() {
  if (!cardPresent_) {
    if (told_.cardIn) passCardRemoval(told_.letter);
    return;
  }
  // Taken out and put back, another card put in, or the card's letter moved while the run worked.
  if (const std::optional<CardIdentity> card = IdentifyCard(drive_)) {
    if (passCardInsertion(drive_, card)) {
      discKindConflict_ = 0;
      if (panel_) panel_->RefreshCapacity();
    }
  }
}

void DataExportManagerImpl::lookAtTheCardNow() {
  if (panel_) {
    panel_->checkCardPresence();
    return;
  }
  // No export bar (no map open): nothing polls; the look is made here.
  if (!drive_) return;
  if (CardAbsentAt(drive_))
    OnCardRemoved(drive_);
  else if (!cardPresent_)
    OnCardInserted(drive_);
  else
    CardChanged(drive_);
}

void DataExportManagerImpl::seeTheCardNow() { lookAtTheCardNow(); }

bool DataExportManagerImpl::startsOnTheCardRead(std::shared_ptr<const platform::CardHold>* hold) {
  // Identified through the hold that the run will work through: a card put in after this check
  // is never the run's.
  std::shared_ptr<const platform::CardHold> card = platform::holdCard(drive_);
  if (!card || !card->held() || !IsCardRead(card->descriptor())) return false;
  if (hold) *hold = std::move(card);
  return true;
}

DataExportManagerImpl::RunCard DataExportManagerImpl::cardForRun(
    std::shared_ptr<const platform::CardHold>* hold) {
  if (startsOnTheCardRead(hold)) return RunCard::kRead;
  const unsigned changes = cardChanges_;
  lookAtTheCardNow();
  if (cardChanges_ != changes) return RunCard::kAnother;
  return IsCardPresent() && startsOnTheCardRead(hold) ? RunCard::kRead : RunCard::kNone;
}

void DataExportManagerImpl::letGoOfRunCard() {
  const std::shared_ptr<const platform::CardHold> card = std::exchange(runCard_, nullptr);
  if (!card || !card->held()) return;
  // A serial stays what it was whatever the run wrote (and a card unmounted under the run no
  // longer shows its own); a card known by its contents is known by what the run left there.
  if (told_.cardIn && knownCard_ && knownCard_->serial.empty()) {
    if (std::optional<CardIdentity> now = IdentifyCardAt(card->descriptor())) knownCard_ = std::move(now);
  }
}

void DataExportManagerImpl::runEnded() {
  // What a write or deletion left on its card is what the exporters read of it from now on.
  letGoOfRunCard();
  catchUpWithTheCard();
}

}  // namespace convoya
