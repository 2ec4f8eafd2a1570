#include "manager/map_convert_thread.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "cardfiles/card_paths.h"
#include "disc/byte_order.h"
#include "disc/disc_reader.h"
#include "icons/icon_builder.h"
#include "icons/icon_sizes.h"
#include "manager/manager_errors.h"
#include "manager/map_manager_impl.h"
#include "manager/run_objects.h"
#include "platform/card_hold.h"
#include "support/xn_exception.h"
#include "tiles/kdf2_tile_builder.h"
#include "tiles/mesh_conversion.h"

namespace tilewright {
namespace {

using Code = KDF2MapManagerException;

// What new vendor records carry in their rights notice: the mark, the map's year and the
// supplier of the map data.
constexpr const char* kRightsMark = "(C)";
constexpr const char* kMapSupplier = " Vorn Cartography";
constexpr std::int32_t kCardFileVersion256 = 256;

// How much a write run lets wait under temporary names before it puts it in place: each commit
// costs two syncs, which on a card in a reader take long, so they are paid per batch of many
// sheets, and what a run cut off loses is no more than this.
constexpr std::int64_t kBatchBytes = 8 << 20;
constexpr std::size_t kBatchFiles = 1024;

}  // namespace

MapConvertThread::~MapConvertThread() { CancelAndJoin(); }

bool MapConvertThread::Prepare(bool sizeMode, MapManageProgressReportee* reportee,
                               const SharedString& cardRoot, const SharedString& directoryName,
                               const std::string& startPositionFile, KDF2RunNotes* notes,
                               std::shared_ptr<const platform::CardHold> card) {
  if (!Wait(1000)) return false;
  reportee_ = reportee;
  notes_ = notes;
  card_ = std::move(card);
  cardRoot_ = cardRoot;
  directoryName_ = directoryName;
  startPositionFile_ = startPositionFile;
  sizeMode_ = sizeMode;
  size_ = 0;
  step_ = 0;
  totalSteps_ = 0;
  for (const auto& list : manager_.Pending()) totalSteps_ += static_cast<std::int32_t>(list.size());
  return true;
}

void MapConvertThread::MarkStarted() {
  std::lock_guard<std::mutex> lock(finishedLock_);
  started_ = true;
  finished_ = false;
}

void MapConvertThread::ClearStarted() {
  std::lock_guard<std::mutex> lock(finishedLock_);
  started_ = false;
  finished_ = true;
  card_.reset();  // no run holds the card
}

bool MapConvertThread::IsBusy() const {
  std::lock_guard<std::mutex> lock(finishedLock_);
  return started_ && !finished_;
}

void MapConvertThread::ClearSizeCache() {
  sizeCache_.clear();
  managementSizeKnown_ = false;
}

void MapConvertThread::Report(std::uint8_t percent, std::int32_t code) {
  if (reportee_) reportee_->ReportProgress(percent, code);
}

void MapConvertThread::Step() {
  if (planning_) return;
  ++step_;
  const std::int64_t percent = totalSteps_ > 0 ? std::int64_t{step_} * 100 / totalSteps_ : 0;
  Report(static_cast<std::uint8_t>(percent >= 100 ? 99 : percent), 0);
}

void MapConvertThread::Finish(std::int32_t code) {
  {
    std::lock_guard<std::mutex> lock(finishedLock_);
    finished_ = true;
  }
  Report(100, code);
}

int MapConvertThread::Run() {
  // What the run reads and changes (its roll-back and the start-position file its end leads to
  // included) it reads and changes on the card it began on only, through the hold of the thread
  // that started it: a card put in where it was is not touched, and a card whose letter moved is
  // written on all the same. The hold goes with the run.
  const platform::CardRun onCard(std::exchange(card_, nullptr));
  if (totalSteps_ == 0) {
    size_ = 0;
    Finish(0);
    return 0;
  }
  std::int32_t code = 0;
  bool keepReservations = false;
  damagedFile_.clear();
  std::unique_ptr<RunObjects> run;
  try {
    run = std::make_unique<RunObjects>();
    RunSteps(*run);
  } catch (const XnThreadAborted&) {
    code = sizeMode_ ? Code::SizeCalculationThreadAborted : Code::CopyAndDeleteThreadAborted;
    keepReservations = true;
  } catch (const KDF2MapManagerException& error) {
    code = error.code();
    keepReservations = code == Code::DriveNotFound;
  } catch (const SharedCardFileDamaged& error) {
    // The vendor list cut short, which deleting this map's data cannot mend: told so.
    code = Code::SharedCardFileDamaged;
    damagedFile_ = error.path;
    keepReservations = true;
  } catch (const DamagedCardFile& error) {
    // A map file of the card's that does not read whole (a copy cut short): the user is told which,
    // and the write can be made again once it is mended.
    code = Code::CardFileDamaged;
    damagedFile_ = error.path;
    keepReservations = true;
  } catch (const KDF2Exception& error) {
    code = ManagerCodeOfFileError(error);
    // Whatever operation met the card's absence first, a card whose folder has gone was
    // removed: it is neither write-protected nor full.
    if (error.code == 1 && run && run->card.CardGone()) code = Code::DriveNotFound;
    keepReservations = error.code == 1;
  } catch (...) {
    code = -1;
  }
  if (code != 0 && code != Code::SizeCalculationThreadAborted && code != Code::CopyAndDeleteThreadAborted &&
      platform::runCardLost()) {
    // The card went, or another is in its place: that is what the user is told, whatever the
    // failure it caused, and the write can be repeated when the card is back.
    code = Code::DriveNotFound;
    keepReservations = true;
  }
  if (code != 0 && run && run->done && platform::runCardLost()) {
    // The card left after the write's last file had its name, before the syncs that followed could
    // tell: the write is done on it, and is said to be, so that the user is told what was written.
    code = 0;
    keepReservations = false;
  }
  if (code != 0) {
    size_ = 0;
    // What a run that is done put on the card stays there, whatever failed after.
    if (!sizeMode_ && run && run->done) {
      SyncRemovals(run->card);
    } else if (!sizeMode_ && run && RollBackAfterStop(*run) &&
               (code == Code::CopyAndDeleteThreadAborted || run->committed)) {
      // Cancelled once its last tile was made, or stopped once its commit was on the card, the write is
      // on the card whole all the same: the user is told what was done, and the sheets given back and
      // written are no longer reserved.
      code = 0;
      keepReservations = false;
    }
  }
  if (!sizeMode_) {
    if (!keepReservations) manager_.ResetReservations();
    manager_.ClearCardTileCaches();
    if (code != 0) firstWritten_ = {};
  }
  run.reset();  // stops the run's file layer before the end is reported
  Finish(code);
  return code == 0 ? 0 : -1;
}

void MapConvertThread::RunSteps(RunObjects& run) {
  totalSteps_ += 6;
  firstWritten_ = {};

  std::unique_ptr<DiscReader> reader = std::make_unique<StreamDiscReader>(manager_.stream_);
  bool opened = false;
  try {
    opened = run.disc.open(reader, DiscContext::kRunBudget);
  } catch (...) {
    opened = false;
  }
  if (!opened) throw KDF2MapManagerException(Code::EnvironmentNotPrepared);

  CardFileSet& card = run.card;
  card.SetSizeMode(sizeMode_);
  CheckCancel();
  card.SetDate(PackCardDate(run.disc.secondDate()));
  card.SetVersion(kCardFileVersion256);
  card.SetRoot(cardRoot_.Text());
  if (!card.QueryFreeSpace()) throw KDF2MapManagerException(Code::DriveNotFound);
  run.freeLeft = static_cast<std::int64_t>(card.FreeBytes());

  card.ReadVendors(directoryName_.Text());
  int vendor = card.vendors.Find(directoryName_.Text());
  run.record.vendorRecordAdded = vendor < 0;
  if (vendor < 0) {
    vendor = card.vendors.Append(directoryName_.Text());
    if (vendor < 0) throw KDF2Exception{1, kFileOtherError};
    VendorRecord& record = card.vendors.records[static_cast<std::size_t>(vendor)];
    record.SetName(run.disc.mapName());
    if (!record.SetRights(std::string(kRightsMark) + run.disc.firstDate().substr(0, 4) + kMapSupplier))
      record.rights.clear();
  }
  card.SelectVendor(vendor);
  step_ = 0;
  Step();

  run.palette.Bind(card);
  run.palette.FillSystemColours();
  run.palette.BuildColourMaps(run.disc.management());
  CheckCancel();
  run.levels.Setup(run.disc, card, run.palette);
  bool loaded = false;
  try {
    loaded = run.levels.Load() && run.levels.Count() > 0;
  } catch (...) {
    loaded = false;
  }
  if (!loaded) throw KDF2MapManagerException(Code::EnvironmentNotPrepared);
  Step();

  card.ReadIconDefinitions();
  run.categories.Build(run.disc.management(), card);
  CheckCancel();
  for (const IconSize& icon : kIconSizes) card.mapSet.AddIconName(icon.name);
  BuildIconSets(run.disc.management(), card, run.icons, true);
  Step();
  step_ = 3;
  size_ = 0;
  card.ClearSizeTotal();
  run.leftAlone = manager_.TilesLeftAlone();
  run.tileCount = run.leftAlone;

  // The tiles a run writes must leave room for rewriting the management files after them;
  // tiles it only deletes need none, and free room as they go. A size run counts that room too,
  // so that a card it finds large enough takes the write.
  run.reserve = card.ManagementRewriteRoom();

  if (manager_.TilingExponent() == 0) {
    LevelRule* sheetRule = run.levels.FindByDiscLevel(0);
    if (!sheetRule) throw KDF2MapManagerException(Code::EnvironmentNotPrepared);
    run.sheetLevel = sheetRule->Number();
    if (run.levels.Count() > 0 && run.levels.Rule(0).DiscKey().level == -1) run.subSheetLevel = 0;
  }
  if (!sizeMode_) {
    BeginRecord(run);
    run.freeLeft = card.QueryFreeSpace() ? static_cast<std::int64_t>(card.FreeBytes()) : run.freeLeft;
    card.OpenBatch();
  }

  ProduceLevels(run);

  CheckCancel();
  // The tiles still waiting are committed with the management files, in the batch's stage
  // before theirs: they are on the card under their names before any management file that
  // describes them is. The tiles given back go after that commit.
  run.entryStart = run.waiting.size();
  WriteManagementFiles(run);
  // What the commits did not cover (tiles given back, management files deleted) reaches the
  // medium before the record goes and the run reports its end.
  if (!sizeMode_ && !run.done) EndRecord(run);
}

void MapConvertThread::BeginRecord(RunObjects& run) {
  // The record of another write is never written over. One the start of the run could not put
  // right (the card failed then) is put right now, once the card stands still, and the run plans
  // from the card as it then is; one that cannot be read stops the run, the card as it is, and so
  // does one on a card still changing (a copy coming in).
  RunRecord earlier;
  const CardFileSet::RecordFound found = run.card.ReadRunRecord(earlier);
  if (found != CardFileSet::RecordFound::kNone && !manager_.CardStandsStill(run.card))
    throw KDF2MapManagerException(Code::CardStillChanging);
  switch (found) {
    case CardFileSet::RecordFound::kUnreadable:
      throw KDF2MapManagerException(Code::WriteRecordUnreadable);
    case CardFileSet::RecordFound::kRead:
      // Only a record the program saw a write of its own leave on this card, and only where the card
      // holds what it left as it left it; any other waits for the user's word.
      if (!notes_ || !notes_->LeftByItsOwnRun(earlier.run, KDF2MapManagerImpl::HeldCardSerial()) ||
          !manager_.PutRightAndTell(run.card, earlier, CardFileSet::Match::kExact, true))
        throw KDF2MapManagerException(Code::CutWriteNotOwn);
      manager_.PlanAgainFromCard();
      run.leftAlone = manager_.TilesLeftAlone();
      run.tileCount = run.leftAlone;
      break;
    case CardFileSet::RecordFound::kNone:
      break;
  }
  RunRecord& record = run.record;
  record.run = NewRunNumber();
  record.directory = run.card.Directory().Text();
  record.startedAt = static_cast<std::int64_t>(std::time(nullptr));
  if (run.card.VendorIndex() >= 0)
    record.mapName = run.card.vendors.records[static_cast<std::size_t>(run.card.VendorIndex())].name;
  record.mapLeaves = !KeepsAnyTile() && run.leftAlone == 0;
  record.files = run.card.RecordedManagementFiles();
  // The steps walked once as they will be taken, noting instead of changing: the record names
  // exactly the tiles they add and give back, a coarser tile that stays with another sheet not
  // among them.
  const std::int32_t step = step_, size = size_, tiles = run.tileCount;
  planning_ = true;
  try {
    GiveTilesBack(run);
    ProduceLevels(run);
  } catch (...) {
    planning_ = false;
    throw;
  }
  planning_ = false;
  step_ = step;
  size_ = size;
  run.tileCount = tiles;
  // What the write takes off, as the card holds it now: a put-right takes off only what is still so.
  run.card.NoteHeldFiles(record, startPositionFile_);
  // The folders made for the record, where the map's folders do not yet exist, are the map's. A
  // card without room for the record, a give-back's too, is full: the run changes nothing on it.
  const std::int64_t folders = run.card.FolderBytes();
  // Noted in the program's settings before the record reaches the card: a record found later is the
  // program's own only when so noted.
  if (notes_) notes_->NoteRun(record.run, record.startedAt, record.mapName, KDF2MapManagerImpl::HeldCardSerial());
  run.card.WriteRunRecord(record);
  size_ += static_cast<std::int32_t>(run.card.FolderBytes() - folders);
  run.recordWritten = true;
  run.changed = true;
}

void MapConvertThread::EndRecord(RunObjects& run) {
  try {
    run.card.SyncChanges();
  } catch (const KDF2Exception&) {
    // A card that has left its drive takes no sync any more, but every change through the run's
    // hold: with all of the write's changes made on it, the record goes too, as the write's files
    // take their names after a sync that failed. The write is done on the card the run began on.
    if (!platform::runCardLost()) throw;
  }
  FinishRecord(run, &run.done);
}

void MapConvertThread::FinishRecord(RunObjects& run, bool* done) {
  bool gone = false;
  try {
    run.card.FinishRunRecord(&gone);
  } catch (...) {
    if (gone && notes_) notes_->DropRun(run.record.run);
    if (done) *done = gone;
    throw;
  }
  if (notes_) notes_->DropRun(run.record.run);
  if (done) *done = gone;
}

void MapConvertThread::ProduceLevels(RunObjects& run) {
  CardFileSet& card = run.card;
  const int levelCount = manager_.LevelCount();
  const auto& pending = manager_.Pending();
  for (int i = 0; i < levelCount; ++i) {
    const std::vector<TileEntry>& list = pending[static_cast<std::size_t>(i)];
    if (static_cast<std::size_t>(i) >= run.levels.Count()) {
      step_ += static_cast<std::int32_t>(list.size()) - 1;
      Step();
      continue;
    }
    LevelRule& rule = run.levels.Rule(static_cast<std::size_t>(i));
    if (rule.DiscKey().level == -1 && manager_.TilingExponent() == 0) continue;
    card.SetCurrentLevel(i);
    const bool withSubSheets = i == run.sheetLevel && run.subSheetLevel >= 0;
    for (const TileEntry& entry : list) {
      const std::int32_t existing = manager_.CardTileSize(i, entry.x, entry.y);
      if (existing != 0 && !entry.wanted) continue;  // given back already
      Step();
      run.entryStart = run.waiting.size();
      CheckCancel();
      if (existing == 0 && entry.wanted) {
        Produce(run, i, entry);
        if (withSubSheets) ProduceSubSheetTiles(run, entry, false);
      } else if (existing != 0) {
        ++run.tileCount;
        if (withSubSheets) ProduceSubSheetTiles(run, entry, true);
      }
      run.entryStart = run.waiting.size();
      CommitWhenFull(run);
    }
  }
}

bool MapConvertThread::KeepsAnyTile() const {
  for (const std::vector<TileEntry>& list : manager_.Pending())
    for (const TileEntry& entry : list)
      if (entry.wanted) return true;
  return false;
}

void MapConvertThread::GiveTilesBack(RunObjects& run) {
  // Tiles given back go first, which frees their room before anything new needs it, and in an
  // order that keeps every tile still on the card reachable from a tile of the sheet level,
  // where the card's reservations are read from: a run cut off in the middle leaves nothing the
  // user cannot give back again. First the coarser levels (gathered from the sheet level's
  // tiles), then the finer ones, then the sheet level, each sheet's sub-sheet tiles before it.
  const int levelCount = manager_.LevelCount();
  const LevelRule* sheetRule = run.levels.FindByDiscLevel(0);
  const int anchor = sheetRule ? sheetRule->Number() : -1;
  std::vector<int> order;
  for (int i = levelCount - 1; i > anchor; --i) order.push_back(i);
  for (int i = std::min(anchor, levelCount) - 1; i >= 0; --i) order.push_back(i);
  if (anchor >= 0 && anchor < levelCount) order.push_back(anchor);

  for (const int i : order) {
    if (static_cast<std::size_t>(i) >= run.levels.Count()) continue;
    if (run.levels.Rule(static_cast<std::size_t>(i)).DiscKey().level == -1 && manager_.TilingExponent() == 0)
      continue;  // given back with their sheets
    const bool withSubSheets = i == run.sheetLevel && run.subSheetLevel >= 0;
    for (const TileEntry& entry : manager_.Pending()[static_cast<std::size_t>(i)]) {
      const std::int32_t existing = manager_.CardTileSize(i, entry.x, entry.y);
      if (existing == 0 || entry.wanted) continue;
      Step();
      if (!run.committed) CheckCancel();
      if (withSubSheets) DeleteSubSheetTiles(run, entry);
      DeleteTile(run, i, entry.x, entry.y);
      size_ -= existing;
    }
  }
}

void MapConvertThread::CommitWaiting(RunObjects& run, bool last) {
  if (sizeMode_) return;
  const std::size_t files = run.card.BatchFiles();
  try {
    run.card.CommitBatch([this] { CheckCancel(); });
  } catch (...) {
    // Once the last file has its name (the map set file, the write's commit), only the syncs after
    // the renames failed: a card taken out at that moment holds the write's commit, and the sheets it
    // gives back go, and its record, through the run's hold, when the card still lets it; no sync
    // first, since none would reach the card. Without its record the write is done, and nothing of
    // it is taken back.
    if (last && run.card.BatchPlaced() == files) {
      run.committed = true;
      try {
        GiveTilesBack(run);
        FinishRecord(run, &run.done);
      } catch (...) {
        // The record stays: the next look finishes the write, its commit being on the card, and the
        // user is told.
      }
    } else {
      const std::size_t placed = std::min(run.card.BatchPlaced(), run.waiting.size());
      run.takeBack.assign(run.waiting.begin(), run.waiting.begin() + static_cast<std::ptrdiff_t>(placed));
    }
    run.waiting.clear();
    run.entryStart = 0;
    throw;
  }
  run.waiting.clear();
  run.entryStart = 0;
}

void MapConvertThread::CommitWhenFull(RunObjects& run) {
  if (planning_) return;
  if (run.card.BatchBytes() >= kBatchBytes || run.card.BatchFiles() >= kBatchFiles) CommitWaiting(run);
}

bool MapConvertThread::Produce(RunObjects& run, int level, const TileEntry& entry) {
  const DiscSheet* sheet =
      entry.sheetCode < 0 ? nullptr : run.disc.sheet(static_cast<std::uint16_t>(entry.sheetCode));
  if (!sheet) return false;
  if (planning_) {
    run.record.added.push_back({level, entry.x, entry.y});
    ++run.tileCount;
    return true;
  }
  const std::uint32_t key = static_cast<std::uint32_t>(level & 0xFFFF) |
                            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(entry.sheetCode)) << 16);
  std::int32_t size = 0;
  // The folders the tile is written into take room too; which of them are new depends on what
  // the run wrote and deleted before, so they are counted at every run, not remembered.
  const std::int64_t foldersBefore = run.card.FolderBytes();
  const auto cached = sizeCache_.find(key);
  if (sizeMode_ && cached != sizeCache_.end()) {
    size = cached->second;
    run.card.CountTileFolders(level, entry.x, entry.y);
  } else {
    LevelRule& rule = run.levels.Rule(static_cast<std::size_t>(level));
    KDF2TileBuilder builder;
    builder.SetGrid(rule.CellsX(), rule.CellsY());
    builder.SetTilePosition(entry.x, entry.y);
    ConvertMesh(run.disc, rule, builder, sheet->index, run.icons, run.categories, [this] { CheckCancel(); });
    CheckCancel();
    if (SheetBlockHandle block = run.disc.sheetBlock(sheet->index)) {
      builder.SetDiscValues(static_cast<std::int32_t>(loadU32(block->bytes() + 4)),
                            static_cast<std::int32_t>(loadU32(block->bytes() + 8)));
    }
    if (!sizeMode_) {
      const std::int64_t needed = ClusterRounded(builder.FileSize(), run.card.ClusterSize()) +
                                  run.card.FolderRoomForTile(level, entry.x, entry.y);
      if (needed + run.reserve > run.freeLeft) throw KDF2Exception{1, kFileDiskFull};
      // Even a write that fails may have made folders.
      run.changed = true;
    }
    const std::int32_t before = run.card.SizeTotal();
    run.card.WriteTile(builder);
    size = run.card.SizeTotal() - before;
    if (sizeMode_) {
      sizeCache_[key] = size;
    } else {
      run.waiting.push_back({level, entry.x, entry.y});
      run.freeLeft -= size + (run.card.FolderBytes() - foldersBefore);
      if (level < 2 && !firstWritten_[static_cast<std::size_t>(level)].set) {
        firstWritten_[static_cast<std::size_t>(level)] = {true,         entry.x,     entry.y,     sheet->west,
                                                          sheet->south, sheet->east, sheet->north};
      }
    }
  }
  size_ += size + static_cast<std::int32_t>(run.card.FolderBytes() - foldersBefore);
  run.NeedRoom(std::int64_t{size_} + run.reserve);
  ++run.tileCount;
  return true;
}

void MapConvertThread::DeleteTile(RunObjects& run, int level, std::int32_t x, std::int32_t y) {
  if (planning_) {
    run.record.givenBack.push_back({level, x, y});
    return;
  }
  // The folders the tile leaves empty go with it (in a size run they are only counted).
  const std::int64_t folders = run.card.CountTileRemoval(level, x, y);
  size_ -= static_cast<std::int32_t>(folders);
  if (sizeMode_) return;
  run.changed = true;
  // A tile the card does not let go of fails the run: counted as given back, it would stay.
  run.card.DeleteTile(level, x, y);
  run.freeLeft += manager_.CardTileSize(level, x, y) + folders;
}

std::vector<const TileEntry*> MapConvertThread::SubSheetEntries(RunObjects& run,
                                                                const TileEntry& sheetEntry) {
  std::vector<const TileEntry*> out;
  const DiscSheet* sheet =
      sheetEntry.sheetCode < 0 ? nullptr : run.disc.sheet(static_cast<std::uint16_t>(sheetEntry.sheetCode));
  if (!sheet) return out;
  const int level = run.subSheetLevel;
  const LevelRule& rule = run.levels.Rule(static_cast<std::size_t>(level));
  const std::vector<TileEntry>& list = manager_.Pending()[static_cast<std::size_t>(level)];
  const int cells = 1 << manager_.MaxExponent();
  std::unordered_set<const TileEntry*> seen;
  for (int row = 0; row < cells; ++row) {
    for (int column = 0; column < cells; ++column) {
      const double longitude = sheet->west + (column + 0.5) * (sheet->east - sheet->west) / cells;
      const double latitude = sheet->south + (row + 0.5) * (sheet->north - sheet->south) / cells;
      const auto [x, y] = rule.TileOfPoint(longitude, latitude);
      for (const TileEntry& entry : list) {
        if (entry.x == x && entry.y == y) {
          // Cells of a division finer than the tiling share tiles: each tile once.
          if (seen.insert(&entry).second) out.push_back(&entry);
          break;
        }
      }
    }
  }
  return out;
}

void MapConvertThread::ProduceSubSheetTiles(RunObjects& run, const TileEntry& sheetEntry, bool keepExisting) {
  const int level = run.subSheetLevel;
  run.card.SetCurrentLevel(level);
  for (const TileEntry* entry : SubSheetEntries(run, sheetEntry)) {
    const std::int32_t existing = manager_.CardTileSize(level, entry->x, entry->y);
    if (existing != 0 && (keepExisting || entry->wanted)) {
      ++run.tileCount;
    } else if (existing == 0 && entry->wanted) {
      Produce(run, level, *entry);
    }
    Step();
  }
  run.card.SetCurrentLevel(run.sheetLevel);
}

void MapConvertThread::DeleteSubSheetTiles(RunObjects& run, const TileEntry& sheetEntry) {
  const int level = run.subSheetLevel;
  for (const TileEntry* entry : SubSheetEntries(run, sheetEntry)) {
    Step();
    const std::int32_t existing = manager_.CardTileSize(level, entry->x, entry->y);
    if (existing == 0) continue;
    DeleteTile(run, level, entry->x, entry->y);
    size_ -= existing;
  }
}

void MapConvertThread::WriteManagementFiles(RunObjects& run) {
  CardFileSet& card = run.card;
  std::int32_t managementSize = 0;
  if (run.tileCount != 0) run.NeedRoom(std::int64_t{size_} + run.reserve);
  if (sizeMode_ && managementSizeKnown_ && run.tileCount == managementTileCount_) {
    managementSize = managementSize_;
    Step();
    size_ += managementSize;
    GiveTilesBack(run);
  } else if (run.tileCount != 0) {
    if (!sizeMode_ && run.freeLeft < run.reserve) throw KDF2Exception{1, kFileDiskFull};
    const std::int32_t previous = card.ManagementSize();
    const std::int64_t foldersBefore = card.FolderBytes();
    card.ClearSizeTotal();
    if (!sizeMode_) run.changed = true;
    // In a write run they wait in the batch after the tiles and are named once the tiles' names
    // are on the medium, MAPMNG.DAT last of all (CardFileSet::WriteManagementFiles): its name, the
    // write's commit, is on the card only with everything the write adds.
    card.WriteManagementFiles([this] {
      Step();
      CheckCancel();
    });
    CommitWaiting(run, true);
    managementSize =
        card.SizeTotal() - previous + static_cast<std::int32_t>(card.FolderBytes() - foldersBefore);
    size_ += managementSize;
    // From the commit on, the write is finished: the sheets given back go, and nothing stops it.
    run.committed = !sizeMode_;
    GiveTilesBack(run);
  } else {
    CommitWaiting(run);
    // No tile remains: nothing of the map may stay, nor a vendor record for a folder without a map
    // set, nor a start position in it. The map set goes first, on the medium before anything else
    // of the map goes: the commit of a write that takes the map off the card.
    if (!sizeMode_) {
      card.TakeOffMapSet();
      run.committed = true;
    }
    GiveTilesBack(run);
    // The map's vendor record leaves with it, and VENDER.DAT with its last record; the folders
    // the management files leave empty (the directory's too, with its last tile gone) go.
    const std::int64_t foldersBefore = card.FolderBytes();
    managementSize = card.VendorWithdrawalSize(directoryName_.Text()) - card.DeleteManagementFiles();
    managementSize += static_cast<std::int32_t>(card.FolderBytes() - foldersBefore);
    size_ += managementSize;
    if (!sizeMode_) {
      // The rest as the put-right of such a run cut off after its commit finishes it.
      card.PutRightUnfinishedRun(run.record, startPositionFile_, CardFileSet::PutRightWay::kFinish);
      EndRecord(run);
    }
    Step();
  }
  if (run.tileCount != 0) {
    // What the card must hold at the run's fullest, which is more than the net change when
    // management files are replaced or tiles given back after others were written.
    size_ = static_cast<std::int32_t>(std::max<std::int64_t>(run.roomNeeded, size_));
  }
  managementSize_ = managementSize;
  managementSizeKnown_ = true;
  managementTileCount_ = run.tileCount;
}

bool MapConvertThread::RollBackAfterStop(RunObjects& run) {
  CardFileSet& card = run.card;
  if (!run.changed) {
    SyncRemovals(card);
    return false;
  }
  bool whole = false;
  try {
    if (run.committed) {
      // The commit is on the card: the write is finished as the put-right of its record would finish
      // it (what it gives back goes, what it put in place stays).
      card.PutRightUnfinishedRun(run.record, startPositionFile_, CardFileSet::PutRightWay::kFinish);
      card.SyncChanges();
      whole = true;
    } else {
      // The entry under way never reaches the card: a sheet whose sub-sheet tiles are only partly
      // written must not stay. Nor does what a cut-off commit put in place (a sheet's tiles may be
      // among them only in part).
      card.DiscardBatch(run.entryStart);
      run.waiting.resize(run.entryStart);
      for (const RunObjects::TileId& tile : run.takeBack) card.DeleteTile(tile.level, tile.x, tile.y);
      run.takeBack.clear();
      const bool firstWrite = std::any_of(run.record.files.begin(), run.record.files.end(), [](const auto& f) {
        return f.kind == RunRecord::File::Kind::kMapSet && f.added;
      });
      if (run.record.mapLeaves || firstWrite || run.record.added.empty()) {
        // A first write that did not reach its commit takes nothing of it along: the card would hold
        // tiles no map set describes. A map that was to leave, or sheets that were to be given back,
        // stay whole: nothing of them went.
        card.PutRightUnfinishedRun(run.record, startPositionFile_, CardFileSet::PutRightWay::kUndo);
        card.SyncChanges();
      } else {
        // The tiles completed before the stop go in place, then the map files, the commit; they may
        // use icons and categories the old management files do not have, and room for the new ones
        // was kept aside. Only then do the sheets given back go, whole.
        try {
          card.CommitBatch();
        } catch (...) {
          for (std::size_t i = 0; i < card.BatchPlaced() && i < run.waiting.size(); ++i)
            card.DeleteTile(run.waiting[i].level, run.waiting[i].x, run.waiting[i].y);
          throw;
        }
        card.ClearSizeTotal();
        card.WriteManagementFiles([] {});
        card.CommitBatch();
        card.CloseBatch();
        for (const RunRecord::Tile& tile : run.record.givenBack) card.DeleteTile(tile.level, tile.x, tile.y);
        card.SyncChanges();
        // The stop came once every tile the write adds was made (or none was left to make): they are
        // all in place now, beside the map files.
        whole = std::all_of(run.record.added.begin(), run.record.added.end(), [&card](const RunRecord::Tile& tile) {
          return card.FileSizeOnCard(card.TilePath(tile.level, tile.x, tile.y)) > 0;
        });
      }
    }
    // What the roll-back changed is on the medium before its record goes, so that a card pulled
    // right after holds what it held before the run, but for what the run gave back.
    FinishRecord(run);
  } catch (...) {
    // The card is gone or refuses writes: what is on it stays as whole files, and the record with
    // them, for the next look to put right.
    whole = false;
  }
  card.CloseBatch();
  SyncRemovals(card);
  return whole;
}

void MapConvertThread::SyncRemovals(CardFileSet& card) {
  try {
    card.SyncChanges();
  } catch (...) {
    // The run reports its failure already; a card that cannot sync is put right when next seen.
  }
}

}  // namespace tilewright
