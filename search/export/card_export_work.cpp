/*
 * Joins an export run to the worker that does its job. Calls from the run go straight to the
 * worker, and what the worker asks for in return, such as reservations, card files, disc indexes
 * and progress messages, is fetched from the run's owner. An owner must therefore be set before
 * any call that makes the worker ask back. Only the category code is worked out here, with the
 * converter of the open map.
 */
#include "export/card_export_work.h"

#include <QCoreApplication>
#include <stdexcept>

#include "card/export_worker.h"
#include "convoya/export_messages.h"
#include "convoya/map_export.h"
#include "platform/ui/messages.h"
#include "tilewright/tilewright.h"

namespace searchexport {

namespace {

// The second base is private: the worker gets this object as its owner, while outside callers see
// just the export interface.
class CardExportWork final : public SrchExportWork, private SrchDataExportOwner {
 public:
  // SrchExportWork.
  void SetOwner(SrchExportOwner* owner) override {
    // Stored before the worker learns of this object, so a question asked at once already finds
    // the owner. Null detaches both sides. The owner is not owned here.
    owner_ = owner;
    worker_.SetOwner(owner ? this : nullptr);
  }
  void ReportProgress(int step, unsigned value, unsigned total) override {
    worker_.ReportProgress(step, value, total);
  }
  bool CalcAddrSize(std::uint32_t& size) override { return worker_.CalcAddrSize(size); }
  bool CalcInstSize(std::uint32_t& size) override { return worker_.CalcInstSize(size); }
  void ExportAddrSrchData() override { worker_.ExportAddrSrchData(); }
  void ExportInstSrchData() override { worker_.ExportInstSrchData(); }
  void DeleteAddrSrchData() override { worker_.DeleteAddrSrchData(); }
  void DeleteInstSrchData() override { worker_.DeleteInstSrchData(); }
  std::uint64_t LeftoverSize(bool facility) override { return worker_.LeftoverSize(facility); }
  // Replaces whatever the caller's list held.
  void ListAddrSrchFiles(AddrSrchFileList& out) override { out = worker_.ListAddrSrchFiles(); }
  void ListInstSrchFiles(InstSrchFileList& out) override { out = worker_.ListInstSrchFiles(); }
  bool IsInstSrchFileOutdated(const std::string& path, const std::string& facilityName,
                              const std::string& category) override {
    return worker_.IsInstSrchFileOutdated(path, facilityName, category);
  }
  // The manager sets the run's state under the same lock it takes to pass on a cancel, so the
  // plain set of the worker never overwrites a cancel that is waiting.
  void RequestCancel(platform::Event* acknowledge) override { worker_.RequestCancel(acknowledge); }
  int GetState() override { return worker_.GetState(); }
  void SetState(int state) override { worker_.SetState(state); }
  void ClearState() override { worker_.ClearState(); }

 private:
  // SrchDataExportOwner.
  std::vector<AddrSrchFileInfo>& addressReservations() override { return owner_->addrReservations(); }
  // The lists come back by reference, so a change the worker makes lands in the owner's own list.
  std::vector<InstSrchFileInfo>& facilityReservations() override { return owner_->instReservations(); }
  std::vector<AddrSrchFileInfo>& addressCardFiles() override { return owner_->addrCardFiles(); }
  std::vector<InstSrchFileInfo>& facilityCardFiles() override { return owner_->instCardFiles(); }
  bool addressChanged() const override { return owner_->IsAddrChanged(); }
  bool facilityChanged() const override { return owner_->IsInstChanged(); }
  std::uint32_t clusterSize() const override { return owner_->GetClusterSize(); }
  char cardDrive() const override { return owner_->GetDriveLetter(); }
  DiscIndexSet& discIndexes() override { return owner_->GetIndexes(); }
  short mapHandle() const override { return owner_->GetMapHandle(); }

  std::uint16_t categoryCode(std::uint8_t kind) override {
    // On the export's worker thread: the converter is borrowed for the call, as the map may be
    // closed on the user-interface thread meanwhile.
    convoya::MapExport* map = convoya::currentMapExport();
    std::uint16_t code = 0;
    try {
      // False both when no map export exists and when the converter could not be borrowed.
      const bool open =
          map &&
          map->WithKDF2MapManager("KDF2CategoryCodeFromTerravaLayerNumber", [&](KDF2MapManager& converter) {
            code = static_cast<std::uint16_t>(converter.KDF2CategoryCodeFromTerravaLayerNumber(kind));
          });
      // Without this throw a closed map would yield code 0, which the worker could not tell from a
      // real result.
      if (!open) throw std::runtime_error("no converter for the open map");
      return code;
    } catch (const KDF2MapManagerException& error) {
      // Shown by the user-interface thread later: a cancel may be waiting for this thread.
      if (QCoreApplication* app = QCoreApplication::instance()) {
        // The error is captured by copy, as the queued call runs after this frame is gone. The
        // application object as context puts the call on its own thread.
        QMetaObject::invokeMethod(
            app,
            [error] {
              // Asked for again instead of captured: the map may have been closed before the call
              // runs, and then nothing is shown.
              if (convoya::MapExport* shown = convoya::currentMapExport())
                shown->ShowErrorMsg(error, "KDF2CategoryCodeFromTerravaLayerNumber");
            },
            Qt::QueuedConnection);
      }
      // The message alone would hide the failure from the worker, which still needs a code or an
      // exception.
      throw;
    }
  }

  // Posted rather than sent, so the worker does not wait for the display. Without a window to
  // notify, the step is dropped.
  void postProgress(int step, int value) override {
    if (QObject* notify = owner_->GetNotifyWnd())
      platform::ui::postMessage(notify, convoya::UM_EXPORT_PROGRESS, static_cast<platform::ui::WPARAM>(step),
                                static_cast<platform::ui::LPARAM>(value));
  }
  // The first argument tells the two lists apart: 0 for address rows, 1 for facility rows.
  void postAddressRowSized(int row) override { owner_->PostRowSized(0, row); }
  void postFacilityRowSized(int row) override { owner_->PostRowSized(1, row); }
  void reportCardFileProblem(const CardFileProblem& problem) override {
    owner_->ReportCardFileProblem(problem);
  }

  // Null until SetOwner; the callbacks above use it without a test.
  SrchExportOwner* owner_ = nullptr;
  SrchDataExportWorker worker_;
};

}  // namespace

// The new object has no owner yet, so the caller must set one before starting an export.
std::unique_ptr<SrchExportWork> makeCardExportWork() { return std::make_unique<CardExportWork>(); }

}  // namespace searchexport
