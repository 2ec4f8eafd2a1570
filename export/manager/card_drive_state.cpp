// The card drive's part of the export manager: the remembered drive, a change of drive, and a
// card coming or going, passed on to the map and search-data exporters.

#include <exception>
#include <optional>
#include <string>

#include "convoya/map_export.h"
#include "convoya/search_export.h"
#include "data_export_manager_impl.h"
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
  knownCard_ = present ? IdentifyCard(letter) : std::nullopt;
  if (present) ShowWaitDialog(kWaitReadingCard);
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  if (SearchExport* search = currentSearchExport()) search->SetCardDrive(letter, present);
  if (MapExport* map = currentMapExport()) map->SetCardelDrive(letter, present);
  if (present) HideWaitDialog();
}

int DataExportManagerImpl::OnCardRemoved(char letter) {
  if (!cardPresent_) return 0;
  cardPresent_ = false;
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  if (IsExporting()) {
    // A run is on screen: its step meets the missing card and ends with its error. Resetting
    // the exporters under it would pull the converter away from a running write, so they learn
    // of the removal when the run has ended.
    deferredCardNotice_ = CardNotice::kRemoved;
    deferredCardLetter_ = letter;
    return 0;
  }
  passCardRemoval(letter);
  return 0;
}

void DataExportManagerImpl::OnCardInserted(char letter) {
  if (cardPresent_) return;
  cardPresent_ = true;
  discKindConflict_ = 0;
  if (IsExporting()) {
    deferredCardNotice_ = CardNotice::kInserted;
    deferredCardLetter_ = letter;
    if (panel_) {
      panel_->ShowDriveIcon(letter);
      panel_->RefreshCapacity();
    }
    return;
  }
  ShowWaitDialog(kWaitReadingCard);
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  passCardInsertion(letter);
  HideWaitDialog();
}

// The exporters keep what is reserved while the card is out: the next card decides.
void DataExportManagerImpl::passCardRemoval(char letter) {
  if (SearchExport* search = currentSearchExport()) search->OnCardRemoved(letter);
  if (MapExport* map = currentMapExport()) map->OnCardRemoved(letter);
}

// The card that went out came back: the exporters read it again and the reservations stand, so
// that a write cut off by the pull can be repeated. Any other card (or one that cannot be told
// from another) resets them, as a new drive does: reservations kept for another card would be
// written to it.
void DataExportManagerImpl::passCardInsertion(char letter) {
  const std::optional<CardIdentity> card = IdentifyCard(letter);
  const bool sameCard = IsSameCard(card, knownCard_);
  knownCard_ = card;
  if (sameCard) {
    if (SearchExport* search = currentSearchExport()) search->OnCardInserted(letter);
    if (MapExport* map = currentMapExport()) map->OnCardInserted(letter);
  } else {
    if (SearchExport* search = currentSearchExport()) search->SetCardDrive(letter, true);
    if (MapExport* map = currentMapExport()) map->SetCardelDrive(letter, true);
  }
}

void DataExportManagerImpl::runEnded() {
  const CardNotice notice = deferredCardNotice_;
  deferredCardNotice_ = CardNotice::kNone;
  if (notice == CardNotice::kRemoved && !cardPresent_) {
    passCardRemoval(deferredCardLetter_);
  } else if (notice == CardNotice::kInserted && cardPresent_) {
    ShowWaitDialog(kWaitReadingCard);
    passCardInsertion(deferredCardLetter_);
    HideWaitDialog();
  } else if (notice == CardNotice::kRemoved) {
    // Taken out and put back while the run was on screen: the card in the drive is read as any
    // card put in is, the same card again or another.
    passCardRemoval(deferredCardLetter_);
    passCardInsertion(deferredCardLetter_);
  }
}

}  // namespace convoya
