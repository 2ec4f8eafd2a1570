// Deleting every search file from the card, from the main window's menu.

#include <QString>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <memory>

#include "card/card_changes.h"
#include "card/card_paths.h"
#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "export/export_strings.h"
#include "export/search_data_export_impl.h"
#include "platform/card_errors.h"
#include "platform/card_hold.h"
#include "platform/drive_folders.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace searchexport {

namespace {

namespace fs = std::filesystem;

constexpr int kWaitDeleting = ::DataExportManager::kWaitDeletingData;

// Only search data: folders and files whose names hold no dot; anything else stays.
bool holdsSearchEntries(const platform::FileSystem& files, const fs::path& folder) {
  for (const platform::FolderEntry& entry : files.list(folder)) {
    if (cardsearch::isSearchDataName(entry.name)) return true;
  }
  return false;
}

// Removes the search files of one kind's folder ("ADDRSRCH", "INSTSRCH") and the folders they
// leave empty; whether there were any. Throws SystemError.
bool removeKind(platform::FileSystem& files, const fs::path& top, cardsearch::CardChanges& changes) {
  if (files.status(top).kind != platform::EntryKind::kFolder) return false;
  bool found = false;
  for (const platform::FolderEntry& numberFolder : files.list(top)) {
    if (numberFolder.kind != platform::EntryKind::kFolder || !cardsearch::isSearchDataName(numberFolder.name))
      continue;
    const fs::path folder = top / numberFolder.name;
    for (const platform::FolderEntry& file : files.list(folder)) {
      // Temporary files of writes cut off are ours too; other names with a dot are not.
      if (file.kind == platform::EntryKind::kFolder) continue;
      if (!cardsearch::isSearchDataName(file.name) && !cardsearch::searchFileOfTemporaryName(file.name))
        continue;
      found = true;
      if (files.remove(folder / file.name)) changes.noteChangeIn(folder);
    }
    if (files.removeFolder(folder)) changes.noteChangeIn(top);  // stays when something else is in it
  }
  if (files.removeFolder(top)) changes.noteChangeIn(top.parent_path());
  return found;
}

// Not run (no card, another card: the user was told why), or left to the card as the program ends.
constexpr int kDeletionNotRun = -1;

}  // namespace

int SearchDataExportImpl::deleteAllSearchFiles(char drive) {
  // A drive without its folder holds no card to look in; taken for an empty card, one that holds
  // data would be said to hold none. A card that fails to answer is met, and told, below.
  // Only on the card the deletion began on, through its hold: another put in its place keeps
  // its files, even from a removal under way as it comes.
  const platform::CardRun onCard(drive);
  const std::string driveRoot = std::string(1, drive) + ":";
  fs::path card;
  fs::path root;
  try {
    card = platform::resolveWindowsPath(driveRoot + "\\");
    root = platform::resolveWindowsPath(driveRoot + "\\PALM\\PROGRAMS\\LMP2");
  } catch (...) {
    return kNoCard;  // no folder for the drive at all
  }
  const std::shared_ptr<platform::FileSystem> files = platform::currentFileSystem();
  cardsearch::CardChanges changes;
  bool found = false;
  try {
    if (files->status(card).kind == platform::EntryKind::kMissing) return kNoCard;
    for (const char* kind : {"ADDRSRCH", "INSTSRCH"}) found |= removeKind(*files, root / kind, changes);
    // The program folders above go when nothing of the handheld's is left in them.
    for (fs::path folder = root; folder.has_parent_path() && folder != folder.root_path();
         folder = folder.parent_path()) {
      if (files->status(folder).kind != platform::EntryKind::kFolder || holdsSearchEntries(*files, folder))
        break;
      if (!files->removeFolder(folder)) break;
      changes.noteChangeIn(folder.parent_path());
      if (folder.filename() == "PALM" || folder.filename() == "palm") break;
    }
    // Deleted only once it is on the medium.
    changes.sync(*files);
  } catch (const platform::SystemError& error) {
    if (platform::DriveFolders().driveGone(driveRoot)) return kDeleteCardGone;
    if (platform::isWriteProtectionError(error.errorNumber())) return kDeleteWriteProtected;
    return platform::isCardGoneError(error.errorNumber()) ? kDeleteCardGone : kDeleteFailed;
  }
  // Pulled out on the way: what looked missing went with the card.
  if (platform::DriveFolders().driveGone(driveRoot)) return kDeleteCardGone;
  return found ? kDeletedAll : kNothingToDelete;
}

bool SearchDataExportImpl::DeleteAllSrchData() {
  auto& exportManager = ::DataExportManager::GetSoleInstance();
  // The card flag follows the card export manager's drive, as the pages' does.
  if (!cardPresent_) {
    exportManager.ShowCardNotInserted();
    return true;
  }
  const char drive = exportManager.GetDriveLetter();
  // The question names the card in the drive once it has been looked at, off this thread: one the
  // program has read. The deletion acts on that card alone.
  convoya::CardQuestion::lookFirst([this, drive](std::shared_ptr<convoya::CardQuestion> card) {
    if (card) deleteAllOnTheCardAskedAbout(drive);
  });
  return true;
}

void SearchDataExportImpl::deleteAllOnTheCardAskedAbout(char drive) {
  auto& exportManager = ::DataExportManager::GetSoleInstance();
  QString question = exportString(IDS_DELETE_ALL_CONFIRM);
  question = platform::ui::withDriveLetter(question, drive);
  if (platform::ui::messageBox(mainFrame(), question.toUpper(), exportString(IDS_DELETE_CAPTION),
                               platform::ui::MB_YESNO | platform::ui::MB_ICONINFORMATION) !=
      platform::ui::IDYES)
    return;
  // Owned by the task as well: the program's end may leave it to the card.
  auto result = std::make_shared<std::atomic<int>>(kDeletionNotRun);
  const bool ended = convoya::runModalTask(kWaitDeleting, [result, drive] {
    *result = SearchDataExportImpl::deleteAllSearchFiles(drive);
    ::DataExportManager::GetSoleInstance().EndModalTask();
  });
  if (!ended || *result == kDeletionNotRun) return;
  const int deleted = *result;
  if (deleted == kNoCard) {
    exportManager.ShowCardNotInserted();
  } else if (deleted == kNothingToDelete) {
    QString text = exportString(IDS_NOTHING_TO_DELETE);
    text = platform::ui::withDriveLetter(text, drive);
    platform::ui::messageBox(mainFrame(), text, exportString(IDS_NO_DATA_CAPTION),
                             platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
  } else if (deleted != kDeletedAll) {
    const platform::ui::UINT message = deleted == kDeleteWriteProtected ? convoya::UM_CARD_WRITE_PROTECTED
                                       : deleted == kDeleteCardGone     ? convoya::UM_CARD_REMOVED
                                                                        : convoya::UM_CARD_WRITE_FAILED;
    // A pull is told as one that cut off this deletion, not a write.
    const platform::ui::WPARAM during =
        message == convoya::UM_CARD_REMOVED ? convoya::kRemovedDuringSearchDeletion : 0;
    if (QWidget* frame = mainFrame()) platform::ui::sendMessage(frame, message, during, 0);
  } else {
    PostSizeState(1, addrReservations_.empty() ? convoya::kSizeNothingPending : convoya::kSizeNotCalculated);
    PostSizeState(2, instReservations_.empty() ? convoya::kSizeNothingPending : convoya::kSizeNotCalculated);
    readTheCard(false, [this](const CardReading& reading) {
      ReloadAddrCardList(&reading);
      ReloadInstCardList(&reading);
      postToPage(SrchKind::kAddress, UM_SRCH_ADDR_CARD);
      postToPage(SrchKind::kFacility, UM_SRCH_INST_CARD);
      ::DataExportManager::GetSoleInstance().RefreshCapacity();
    });
  }
}

}  // namespace searchexport
