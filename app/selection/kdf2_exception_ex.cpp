/*
 * Presents converter error codes, either as a message box or as a line on stderr. ShowErrorMsg
 * sorts the codes: the ones the user has to know of get a box through runOnUiThread, and the rest
 * are logged under the name strerr gives them. Where a code must also keep runs off the card, the
 * export side's error flag is set before the box opens, because the call returns only when the box
 * is closed and the flag has to hold meanwhile.
 */
#include "kdf2_exception_ex.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <cstdio>
#include <functional>

#include "../resources/app_strings.h"
#include "card_export_side.h"
#include "platform/ui/message_box.h"

namespace orlique {

// The table is in code order starting at 1, so code 13 reads kNames[12], "MapCanNotMerge". A new
// code needs its name at the matching place and the upper bound below raised with it; 0, negative
// and higher codes get the fallback text. The strings are literals, so the pointer stays valid
// after this object is gone.
const char* KDF2MapManagerExceptionEx::strerr() const {
  static const char* const kNames[] = {"CardelMemoryExhausted",
                                       "CardelDriveNotSelected",
                                       "DirectoryNotSelected",
                                       "SizeCalculationThreadNotCompleted",
                                       "TerravaLayerNumberNotExisted",
                                       "TilingExponentNotSpecified",
                                       "IllegalArgument",
                                       "DriveNotFound",
                                       "EnvironmentNotPrepared",
                                       "SizeCalculationThreadAborted",
                                       "CopyAndDeleteThreadAborted",
                                       "FileOperationError",
                                       "MapCanNotMerge",
                                       "WorkerThreadNotStarted",
                                       "WriteRecordUnreadable",
                                       "CardStillChanging",
                                       "CardFileDamaged",
                                       "CutWriteNotOwn",
                                       "SharedCardFileDamaged"};
  if (code_ >= 1 && code_ <= 19) return kNames[code_ - 1];
  return "Unknown exception code";
}

// Any code but SharedCardFileDamaged gets the plain damaged-file text.
QString KDF2MapManagerExceptionEx::DamagedFileText(const std::string& file, std::int32_t code) {
  return appString(code == KDF2MapManagerException::SharedCardFileDamaged ? IDS_SHARED_CARD_FILE_DAMAGED
                                                                           : IDS_CARD_FILE_DAMAGED)
      .arg(QString::fromStdString(file));
}

void KDF2MapManagerExceptionEx::ShowErrorMsg(const std::string& where, CardExportSide& exportSide,
                                             QWidget* parent) const {
  if (code_ == KDF2MapManagerException::CardStillChanging) {
    // The card is put right once it stands still, and the runs go on then: no flag keeps them off.
    runOnUiThread([parent] {
      platform::ui::messageBox(parent, appString(IDS_CARD_STILL_CHANGING), appString(IDS_CARD_WRITE_FAILED_CAPTION),
                               platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
    });
    return;
  }
  if (code_ == KDF2MapManagerException::CardFileDamaged || code_ == KDF2MapManagerException::SharedCardFileDamaged) {
    // No run goes on a card that cannot be read whole, until another card (or the mended one) is
    // read in, or its map data is deleted.
    exportSide.setErrorShown(true);
    const QString text = DamagedFileText(file_, code_);
    runOnUiThread([parent, text] {
      platform::ui::messageBox(parent, text, appString(IDS_CARD_READ_FAILED_CAPTION),
                               platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
    });
    return;
  }
  if (code_ == KDF2MapManagerException::WriteRecordUnreadable) {
    // The card is left as it is, and no run starts on it until its map data is deleted.
    exportSide.setErrorShown(true);
    runOnUiThread([parent] {
      platform::ui::messageBox(parent, appString(IDS_WRITE_RECORD_UNREADABLE),
                               appString(IDS_CARD_WRITE_FAILED_CAPTION),
                               platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
    });
    return;
  }
  // Codes that reach this point, other than the merge conflict, show no box and leave the error
  // flag as it was; `where` and the name go to the log only.
  if (code_ != KDF2MapManagerException::MapCanNotMerge) {
    std::fprintf(stderr, "Orlique: %s: converter error %d (%s)\n", where.c_str(), code_, strerr());
    return;
  }
  exportSide.setErrorShown(true);
  runOnUiThread([parent] {
    platform::ui::messageBox(parent, appString(IDS_MAPS_CANNOT_MERGE),
                             appString(IDS_MAPS_CANNOT_MERGE_CAPTION),
                             platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
  });
}

// With no application object, `work` runs on the calling thread. As it has finished by the time
// this returns, it may refer to the caller's locals.
void runOnUiThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  // Blocks until the application's thread has run `work` from its event loop. Queued this way from
  // that same thread it would deadlock, hence the test above; a worker must likewise not come here
  // holding a lock that thread may wait for.
  QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

}  // namespace orlique
