/*
 * Carries out the sizing, writing, deletion and listing of search files for an owner that holds
 * the reservations and receives the progress. Sizing and export build a file in memory through the
 * same functions. An export collects whole files in a batch, puts them in place together and only
 * then drops their reservations. A cancel arrives as a state and an event: checkpoints look at the
 * state, and the event is set when the run stops. Exports and deletions sweep leftovers first and
 * sync their changes to the card at the end.
 */
#include "card/export_worker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <type_traits>

#include "card/card_changes.h"
#include "card/card_leftovers.h"
#include "card/card_paths.h"
#include "card/card_search_reader.h"
#include "card/extraction.h"
#include "platform/card_errors.h"
#include "platform/card_hold.h"
#include "platform/drive_folders.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "search/terrava_srch_exception.h"

namespace {

constexpr int kStepAddressSize = 1;
constexpr int kStepFacilitySize = 2;
constexpr int kStepAddressWrite = 4;
constexpr int kStepFacilityWrite = 5;
constexpr int kStepAddressDelete = 6;
constexpr int kStepFacilityDelete = 7;
constexpr int kStepIdle = 11;
// End values, passed with a total of 0 so that ReportProgress posts them as they are. Those above
// 100 cannot be taken for a percentage.
constexpr unsigned kDone = 100;
constexpr unsigned kInterrupted = 101;
constexpr unsigned kFailed = 102;
constexpr const char* kAddressFolder = "ADDRSRCH";
constexpr const char* kFacilityFolder = "INSTSRCH";

// A failure of a run whose card is gone is the card gone, whatever error it gave.
bool cardLost(int errorNumber) { return platform::isCardGoneError(errorNumber) || platform::runCardLost(); }

// A file takes whole clusters: 5000 bytes with 4096-byte clusters give 9095 / 4096 = 2 clusters,
// so 8192 bytes. The sum is made in 64 bits, so a size near 4 GB does not wrap before the
// division. A cluster size of 0 leaves the size as it is.
std::uint32_t roundUpToCluster(std::uint32_t size, std::uint32_t cluster) {
  if (cluster == 0) return size;
  return static_cast<std::uint32_t>((std::uint64_t{size} + cluster - 1) / cluster * cluster);
}

}  // namespace

// Marks a run as going while it lives, and acknowledges on its end a cancel that is still
// waiting: the manager's wait must end however the run leaves (a cancel after the last
// checkpoint, a failure, a normal end).
class SrchDataExportWorker::RunGuard {
 public:
  explicit RunGuard(SrchDataExportWorker& worker) : worker_(worker) {
    {
      // Under the same lock as RequestCancel, which therefore sees either a run that will answer
      // the event or none.
      std::lock_guard lock(worker_.cancelMutex_);
      worker_.running_ = true;
    }
    // Each run's values are its own: the repeat filter starts afresh.
    std::lock_guard lock(worker_.progressMutex_);
    worker_.lastStep_ = -1;
  }
  ~RunGuard() {
    {
      // running_ is cleared first: a cancel arriving after this has its event set by RequestCancel
      // itself, and one that came before is answered by acknowledgeCancel. The inner block also
      // frees the mutex that acknowledgeCancel locks again.
      std::lock_guard lock(worker_.cancelMutex_);
      worker_.running_ = false;
    }
    worker_.acknowledgeCancel();
  }

 private:
  SrchDataExportWorker& worker_;
};

// A count of 0 means that the run is not divided into parts, and percentages are then posted
// unscaled.
void SrchDataExportWorker::SetPart(int index, int count) {
  partIndex_ = index;
  partCount_ = count;
}

// A total of 0 posts `value` itself. Otherwise the percentage is scaled into the current part, if
// there are parts: 1 of 2 in part 1 of 4 (counted from 0) gives (0.5 + 1) / 4 * 100 = 37.5, posted
// as 37.
void SrchDataExportWorker::ReportProgress(int step, unsigned value, unsigned total) {
  int v = 0;
  if (total == 0) {
    v = static_cast<int>(value);
  } else if (partCount_ == 0) {
    v = static_cast<int>(std::uint64_t{value} * 100 / total);
  } else {
    v = static_cast<int>((static_cast<double>(value) / total + partIndex_) / partCount_ * 100.0);
  }
  if (v == 0) v = 1;
  {
    // Only a step's repeats are dropped: every step's own values, its end above all, reach the
    // dialog even when the step before ended on the same value.
    std::lock_guard lock(progressMutex_);
    if (step == lastStep_ && v == lastPosted_) return;
    lastStep_ = step;
    lastPosted_ = v;
  }
  if (owner_) owner_->postProgress(step, v);
}

// The event belongs to the caller; the worker keeps the pointer only until the event has been set,
// then forgets it. With a run going, the run sets it at a checkpoint or in its guard.
void SrchDataExportWorker::RequestCancel(platform::Event* acknowledge) {
  std::lock_guard lock(cancelMutex_);
  state_ = kCancelRequested;
  cancelEvent_ = acknowledge;
  if (!running_ && cancelEvent_) {
    cancelEvent_->set();  // nothing is running that could see it later
    cancelEvent_ = nullptr;
  }
}

platform::Event* SrchDataExportWorker::GetCancelEvent() const {
  std::lock_guard lock(cancelMutex_);
  return cancelEvent_;
}

// A second call finds no event and does nothing, so a checkpoint may acknowledge before the guard
// does so again.
void SrchDataExportWorker::acknowledgeCancel() {
  std::lock_guard lock(cancelMutex_);
  if (cancelEvent_) cancelEvent_->set();
  cancelEvent_ = nullptr;
}

void SrchDataExportWorker::reportProblems(const std::vector<CardFileProblem>& problems) {
  if (!owner_) return;
  for (const CardFileProblem& p : problems) owner_->reportCardFileProblem(p);
}

// Used for both sizing and writing, with `step` deciding where the progress goes. Callers have
// checked owner_. A cancel seen at a checkpoint leaves the extraction as an ExtractionCancelled
// exception.
AddrSrchFile SrchDataExportWorker::buildAddressFile(const AddrSrchFileInfo& reservation, int step) {
  cardsearch::ExtractionHooks hooks;
  hooks.checkpoint = [this] {
    if (cancelRequested()) throw cardsearch::ExtractionCancelled{};
  };
  hooks.progress = [this, step](unsigned j, unsigned n) { ReportProgress(step, j, n); };
  const cardsearch::DiscIdentity disc = cardsearch::readDiscIdentity(owner_->mapHandle(), 1015);
  return cardsearch::extractAddressFile(owner_->discIndexes(), reservation.prefecture, reservation.city, disc,
                                        hooks);
}

InstSrchFile SrchDataExportWorker::buildFacilityFile(const InstSrchFileInfo& reservation, int step) {
  cardsearch::ExtractionHooks hooks;
  hooks.checkpoint = [this] {
    if (cancelRequested()) throw cardsearch::ExtractionCancelled{};
  };
  hooks.progress = [this, step](unsigned j, unsigned n) { ReportProgress(step, j, n); };
  hooks.categoryCode = [this](std::uint8_t kind) -> std::uint16_t {
    try {
      return owner_->categoryCode(kind);
    } catch (...) {
      // exportReservations looks at this state to tell a failed converter from other failures.
      state_ = kConverterFailed;
      throw TerravaSrchException(1016, "ReadItem");
    }
  };
  hooks.problem = [this](const CardFileProblem& p) { owner_->reportCardFileProblem(p); };
  const cardsearch::DiscIdentity disc = cardsearch::readDiscIdentity(owner_->mapHandle(), 1016);
  return cardsearch::extractFacilityFile(owner_->discIndexes(), reservation.facilityName,
                                         reservation.category, reservation.mergePath, disc, hooks);
}

// Adds up the cluster-rounded sizes and builds only files whose size is still 0. On false, after a
// cancel, `size` holds a partial sum at most. Other exceptions from a build go to the caller,
// while the guard still answers a waiting cancel.
template <class Info, class Build>
bool SrchDataExportWorker::calcSize(std::vector<Info>& reservations, int step, bool facility,
                                    std::uint32_t& size, Build build) {
  RunGuard guard(*this);
  size = 0;
  if (reservations.empty()) {
    ReportProgress(step, kDone, 0);
    state_ = kIdle;
    return true;
  }
  const auto cancelled = [this] {
    if (!cancelRequested()) return false;
    SetPart(0, 0);
    acknowledgeCancel();
    return true;
  };
  ReportProgress(step, 1, 0);
  const int count = static_cast<int>(reservations.size());
  if (facility) SetPart(0, count);
  for (int i = 0; i < count; ++i) {
    if (cancelled()) return false;
    SetPart(i, count);
    Info& reservation = reservations[static_cast<std::size_t>(i)];
    if (reservation.size == 0) {
      // The size is the file's own length: the counting is the extraction itself, so the size
      // cannot differ from the bytes written later.
      try {
        reservation.size = static_cast<std::uint32_t>(build(reservation, step).encode().size());
      } catch (const cardsearch::ExtractionCancelled&) {
        reservation.size = 0;  // seen by the next checkpoint
      }
    }
    size += roundUpToCluster(reservation.size, owner_->clusterSize());
    if (cancelled()) return false;
    if (facility) {
      owner_->postFacilityRowSized(i);
    } else {
      owner_->postAddressRowSized(i);
    }
  }
  if (cancelled()) return false;
  ReportProgress(step, kDone, 0);
  state_ = kIdle;
  return true;
}

bool SrchDataExportWorker::CalcAddrSize(std::uint32_t& size) {
  if (!owner_) return false;
  return calcSize(owner_->addressReservations(), kStepAddressSize, false, size,
                  [this](const AddrSrchFileInfo& r, int step) { return buildAddressFile(r, step); });
}

bool SrchDataExportWorker::CalcInstSize(std::uint32_t& size) {
  if (!owner_) return false;
  return calcSize(owner_->facilityReservations(), kStepFacilitySize, true, size,
                  [this](const InstSrchFileInfo& r, int step) { return buildFacilityFile(r, step); });
}

// With files in the batch the other changes travel with its commit; with none, they are synced
// alone. A card that is gone is tested first and outranks write protection: 1022 comes before
// 1019, and 1021 stands for the rest.
void SrchDataExportWorker::syncChanges(cardsearch::CardChanges& changes, int step, const char* where,
                                       platform::ReplacingFileBatch* batch) {
  try {
    const std::shared_ptr<platform::FileSystem> files = platform::currentFileSystem();
    if (batch && batch->size() > 0) {
      // The batch's first sync carries the other changes too: two syncs for the whole run.
      changes.handTo(*batch, *files);
      batch->commit();
    } else {
      changes.sync(*files);
    }
  } catch (const platform::SystemError& error) {
    const int number = error.errorNumber();
    SetPart(0, 0);
    ReportProgress(step, kFailed, 0);
    throw TerravaSrchException(cardLost(number)                           ? 1022
                               : platform::isWriteProtectionError(number) ? 1019
                                                                          : 1021,
                               where);
  }
}

// Builds the reserved files one at a time and writes them into the batch. Reservations whose files
// are in place are erased from the list; the rest remain for another run.
template <class Info, class Build>
void SrchDataExportWorker::exportReservations(std::vector<Info>& reservations, bool changed, int step,
                                              const char* where, bool facility,
                                              cardsearch::CardChanges& changes, Build build) {
  RunGuard guard(*this);
  // The files are written whole under temporary names and put in place together at the end (or
  // when the run stops early), so the run pays for its syncs once rather than for each file.
  platform::ReplacingFileBatch batch(platform::currentFileSystem());
  std::vector<int> written;  // reservation indices, descending, whose files wait in the batch
  const auto putInPlace = [&] {
    // Throws when the card fails, and the erasing below is then skipped, so reservations whose
    // files did not get there stay.
    syncChanges(changes, step, where, &batch);
    // Highest index first, as in {2, 1}: erasing 2 leaves 1 where it was, while erasing 1 first
    // would shift the other down to 1.
    for (const int index : written) reservations.erase(reservations.begin() + index);
    written.clear();
  };
  // The card refused or lost what the run asked of it: the step fails with that cause.
  const auto failOnCard = [&](int code) {
    // A failure while putting files in place is swallowed, so the caller hears the cause that
    // brought the run here; only a lost card replaces it with 1022.
    try {
      putInPlace();  // the files written before are whole: a card that still takes them keeps them
    } catch (const TerravaSrchException&) {
    }
    SetPart(0, 0);
    ReportProgress(step, kFailed, 0);
    throw TerravaSrchException(platform::runCardLost() ? 1022 : code, where);
  };
  const auto isCardFailure = [](int code) { return code == 1019 || code == 1021 || code == 1022; };
  // With nothing to write, putInPlace below still runs, for the changes that the sweep made.
  if (changed && !reservations.empty()) {
    ReportProgress(step, 1, 0);
    const int count = static_cast<int>(reservations.size());
    SetPart(0, count);
    for (int i = count - 1; i >= 0; --i) {
      if (cancelRequested()) {
        putInPlace();
        SetPart(0, 0);
        acknowledgeCancel();
        throw TerravaSrchException(1015, "ProcessAbort");
      }
      // Parts count upwards while i falls: with three reservations, i = 2 is part 0 and i = 0 is
      // part 2.
      SetPart(count - 1 - i, count);
      Info& reservation = reservations[static_cast<std::size_t>(i)];
      std::optional<decltype(build(reservation, step))> file;
      // Nothing is written for this reservation, which stays reserved; those before it are kept.
      const auto abandon = [&] {
        // If this fails on the card, its own exception leaves from here and the codes below are
        // not reached.
        putInPlace();
        if (cancelRequested()) {
          SetPart(0, 0);
          acknowledgeCancel();
        } else if (facility && state_ == kConverterFailed) {
          SetPart(0, 0);
          ReportProgress(kStepIdle, kFailed, 0);
        }
        throw TerravaSrchException(facility ? 1015 : 1020, "ProcessAbort");
      };
      try {
        // abandon and failOnCard both end by throwing, so after this try block `file` holds a
        // value. What they throw inside one handler is not caught by the handler beside it.
        file.emplace(build(reservation, step));
      } catch (const TerravaSrchException& e) {
        // A card file the extraction reads (the older file of a merge) that the card cannot give
        // is the card's failure, not the disc's.
        if (!isCardFailure(e.code) || cancelRequested()) abandon();
        failOnCard(e.code);
      } catch (...) {
        abandon();
      }
      try {
        // A file that takes an older one's place (a newer edition of a city, a merge of a
        // category) is written over it: the name holds the old file until the new one is whole.
        std::string path;
        if constexpr (std::is_same_v<Info, InstSrchFileInfo>) {
          path = !reservation.mergePath.empty() ? reservation.mergePath
                                                : GetInstWriteOutFilePath(reservation.facilityName);
        } else {
          path = !reservation.replacePath.empty() ? reservation.replacePath
                                                  : GetAddrWriteOutFilePath(reservation.prefecture);
        }
        file->WriteOut(path, batch);
        // Comes after WriteOut, since folders made on the way to the file have to reach the card
        // with it.
        changes.noteFoldersMadeUpTo(cardsearch::hostPath(path).parent_path(), cardRoot());
      } catch (const TerravaSrchException& e) {
        if (!isCardFailure(e.code)) throw;
        failOnCard(e.code);
      }
      written.push_back(i);
      // A cancel seen here comes after a finished file, which counts as written: its reservation
      // goes too, and the run ends with 1020 and the interrupted value instead of the 1015 above.
      if (cancelRequested()) {
        putInPlace();
        SetPart(0, 0);
        acknowledgeCancel();
        ReportProgress(step, kInterrupted, 0);
        throw TerravaSrchException(1020, where);
      }
    }
  }
  putInPlace();
  ReportProgress(step, kDone, 0);
  SetPart(0, 0);
}

// Called once CardRun is set up and before the sweep, so a run on a lost card ends without
// removing or writing anything.
void SrchDataExportWorker::requireCard(int step, const char* where) {
  if (!platform::runCardLost()) return;
  SetPart(0, 0);
  ReportProgress(step, kFailed, 0);
  throw TerravaSrchException(1022, where);
}

std::filesystem::path SrchDataExportWorker::cardRoot() const {
  return cardsearch::hostPath(std::string(1, owner_->cardDrive()) + ":\\");
}

std::uint64_t SrchDataExportWorker::LeftoverSize(bool facility) {
  if (!owner_) return 0;
  std::uint64_t room = 0;
  for (const std::uint64_t size : cardsearch::SweepSearchLeftovers(
           owner_->cardDrive(), facility ? kFacilityFolder : kAddressFolder, true)) {
    // roundUpToCluster takes 32 bits, so a larger size is capped at 0xFFFFFFFF rather than cut to
    // its low bits. The total is 64 bits wide.
    room += roundUpToCluster(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu)),
                             owner_->clusterSize());
  }
  return room;
}

void SrchDataExportWorker::sweepLeftovers(bool facility, cardsearch::CardChanges& changes) {
  cardsearch::SweepSearchLeftovers(owner_->cardDrive(), facility ? kFacilityFolder : kAddressFolder, false,
                                   &changes);
}

void SrchDataExportWorker::ExportAddrSrchData() {
  if (!owner_) return;
  // Held to the end of the method, so it spans the sweep, the writing and the final sync.
  const platform::CardRun onCard(owner_->cardDrive());
  requireCard(kStepAddressWrite, "ExportAddrSrchData");
  cardsearch::CardChanges changes;
  sweepLeftovers(false, changes);
  exportReservations(owner_->addressReservations(), owner_->addressChanged(), kStepAddressWrite,
                     "ExportAddrSrchData", false, changes,
                     [this](const AddrSrchFileInfo& r, int step) { return buildAddressFile(r, step); });
}

void SrchDataExportWorker::ExportInstSrchData() {
  if (!owner_) return;
  const platform::CardRun onCard(owner_->cardDrive());
  requireCard(kStepFacilityWrite, "ExportInstSrchData");
  cardsearch::CardChanges changes;
  sweepLeftovers(true, changes);
  exportReservations(owner_->facilityReservations(), owner_->facilityChanged(), kStepFacilityWrite,
                     "ExportInstSrchData", true, changes,
                     [this](const InstSrchFileInfo& r, int step) { return buildFacilityFile(r, step); });
}

// Removes files marked for deletion, and replaced files that no reservation will write over. The
// loop does not look for a cancel; one that arrives is answered by the guard at the end.
template <class Info, class Reservation>
void SrchDataExportWorker::deleteMarked(const std::vector<Info>& cardFiles,
                                        const std::vector<Reservation>& reservations, int step,
                                        const char* where, cardsearch::CardChanges& changes) {
  RunGuard guard(*this);
  ReportProgress(step, 1, 0);
  // A file that a reservation writes over stays until the export puts its successor there.
  const auto writtenOver = [&](const Info& file) {
    return std::any_of(reservations.begin(), reservations.end(), [&](const Reservation& r) {
      if constexpr (std::is_same_v<Reservation, AddrSrchFileInfo>) {
        return r.replacePath == file.path;
      } else {
        return r.mergePath == file.path;
      }
    });
  };
  const auto count = static_cast<unsigned>(cardFiles.size());
  for (unsigned i = 0; i < count; ++i) {
    // With no parts set, four files give 0, 25, 50 and 75. The 0 is raised to 1, repeats the value
    // posted above and is dropped.
    ReportProgress(step, i, count);
    const Info& file = cardFiles[i];
    if (file.state == kSrchFileToDelete || (file.state == kSrchFileReplacedByExport && !writtenOver(file))) {
      try {
        // A false result alone is no failure, since the file is not there, as wanted; only when
        // the drive itself is gone does it become an error.
        if (platform::currentFileSystem()->remove(cardsearch::hostPath(file.path))) {
          changes.noteChangeIn(cardsearch::hostPath(file.path).parent_path());
        } else if (platform::DriveFolders().driveGone(file.path)) {
          // Not there because the card's folder went with the card: the file is on the card.
          throw platform::SystemError(ENOMEDIUM, "remove " + file.path + ": the card is gone");
        }
      } catch (const platform::SystemError& error) {
        const int number = error.errorNumber();
        // Write protection or a lost card would stop the later removals too, so it ends the run.
        // After other errors the loop goes on with the next file.
        if (platform::isWriteProtectionError(number) || cardLost(number)) {
          ReportProgress(step, kFailed, 0);
          SetPart(0, 0);
          throw TerravaSrchException(cardLost(number) ? 1022 : 1019, where);
        }
      }
    }
    // Tried after each file, so a folder can go once the last file in it has gone.
    if (cardsearch::RemoveEmptyParentFolders(file.path))
      changes.noteChangeIn(cardsearch::hostPath(file.path).parent_path());
  }
  syncChanges(changes, step, where);
  ReportProgress(step, kDone, 0);
}

void SrchDataExportWorker::DeleteAddrSrchData() {
  if (!owner_) return;
  const platform::CardRun onCard(owner_->cardDrive());
  requireCard(kStepAddressDelete, "DeleteAddrSrchData");
  cardsearch::CardChanges changes;
  sweepLeftovers(false, changes);
  // The reservations are passed along so that a replaced file waiting to be written over is kept.
  deleteMarked(owner_->addressCardFiles(), owner_->addressReservations(), kStepAddressDelete,
               "DeleteAddrSrchData", changes);
}

void SrchDataExportWorker::DeleteInstSrchData() {
  if (!owner_) return;
  const platform::CardRun onCard(owner_->cardDrive());
  requireCard(kStepFacilityDelete, "DeleteInstSrchData");
  cardsearch::CardChanges changes;
  sweepLeftovers(true, changes);
  deleteMarked(owner_->facilityCardFiles(), owner_->facilityReservations(), kStepFacilityDelete,
               "DeleteInstSrchData", changes);
}

std::vector<AddrSrchFileInfo> SrchDataExportWorker::ListAddrSrchFiles() {
  if (!owner_) return {};
  std::vector<CardFileProblem> problems;
  // A card failure here throws before reportProblems, and the problems found so far are not passed
  // on.
  std::vector<AddrSrchFileInfo> files = cardsearch::ListAddrSrchFiles(owner_->cardDrive(), &problems);
  reportProblems(problems);
  return files;
}

std::vector<InstSrchFileInfo> SrchDataExportWorker::ListInstSrchFiles() {
  if (!owner_) return {};
  std::vector<CardFileProblem> problems;
  std::vector<InstSrchFileInfo> files = cardsearch::ListInstSrchFiles(owner_->cardDrive(), &problems);
  reportProblems(problems);
  return files;
}

bool SrchDataExportWorker::IsInstSrchFileOutdated(const std::string& path, const std::string& facilityName,
                                                  const std::string& category) {
  if (!owner_) return false;
  std::vector<std::string> prefectures;
  // Fills in the prefectures for which the disc has data under this name and category; the card
  // file is compared for these alone.
  owner_->discIndexes().GetFacilityTodoList(facilityName, category, prefectures);
  const cardsearch::DiscIdentity disc = cardsearch::readDiscIdentity(owner_->mapHandle(), 1016);
  return cardsearch::IsInstSrchFileOutdated(path, prefectures, disc.dataDate);
}

std::string SrchDataExportWorker::GetAddrWriteOutFilePath(const std::string& prefecture) {
  return cardsearch::GetAddrWriteOutFilePath(owner_->cardDrive(), prefecture);
}

std::string SrchDataExportWorker::GetInstWriteOutFilePath(const std::string& facilityName) {
  return cardsearch::GetInstWriteOutFilePath(owner_->cardDrive(), facilityName);
}
