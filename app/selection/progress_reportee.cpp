#include "progress_reportee.h"

#include <cstdio>
#include <exception>
#include <string>

#include "../frame/frame_messages.h"
#include "export_messages.h"
#include "map_select_manager_impl.h"

namespace orlique {
namespace {

// Sets the run's done event when it goes, whatever happened before.
class DoneOnExit {
 public:
  explicit DoneOnExit(MapManageProgressReporteeImpl& reportee) : reportee_(reportee) {}
  ~DoneOnExit() { reportee_.SignalDone(); }
  DoneOnExit(const DoneOnExit&) = delete;
  DoneOnExit& operator=(const DoneOnExit&) = delete;

 private:
  MapManageProgressReporteeImpl& reportee_;
};

}  // namespace

void MapManageProgressReporteeImpl::BeginOperation(int mode, std::shared_ptr<platform::Event> done) {
  mode_ = mode;
  endCode_ = 0;
  std::lock_guard<std::mutex> lock(doneLock_);
  done_ = std::move(done);
}

void MapManageProgressReporteeImpl::SignalDone() {
  std::lock_guard<std::mutex> lock(doneLock_);
  if (done_) done_->set();
}

void MapManageProgressReporteeImpl::PostProgress(std::uint8_t value) {
  const std::uint8_t stored = value == 0 ? 1 : value;
  const int mode = mode_;
  if (owner_ && (mode == kSizeRun || mode == kWriteRun) && stored != lastPosted_) {
    owner_->postToNotify(UM_EXPORT_PROGRESS, mode == kSizeRun ? kMapSizeStep : kMapWriteStep, stored);
  }
  lastPosted_ = stored;
}

void MapManageProgressReporteeImpl::ReportProgress(std::uint8_t percent, std::int32_t code) {
  if (code == 0 && percent < 100) {
    try {
      PostProgress(percent);
    } catch (...) {
      // Progress that cannot be shown does not stop the run.
    }
    return;
  }
  // The end of the run: the waiting thread is woken last, once the result is recorded and
  // posted, and whatever fails below.
  endCode_ = code;
  DoneOnExit done(*this);
  if (!owner_) return;
  try {
    reportResult(percent, code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Orlique: the end of a converter run could not be handled: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Orlique: the end of a converter run could not be handled\n");
  }
}

void MapManageProgressReporteeImpl::reportResult(std::uint8_t percent, std::int32_t code) {
  CardExportSide& exportSide = owner_->exportSide();
  // A write changes what the card holds: the marks of its sheets are read again here, on the run's
  // thread and card, before its end is told and the user can act on the map again.
  if (mode_ == kWriteRun) owner_->readTheMarksAfterAWrite();
  if (code == KDF2MapManagerException::SizeCalculationThreadAborted ||
      code == KDF2MapManagerException::CopyAndDeleteThreadAborted) {
    exportSide.setResult(kExportInterrupted);
    owner_->EnableReadKDF2Mesh(true);
    if (owner_->GetNotifyWnd())
      PostProgress(kExportInterrupted);
    else
      exportSide.closeProgressDialog();
    return;
  }
  if (code == KDF2MapManagerException::CardelMemoryExhausted && mode_ == kWriteRun) {
    // The card filled during the write, though the sizes said it had room: told as a card with
    // too little room is before a write, the step interrupted for it, so that no later step
    // writes onto the full card either. The reservations stay for a write after room is made.
    exportSide.reportCapacityShortage();
    exportSide.setResult(kExportInterrupted);
    owner_->EnableReadKDF2Mesh(true);
    PostProgress(kExportInterrupted);
    return;
  }
  if (code != 0) {
    // The worker waits until the user closed the box, unless the user-interface thread is
    // itself waiting for this worker inside a cancel.
    if (code == KDF2MapManagerException::FileOperationError) owner_->tellUser(UM_CARD_WRITE_PROTECTED);
    // A map file of the card's that does not read whole is named; the run's end asks which.
    if (code == KDF2MapManagerException::CardFileDamaged || code == KDF2MapManagerException::SharedCardFileDamaged) {
      std::string file;
      owner_->WithKDF2MapManager("GetDamagedCardFile", [&file](KDF2MapManager& converter) {
        try {
          file = converter.GetDamagedCardFile();
        } catch (const KDF2MapManagerException&) {
        }
      });
      owner_->tellRunFailure(code, file);
    }
    // A card that began to change under the run's start (a copy coming in) holds a write cut off.
    if (code == KDF2MapManagerException::CardStillChanging || code == KDF2MapManagerException::CutWriteNotOwn)
      owner_->tellRunFailure(code);
    // A write that lost its card says so: the write-protection switch is not the cause.
    if (code == KDF2MapManagerException::DriveNotFound && mode_ == kWriteRun)
      owner_->tellUser(UM_CARD_REMOVED);
    exportSide.setResult(kExportFailed);
    owner_->EnableReadKDF2Mesh(true);
    PostProgress(kExportFailed);
    return;
  }
  if (percent == 100) {
    try {
      owner_->WriteLMPMapDat();
    } catch (...) {
      // The maps are written; a start-position file that cannot be is not the run's failure.
    }
    // The maps are on the card the run began on (the converter says a write is done once its
    // last file has its name, also when the card has left the drive since), but the handheld
    // would start where no map is: the user is told what was written and what was not, and the
    // write still ends as done.
    if (mode_ == kWriteRun && owner_->takeStartPositionLost())
      owner_->tellUser(UM_START_POSITION_NOT_WRITTEN);
  }
  PostProgress(percent);
  if (percent == 100) owner_->EnableReadKDF2Mesh(true);
}

}  // namespace orlique
