#include "manager/map_manager_impl.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <tuple>

#include "cardfiles/card_paths.h"
#include "cardfiles/kdf2_exception.h"
#include "disc/disc_reader.h"
#include "manager/manager_errors.h"
#include "manager/map_coordinates.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/system_error.h"
#include "platform/volume_serial.h"
#include "terrava/terrava_exception.h"

namespace tilewright {

void SheetSelection::RecomputeAnyWanted() {
  anyWanted = 0;
  for (std::uint16_t row : wanted) anyWanted |= row != 0 ? 1 : 0;
}

KDF2MapManagerImpl::KDF2MapManagerImpl(TerravaObjectByteStream* stream) : stream_(stream), worker_(*this) {}

KDF2MapManagerImpl::~KDF2MapManagerImpl() {
  worker_.CancelAndJoin();
  disc_.close();
}

bool KDF2MapManagerImpl::Initialise() {
  std::unique_ptr<DiscReader> reader = std::make_unique<StreamDiscReader>(stream_);
  if (!disc_.open(reader, DiscContext::kManagerBudget)) return false;

  // What this set writes outside a run (a put-right) is dated as a run from this disc dates it.
  card_.SetDate(PackCardDate(disc_.secondDate()));
  palette_.Bind(card_);
  bool loaded = false;
  try {
    loaded = palette_.ReadColourTable("PQ-MAP.csv");
    if (loaded) {
      palette_.BuildColourMaps(disc_.management());
      levels_.Setup(disc_, card_, palette_);
      loaded = levels_.Load() && levels_.Count() > 0;
    }
  } catch (const TerravaException&) {
    throw;
  } catch (...) {
    // A damaged parameter file is as unusable as a missing one.
    loaded = false;
  }
  if (!loaded) throw KDF2MapManagerException(KDF2MapManagerException::EnvironmentNotPrepared);

  levelCount_ = static_cast<int>(levels_.Count());
  maxExponent_ = kDefaultMaxExponent;
  if (LevelRule* detail = levels_.FindByDiscLevel(-1)) {
    switch (detail->MeshDivisions()) {
      case 1:
        maxExponent_ = 0;
        break;
      case 2:
        maxExponent_ = 1;
        break;
      case 4:
        maxExponent_ = 2;
        break;
      case 8:
        maxExponent_ = 3;
        break;
      default:
        maxExponent_ = kDefaultMaxExponent;
        break;
    }
  }
  pending_.assign(static_cast<std::size_t>(levelCount_), {});
  cardTiles_.assign(static_cast<std::size_t>(levelCount_), {});
  cardTileSets_.assign(static_cast<std::size_t>(levelCount_), {});
  ResetReservations();
  return true;
}

void KDF2MapManagerImpl::Destroy() {
  // A run checks for cancellation at every unit, tile and file and every card call it makes is
  // bounded, so joining here returns soon after the current write does.
  worker_.CancelAndJoin();
  delete this;
}

void KDF2MapManagerImpl::BusyCheck() const {
  if (worker_.IsBusy())
    throw KDF2MapManagerException(KDF2MapManagerException::SizeCalculationThreadNotCompleted);
}

char KDF2MapManagerImpl::CheckedDriveLetter(char driveLetter) {
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveLetter)));
  if (letter < 'A' || letter > 'Z') throw KDF2MapManagerException(KDF2MapManagerException::IllegalArgument);
  if (!platform::currentDrives().find(letter))
    throw KDF2MapManagerException(KDF2MapManagerException::DriveNotFound);
  return letter;
}

void KDF2MapManagerImpl::SelectCardelDrive(char driveLetter) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  driveLetter_ = CheckedDriveLetter(driveLetter);
  CardRootChanged();
}

void KDF2MapManagerImpl::ReadCardAgain(char driveLetter) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  driveLetter_ = CheckedDriveLetter(driveLetter);
  // The card may have changed while it was out: what was read of it goes, the reservations stay.
  ClearCardTileCaches();
  pendingDirty_ = true;
  worker_.ClearSizeCache();
  LookAtTheCard();
}

void KDF2MapManagerImpl::SelectKDF2Directory(std::string name) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  SharedString trimmed(name);
  trimmed.Trim(" \\");
  if (trimmed.IsEmpty() || trimmed.Length() > 8)
    throw KDF2MapManagerException(KDF2MapManagerException::IllegalArgument);
  directoryName_ = trimmed;
  CardRootChanged();
}

void KDF2MapManagerImpl::CardRootChanged() {
  ResetReservations();
  LookAtTheCard();
}

void KDF2MapManagerImpl::SetStartPositionFile(std::string path) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  startPositionFile_ = std::move(path);
}

void KDF2MapManagerImpl::SetCardStillTime(std::int32_t milliseconds) {
  std::lock_guard<std::mutex> lock(stillLock_);
  stillTime_ = std::chrono::milliseconds(std::max(milliseconds, 0));
}

bool KDF2MapManagerImpl::WaitsForTheCardToStandStill() { return recordWaits_; }

bool KDF2MapManagerImpl::CardStandsStill(const CardFileSet& card) {
  std::string look = card.StillnessLook();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(stillLock_);
  if (look != stillLook_) {
    stillLook_ = std::move(look);
    stillSince_ = now;
  }
  return now - stillSince_ >= stillTime_;
}

void KDF2MapManagerImpl::LookAtTheCard() {
  cardRoot_ = (driveLetter_ != 0 && !directoryName_.IsEmpty()) ? SharedString(CardRootFor(driveLetter_))
                                                               : SharedString();
  environmentLoaded_ = false;
  environmentMergeable_ = true;
  recordUnreadable_ = false;
  recordWaits_ = false;
  if (!cardRoot_.IsEmpty()) {
    // A write of this program's cut off on this card (the card pulled out, the program killed) left
    // its record: what it names is put right, on the card looked at only, once the card has stood
    // still, and only where the card still holds what the write left. Nothing else is: a card being
    // copied in holds, for a while, what a cut-off write would have left, its record too.
    const platform::CardRun onCard(driveLetter_);
    try {
      SelectCardDirectory();
      PutRightFromRecord();
    } catch (const KDF2Exception&) {
      // A card that cannot be read stays as it is; the environment check reports it. What was
      // read of it is read again.
      ClearCardTileCaches();
    }
  }
  categories_.Clear();
  if (recordUnreadable_) throw KDF2MapManagerException(KDF2MapManagerException::WriteRecordUnreadable);
}

bool KDF2MapManagerImpl::PutRightFromRecord() {
  recordUnreadable_ = false;
  recordWaits_ = false;
  offered_.reset();
  offeredOwn_ = false;
  RunRecord record;
  const CardFileSet::RecordFound found = card_.ReadRunRecord(record);
  if (found == CardFileSet::RecordFound::kNone) {
    if (notes_) notes_->FoundNoRecord();
    if (!card_.HasRunRecordLeftover()) return false;
  }
  // What a write cut off left is also what a card being copied in holds until the copy ends, record
  // and all: it waits until the card has stood still, and a later look puts it right.
  if (!CardStandsStill(card_)) {
    recordWaits_ = true;
    return false;
  }
  recordUnreadable_ = found == CardFileSet::RecordFound::kUnreadable;
  if (recordUnreadable_) return false;
  card_.RemoveRunRecordLeftover();
  if (found != CardFileSet::RecordFound::kRead) {
    card_.SyncChanges();
    return false;
  }
  // A record the program did not see a write of its own leave, on this card, is only told, and
  // offered: copied in, from another machine, user or card, or of an earlier version, it may be a
  // copy still to be completed, or a card put back as the user wants it. So is the program's own
  // where the card no longer holds what the write left as it left it (copied back without its files'
  // times, or changed since): putting it right by what is left would leave the card in part.
  offeredOwn_ = notes_ && notes_->LeftByItsOwnRun(record.run, HeldCardSerial());
  if (offeredOwn_ && PutRightAndTell(card_, record, CardFileSet::Match::kExact, true)) {
    offeredOwn_ = false;
    ClearCardTileCaches();
    environmentLoaded_ = false;
    return true;
  }
  offered_ = std::move(record);
  return false;
}

std::string KDF2MapManagerImpl::HeldCardSerial() {
  const std::shared_ptr<const platform::CardHold> hold = platform::currentCardHold();
  if (!hold || !hold->held()) return {};
  try {
    return platform::volumeSerialOf(hold->descriptor());
  } catch (const platform::SystemError& error) {
    throw KDF2Exception{1, FileErrorOf(error, false)};
  }
}

KDF2MapManagerImpl::PutRightPlan KDF2MapManagerImpl::PlanPutRight(CardFileSet& card, const RunRecord& record,
                                                                  CardFileSet::Match match) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  PutRightPlan plan;
  plan.takes = card.PutRightUnfinishedRun(record, startPositionFile_, card.PutRightWayOnCard(record), true, match,
                                          false);
  const std::set<std::string> taken(plan.takes.files.begin(), plan.takes.files.end());
  // The card's tiles as the put-right leaves them.
  std::set<std::tuple<int, std::int32_t, std::int32_t>> tiles;
  for (int level = 0; level < levelCount_; ++level) {
    std::vector<TileEntry> listed;
    card.ListTiles(level, listed);
    for (const TileEntry& tile : listed)
      if (tile.existingSize != 0 && !taken.count(card.TilePath(level, tile.x, tile.y)))
        tiles.insert({level, tile.x, tile.y});
  }
  const bool mapSet = !taken.count(card.MapSetPath()) && card.FileOnCard(card.MapSetPath());
  const bool mapLeft = mapSet || !tiles.empty();
  // No tile without the map set.
  plan.whole = mapSet || tiles.empty();
  // With nothing of the map left, its vendor record goes, where the write was taking the map off or
  // had added the record; with anything left, it stays.
  const bool finish = plan.takes.way == CardFileSet::PutRightWay::kFinish;
  plan.takes.vendorRecord =
      !mapLeft && (finish ? record.mapLeaves : record.vendorRecordAdded) && card.VendorRecordOnCard();
  // The start position this map's write left on the card goes with the map, and stays with it.
  if (!mapLeft && finish && record.mapLeaves && !startPositionFile_.empty()) {
    const std::string start = card.StartPositionPath(startPositionFile_);
    const RunRecord::Identity* left = RunRecord::Find(record.held, CardFileSet::CardPathOf(start));
    if (!taken.count(start) && card.StillTheFile(start, left, CardFileSet::Match::kBytes)) plan.whole = false;
  }
  // No sheet the write touched held in part: all of its own tiles (its detail tiles and its tile)
  // with the coarser tile gathered from them, or none of its own.
  const auto held = [&](const TileAt& tile) { return tiles.count({tile.level, tile.x, tile.y}) > 0; };
  const auto sheetsOwnLevel = [&](int level) {
    const int discLevel = levels_.Rule(static_cast<std::size_t>(level)).DiscKey().level;
    return discLevel == 0 || discLevel == -1;
  };
  std::set<std::uint16_t> sheets;
  for (const auto* list : {&record.added, &record.givenBack})
    for (const RunRecord::Tile& tile : *list) {
      if (tile.level >= levelCount_ || !sheetsOwnLevel(tile.level)) continue;
      if (const DiscSheet* sheet = SheetOfCardTile(tile.level, tile.x, tile.y)) sheets.insert(sheet->index);
    }
  for (const std::uint16_t index : sheets) {
    const DiscSheet* sheet = disc_.sheet(index);
    if (!sheet) continue;
    std::size_t own = 0, ownHeld = 0, coarser = 0, coarserHeld = 0;
    for (const TileAt& tile : TilesOfSheet(*sheet)) {
      const bool itsOwn = sheetsOwnLevel(tile.level);
      (itsOwn ? own : coarser) += 1;
      (itsOwn ? ownHeld : coarserHeld) += held(tile) ? 1 : 0;
    }
    if ((ownHeld > 0 && ownHeld < own) || (ownHeld == own && coarserHeld < coarser)) plan.whole = false;
  }
  // What the card then holds, counted at the level of one tile per disc sheet.
  if (const LevelRule* sheetRule = levels_.FindByDiscLevel(0)) {
    const int level = sheetRule->Number();
    for (const auto& tile : tiles) plan.sheetsOnCard += std::get<0>(tile) == level ? 1 : 0;
    for (const RunRecord::Tile& tile : record.added)
      plan.addedOnCard += tile.level == level && tiles.count({level, tile.x, tile.y}) ? 1 : 0;
    for (const RunRecord::Tile& tile : record.givenBack)
      plan.givenBackOnCard += tile.level == level && tiles.count({level, tile.x, tile.y}) ? 1 : 0;
  }
  return plan;
}

std::optional<KDF2CutWrite> KDF2MapManagerImpl::PutRightAndTell(CardFileSet& card, const RunRecord& record,
                                                                CardFileSet::Match match, bool keepToTell) {
  const PutRightPlan plan = PlanPutRight(card, record, match);
  if (!plan.whole) return std::nullopt;
  PutRightPlan done = plan;
  done.takes = card.PutRightUnfinishedRun(record, startPositionFile_, plan.takes.way, false, match,
                                          plan.takes.vendorRecord);
  card.SyncChanges();
  bool gone = false;
  try {
    card.FinishRunRecord(&gone);
  } catch (...) {
    if (gone && notes_) notes_->DropRun(record.run);
    throw;
  }
  if (notes_) notes_->DropRun(record.run);
  KDF2CutWrite cut = CutWriteOf(record, done);
  try {
    // What the card holds now, counted again: what the put-right tells is what it did.
    const PutRightPlan now = PlanPutRight(card, record, match);
    cut.sheetsAddedOnCard = now.addedOnCard;
    cut.sheetsGivenBackOnCard = now.givenBackOnCard;
    cut.sheetsOnCard = now.sheetsOnCard;
  } catch (const KDF2Exception&) {
    cut.sheetsOnCard = -1;  // not counted: told as such
  }
  if (keepToTell) {
    std::lock_guard<std::mutex> lock(doneLock_);
    putRightDone_ = cut;
  }
  return cut;
}

KDF2CutWrite KDF2MapManagerImpl::CutWriteOf(const RunRecord& record, const PutRightPlan& plan) {
  KDF2CutWrite cut;
  cut.run = record.run;
  cut.startedAt = record.startedAt;
  cut.mapName = record.mapName;
  cut.finished = plan.takes.way == CardFileSet::PutRightWay::kFinish;
  cut.files = plan.takes.files;
  cut.vendorRecord = plan.takes.vendorRecord;
  cut.filesRewritten = static_cast<int>(plan.takes.rewritten.size());
  cut.filesChanged = plan.takes.differing;
  cut.canPutRight = plan.whole;
  cut.sheetsAddedOnCard = plan.addedOnCard;
  cut.sheetsGivenBackOnCard = plan.givenBackOnCard;
  cut.sheetsOnCard = plan.sheetsOnCard;
  // A sheet is its tile at the level of one tile per disc sheet.
  if (const LevelRule* sheetRule = levels_.FindByDiscLevel(0)) {
    const int level = sheetRule->Number();
    for (const RunRecord::Tile& tile : record.added) cut.sheetsAdded += tile.level == level ? 1 : 0;
    for (const RunRecord::Tile& tile : record.givenBack) cut.sheetsGivenBack += tile.level == level ? 1 : 0;
  }
  return cut;
}

void KDF2MapManagerImpl::SetRunNotes(KDF2RunNotes* notes) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  notes_ = notes;
}

bool KDF2MapManagerImpl::GetCutWriteOffered(KDF2CutWrite* out) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  if (!offered_) return false;
  if (!out) return true;
  const platform::CardRun onCard(driveLetter_);
  try {
    *out = CutWriteOf(*offered_, PlanPutRight(card_, *offered_, CardFileSet::Match::kBytes));
    out->ownWrite = offeredOwn_;
  } catch (const KDF2Exception& error) {
    throw KDF2MapManagerException(ManagerCodeOfFileError(error));
  }
  return true;
}

bool KDF2MapManagerImpl::PutRightCutWrite(std::uint64_t run, KDF2CutWrite* done) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  if (cardRoot_.IsEmpty()) return false;
  const platform::CardRun onCard(driveLetter_);
  try {
    SelectCardDirectory();
    RunRecord record;
    if (card_.ReadRunRecord(record) != CardFileSet::RecordFound::kRead || record.run != run) {
      offered_.reset();
      return false;
    }
    // On a card that has stood still, and still holds the record that was offered.
    if (!CardStandsStill(card_)) throw KDF2MapManagerException(KDF2MapManagerException::CardStillChanging);
    if (!offered_ || offered_->run != run) return false;
    // On the user's word a file is known by its bytes: a card copied back without its times is put
    // right as the write left it.
    const std::optional<KDF2CutWrite> cut = PutRightAndTell(card_, record, CardFileSet::Match::kBytes, false);
    if (!cut) return false;
    offered_.reset();
    offeredOwn_ = false;
    recordWaits_ = false;
    ClearCardTileCaches();
    pendingDirty_ = true;
    worker_.ClearSizeCache();
    environmentLoaded_ = false;
    if (done) *done = *cut;
    return true;
  } catch (const KDF2Exception& error) {
    throw KDF2MapManagerException(ManagerCodeOfFileError(error));
  }
}

bool KDF2MapManagerImpl::TakePutRightDone(KDF2CutWrite* done) {
  std::lock_guard<std::mutex> lock(doneLock_);
  if (!putRightDone_) return false;
  if (done) *done = std::move(*putRightDone_);
  putRightDone_.reset();
  return true;
}

void KDF2MapManagerImpl::SelectCardDirectory() {
  card_.SetRoot(cardRoot_.Text());
  card_.ReadVendors(directoryName_.Text());
  int index = card_.vendors.Find(directoryName_.Text());
  if (index < 0) index = card_.vendors.Append(directoryName_.Text());
  if (index < 0) throw KDF2Exception{1, kFileOtherError};  // 255 map directories already
  card_.SelectVendor(index);
}

void KDF2MapManagerImpl::ReadTheRecordVerdictAgain() {
  if (!recordUnreadable_) return;
  RunRecord record;
  try {
    SelectCardDirectory();
    const CardFileSet::RecordFound found = card_.ReadRunRecord(record);
    recordUnreadable_ = found == CardFileSet::RecordFound::kUnreadable;
    // One that reads now is put right by the next look or run, once the card stands still.
    if (found == CardFileSet::RecordFound::kRead) recordWaits_ = true;
  } catch (const KDF2Exception&) {
    // A card that cannot be read keeps the verdict it had.
  }
  environmentLoaded_ = false;
}

void KDF2MapManagerImpl::EnvironmentCheck(bool full) {
  if (cardRoot_.IsEmpty()) {
    throw KDF2MapManagerException(driveLetter_ != 0 ? KDF2MapManagerException::DirectoryNotSelected
                                                    : KDF2MapManagerException::CardelDriveNotSelected);
  }
  // The verdict belongs to the card read now, not to the one a look read before.
  ReadTheRecordVerdictAgain();
  if (recordUnreadable_) throw KDF2MapManagerException(KDF2MapManagerException::WriteRecordUnreadable);
  if (!environmentLoaded_) {
    try {
      SelectCardDirectory();
      card_.ReadIconDefinitions();
      categories_.Clear();
      categories_.Build(disc_.management(), card_);
      environmentMergeable_ = card_.MapSetCheck();
    } catch (const SharedCardFileDamaged& error) {
      throw KDF2MapManagerException(KDF2MapManagerException::SharedCardFileDamaged, error.path);
    } catch (const DamagedCardFile& error) {
      // A map file of the card's that does not read whole: told as the file it is.
      throw KDF2MapManagerException(KDF2MapManagerException::CardFileDamaged, error.path);
    } catch (const KDF2Exception& error) {
      // Only the manager's own codes leave the converter: a card file that cannot be read is a
      // file error (or a missing drive), and the check runs again next time.
      throw KDF2MapManagerException(ManagerCodeOfFileError(error));
    }
    environmentLoaded_ = true;
  }
  if (!environmentMergeable_) throw KDF2MapManagerException(KDF2MapManagerException::MapCanNotMerge);
  if (full && !card_.QueryFreeSpace()) throw KDF2MapManagerException(KDF2MapManagerException::DriveNotFound);
}

int KDF2MapManagerImpl::GetMaxKDF2Level() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  EnvironmentCheck(true);
  return levelCount_ - 1;
}

void KDF2MapManagerImpl::SpecifyTerravaMeshTilingExponent(std::uint8_t exponent) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  if (exponent > maxExponent_) throw KDF2MapManagerException(KDF2MapManagerException::IllegalArgument);
  tilingExponent_ = exponent;
  ResetReservations();
}

void KDF2MapManagerImpl::SetProgressReportee(MapManageProgressReportee* reportee) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  reportee_ = reportee;
}

int KDF2MapManagerImpl::KDF2CategoryCodeFromTerravaLayerNumber(std::uint8_t layerNumber) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  EnvironmentCheck(false);
  return categories_.Lookup(layerNumber);
}

void KDF2MapManagerImpl::ResetReservations() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  selections_.clear();
  ClearCardTileCaches();
  pendingDirty_ = true;
  worker_.ClearSizeCache();
}

void KDF2MapManagerImpl::PlanAgainFromCard() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  card_.SetRoot(cardRoot_.Text());  // the folders it remembers may be gone
  ClearCardTileCaches();
  pendingDirty_ = true;
  BuildPendingLists();
}

void KDF2MapManagerImpl::ClearCardTileCaches() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  for (auto& tiles : cardTiles_) tiles.clear();
  for (auto& set : cardTileSets_) set = CardTileSet{};
}

// --- runs -----------------------------------------------------------------------------------

bool KDF2MapManagerImpl::StartRun(bool sizeMode) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  BusyCheck();
  // The run is on the card the calling thread's run holds (an export run's, for all its steps),
  // or on the card in the drive now; so is the look at the card before it.
  const platform::CardRun onCard(driveLetter_);
  EnvironmentCheck(false);
  // A write of this program's that did not end since the card was looked at (its put-right failed,
  // or the card stayed in the drive) is put right before anything is planned from the card. A card
  // that cannot be read now is met by the run, which reports it, and which never writes over a
  // record it finds.
  try {
    if (PutRightFromRecord()) pendingDirty_ = true;
  } catch (const KDF2Exception&) {
  }
  // A card that has not stood still since a record was found on it may be a copy under way: no run
  // starts on it before the record is put right. Nor on a card whose record waits for the user's word.
  if (recordWaits_) throw KDF2MapManagerException(KDF2MapManagerException::CardStillChanging);
  if (offered_) throw KDF2MapManagerException(KDF2MapManagerException::CutWriteNotOwn);
  EnvironmentCheck(false);
  BuildPendingLists();
  if (!worker_.Prepare(sizeMode, reportee_, cardRoot_, directoryName_, startPositionFile_, notes_,
                       platform::currentCardHold()))
    return false;
  worker_.MarkStarted();
  if (!worker_.Start(0)) {
    worker_.ClearStarted();
    throw KDF2MapManagerException(KDF2MapManagerException::WorkerThreadNotStarted);
  }
  return true;
}

bool KDF2MapManagerImpl::StartCalculateSize() { return StartRun(true); }
bool KDF2MapManagerImpl::StartCopyAndDeleteMap() { return StartRun(false); }

// A cancel comes from the user-interface thread: it only asks. The run looks at every unit, tile and
// file and stops there, but a card that no longer answers can hold it in a call for as long as it
// likes, and the thread that cancels must not wait for that. The run's end is its final report; the
// next start, or Destroy, joins its thread.
void KDF2MapManagerImpl::CancelCalculateSize() { worker_.Cancel(); }
void KDF2MapManagerImpl::CancelCopyAndDeleteMap() { worker_.Cancel(); }

int KDF2MapManagerImpl::GetCalculatedSize() {
  BusyCheck();
  return worker_.Size() / 1024;
}

std::string KDF2MapManagerImpl::GetDamagedCardFile() {
  BusyCheck();
  return worker_.DamagedFile();
}

bool KDF2MapManagerImpl::GetFirstWrittenKDF2Mesh(MapRectangle* out, std::int16_t* outLevel) {
  BusyCheck();
  const auto& records = worker_.FirstWrittenTiles();
  for (std::int16_t level = 0; level < 2; ++level) {
    const MapConvertThread::FirstWritten& r = records[static_cast<std::size_t>(level)];
    if (!r.set) continue;
    if (out) *out = MapRectangleOfDegrees(r.west, r.south, r.east, r.north);
    if (outLevel) *outLevel = level;
    return true;
  }
  return false;
}

}  // namespace tilewright

KDF2MapManager* KDF2MapManager::Create(TerravaObjectByteStream* stream) {
  if (!stream) return nullptr;
  std::unique_ptr<tilewright::KDF2MapManagerImpl> manager;
  try {
    manager = std::make_unique<tilewright::KDF2MapManagerImpl>(stream);
    if (!manager->Initialise()) return nullptr;
  } catch (const TerravaException&) {
    throw;
  } catch (const KDF2MapManagerException&) {
    throw;
  } catch (...) {
    return nullptr;
  }
  return manager.release();
}
