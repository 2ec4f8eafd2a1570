// Deleting every search file from the card, from the main window's menu.

#include <QString>
#include <QWidget>
#include <filesystem>
#include <system_error>

#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "export/export_strings.h"
#include "export/search_data_export_impl.h"
#include "platform/drive_table.h"
#include "platform/replacing_file.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace searchexport {

namespace {

namespace fs = std::filesystem;

constexpr int kWaitDeleting = ::DataExportManager::kWaitDeletingData;

bool hasDot(const fs::path& p) { return p.filename().string().find('.') != std::string::npos; }

// Only search data: folders and files whose names hold no dot; anything else stays.
bool holdsSearchEntries(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!hasDot(entry.path())) return true;
  }
  return false;
}

struct DeleteTask {
  int result = 0;
  char drive = 'S';
};

unsigned runDeleteTask(void* context) {
  auto* task = static_cast<DeleteTask*>(context);
  task->result = SearchDataExportImpl::deleteAllSearchFiles(task->drive);
  ::DataExportManager::GetSoleInstance().EndModalTask();
  return 0;
}

}  // namespace

int SearchDataExportImpl::deleteAllSearchFiles(char drive) {
  fs::path root;
  try {
    root = platform::resolveWindowsPath(std::string(1, drive) + ":\\PALM\\PROGRAMS\\LMP2");
  } catch (...) {
    return 0;
  }
  int result = 0;
  for (const char* kind : {"ADDRSRCH", "INSTSRCH"}) {
    const fs::path top = root / kind;
    std::error_code error;
    if (!fs::is_directory(top, error)) continue;
    for (const auto& numberFolder : fs::directory_iterator(top, error)) {
      if (!numberFolder.is_directory(error) || numberFolder.is_symlink(error) || hasDot(numberFolder.path()))
        continue;
      for (const auto& file : fs::directory_iterator(numberFolder.path(), error)) {
        // Temporary files of writes cut off are ours too; other names with a dot are not.
        if (hasDot(file.path()) && !platform::ReplacingFile::isTemporaryName(file.path().filename().string()))
          continue;
        result = 1;
        std::error_code removeError;
        if (!fs::remove(file.path(), removeError) || removeError) return 2;
      }
      fs::remove(numberFolder.path(), error);  // stays when something else is in it
    }
    fs::remove(top, error);
  }
  // The program folders above go when nothing of the handheld's is left in them.
  for (fs::path folder = root; folder.has_parent_path() && folder != folder.root_path();
       folder = folder.parent_path()) {
    std::error_code error;
    if (!fs::is_directory(folder, error) || holdsSearchEntries(folder)) break;
    if (!fs::remove(folder, error)) break;
    if (folder.filename() == "PALM" || folder.filename() == "palm") break;
  }
  return result;
}

bool SearchDataExportImpl::DeleteAllSrchData() {
  auto& exportManager = ::DataExportManager::GetSoleInstance();
  const char drive = exportManager.GetDriveLetter();
  QString question = exportString(IDS_DELETE_ALL_CONFIRM);
  question = platform::ui::withDriveLetter(question, drive);
  if (platform::ui::messageBox(mainFrame(), question.toUpper(), exportString(IDS_DELETE_CAPTION),
                               platform::ui::MB_YESNO | platform::ui::MB_ICONINFORMATION) !=
      platform::ui::IDYES)
    return true;
  DeleteTask task;
  task.drive = drive;
  exportManager.RunModalTask(kWaitDeleting, &runDeleteTask, &task);
  if (task.result == 0) {
    QString text = exportString(IDS_NOTHING_TO_DELETE);
    text = platform::ui::withDriveLetter(text, drive);
    platform::ui::messageBox(mainFrame(), text, exportString(IDS_NO_DATA_CAPTION),
                             platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
  } else if (task.result == 2) {
    if (QWidget* frame = mainFrame())
      platform::ui::sendMessage(frame, convoya::UM_CARD_WRITE_PROTECTED, 0, 0);
  } else {
    PostSizeState(1, addrReservations_.empty() ? convoya::kSizeNothingPending : convoya::kSizeNotCalculated);
    PostSizeState(2, instReservations_.empty() ? convoya::kSizeNothingPending : convoya::kSizeNotCalculated);
    ReloadAddrCardList();
    ReloadInstCardList();
    postToPage(SrchKind::kAddress, UM_SRCH_ADDR_CARD);
    postToPage(SrchKind::kFacility, UM_SRCH_INST_CARD);
    exportManager.RefreshCapacity();
  }
  return true;
}

}  // namespace searchexport
