#pragma once
// The converter object behind KDF2MapManager: one open disc map, its handheld level table and
// colour maps, the chosen card drive and directory, the user's reservations, the pending tile
// lists derived from them and the card's tiles, and the worker that runs size calculations and
// card writes.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "cardfiles/tile_entry.h"
#include "disc/disc_context.h"
#include "icons/category_code_map.h"
#include "manager/map_convert_thread.h"
#include "rules/level_rule_set.h"
#include "rules/palette_builder.h"
#include "support/shared_string.h"
#include "tilewright/tilewright.h"

namespace tilewright {

// The reservations of one level-0 disc map sheet, at the grain of its 2^M x 2^M division: bit c
// of row r is the sub-square in column c from the west, row r from the south.
struct SheetSelection {
  std::int16_t sheetCode = -1;
  std::array<std::uint16_t, 16> wanted{};
  std::array<std::uint16_t, 16> present{};
  std::uint8_t anyWanted = 0;
  std::uint8_t fromCard = 0;

  bool WantedBit(int column, int row) const { return (wanted[static_cast<std::size_t>(row)] >> column) & 1; }
  bool PresentBit(int column, int row) const {
    return (present[static_cast<std::size_t>(row)] >> column) & 1;
  }
  void RecomputeAnyWanted();
};

// The card's tiles of one level, keyed by (x, y), with their cluster-rounded sizes.
struct CardTileSet {
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> tiles;
  bool read = false;
};

class KDF2MapManagerImpl final : public KDF2MapManager {
 public:
  static constexpr int kDefaultMaxExponent = 4;
  // How long a card must stand still before a write cut off on it is put right, until set: longer
  // than a copy onto the card pauses between two files while it asks the user whether to replace a
  // file, or waits for a slow source.
  static constexpr std::chrono::milliseconds kDefaultStillTime{30000};

  explicit KDF2MapManagerImpl(TerravaObjectByteStream* stream);
  virtual ~KDF2MapManagerImpl();

  // Opens the disc and loads the parameter files; false when the disc is not one the converter
  // works on. Throws KDF2MapManagerException 9 when the parameter files are unusable.
  bool Initialise();

  void Destroy() override;
  void SelectCardelDrive(char driveLetter) override;
  void ReadCardAgain(char driveLetter) override;
  void SetStartPositionFile(std::string path) override;
  void SetCardStillTime(std::int32_t milliseconds) override;
  bool WaitsForTheCardToStandStill() override;
  void SelectKDF2Directory(std::string name) override;
  int GetMaxKDF2Level() override;
  void GetKDF2MeshesInRect(MapRectangle area, std::int16_t level, std::vector<KDF2Mesh>& out) override;
  void GetKDF2MeshesOnCard(std::int16_t level, std::vector<KDF2Mesh>& out) override;
  bool CardContentsRead() override;
  void SpecifyTerravaMeshTilingExponent(std::uint8_t exponent) override;
  void SelectMeshByTerravaZuyou(std::int16_t sheetCode, std::uint8_t column, std::uint8_t row) override;
  void DeselectMeshByTerravaZuyou(std::int16_t sheetCode, std::uint8_t column, std::uint8_t row) override;
  void SelectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) override;
  void DeselectMeshByKDF2Mesh(MapRectangle rect, std::int16_t level) override;
  bool StartCalculateSize() override;
  void CancelCalculateSize() override;
  int GetCalculatedSize() override;
  bool StartCopyAndDeleteMap() override;
  void CancelCopyAndDeleteMap() override;
  void SetProgressReportee(MapManageProgressReportee* reportee) override;
  int KDF2CategoryCodeFromTerravaLayerNumber(std::uint8_t layerNumber) override;
  bool GetFirstWrittenKDF2Mesh(MapRectangle* out, std::int16_t* outLevel) override;
  std::string GetDamagedCardFile() override;
  void SetRunNotes(KDF2RunNotes* notes) override;
  bool GetCutWriteOffered(KDF2CutWrite* out) override;
  bool PutRightCutWrite(std::uint64_t run, KDF2CutWrite* done) override;
  bool TakePutRightDone(KDF2CutWrite* done) override;

  // For the worker and the tests.
  int LevelCount() const { return levelCount_; }
  int TilingExponent() const { return tilingExponent_; }
  int MaxExponent() const { return maxExponent_; }
  const std::vector<std::vector<TileEntry>>& Pending() const { return pending_; }
  const std::vector<SheetSelection>& Selections() const { return selections_; }
  DiscContext& Disc() { return disc_; }
  MapConvertThread& Worker() { return worker_; }
  LevelRuleSet& Levels() { return levels_; }
  // The card's tile at (level, x, y): its cluster-rounded size, 0 when absent.
  std::int32_t CardTileSize(int level, std::int32_t x, std::int32_t y);
  // The pending lists built again from the card as it now is, the reservations kept: for a run
  // that put the card right before it began.
  void PlanAgainFromCard();
  // The card's tiles that no pending entry names, which a run leaves where they are: those of sheets
  // the card does not hold whole, of no sheet of this disc, and the coarser tiles kept for them.
  std::int32_t TilesLeftAlone();
  // Whether the card `card` looks at has stood still for the still time: its look now
  // (CardFileSet::StillnessLook) is the one a look found at least that long before, no other look
  // in between finding it otherwise. Each call notes the look it made. Throws KDF2Exception when the
  // card cannot be read.
  bool CardStandsStill(const CardFileSet& card);
  // Resets the reservations (after a successful write) and empties the card tile caches.
  void ResetReservations();
  void ClearCardTileCaches();
  // The level-0 sheet of a sheet of the disc's detail level: the one whose children hold it.
  const DiscSheet* ParentSheet(const DiscSheet& detail) const;
  // Whether the card holds every tile of the level-0 sheet (TilesOfSheet).
  bool SheetWholeOnCard(const DiscSheet& sheet);
  struct TileAt {
    int level;
    std::int32_t x, y;
  };
  // The tiles a write of the whole level-0 sheet puts on the card that the sheet alone decides,
  // level by level as the pending lists derive them: its tile, the detail tiles made with it (at
  // the grain of whole sheets only) and the coarser tile gathered from its tile. The levels
  // gathered from that coarser tile are not among them: the pending lists take them from
  // whichever sheet sharing it came first.
  std::vector<TileAt> TilesOfSheet(const DiscSheet& sheet);

 private:
  friend class MapConvertThread;

  void BusyCheck() const;
  void EnvironmentCheck(bool full);
  // The drive letter upper-cased; throws IllegalArgument or DriveNotFound.
  static char CheckedDriveLetter(char driveLetter);
  // A new card root: the card is looked at afresh and the reservations reset.
  void CardRootChanged();
  // Rebuilds the card root and forgets what was read of the card (it is read again on the next
  // check); puts right a write cut off on it. The card's tile caches are to be empty before.
  void LookAtTheCard();
  // Puts right, through the manager's card file set, the write whose record the directory holds,
  // and removes the record, once the card stands still, when the program saw its own write leave it
  // (notes_); any other record is left and offered to the user (offered_), and a record that cannot
  // be read is left, and noted, once the card stands still too. Until then the record waits
  // (recordWaits_). True when the card was put right. Throws KDF2Exception when the card cannot be
  // read or refuses.
  bool PutRightFromRecord();
  // A put-right worked out before it is made: what it takes off, files known as `match` says, and
  // whether the card it leaves is whole: no tile without the map set, no sheet the write touched held
  // in part, no start position this map's write left without the map. What the card then holds.
  struct PutRightPlan {
    CardFileSet::PutRightTakes takes;
    bool whole = false;
    int addedOnCard = 0;      // sheets the write was adding that the card holds then
    int givenBackOnCard = 0;  // sheets it was giving back that the card holds then
    int sheetsOnCard = 0;     // the map's sheets the card holds then
  };
  PutRightPlan PlanPutRight(CardFileSet& card, const RunRecord& record, CardFileSet::Match match);
  // Puts right the write `record` names through `card`, the way the card shows and as its plan says,
  // and removes the record, when the plan leaves the card whole; else changes nothing and gives
  // nothing. What it took off is returned and, with `keepToTell`, kept to be told (TakePutRightDone).
  std::optional<KDF2CutWrite> PutRightAndTell(CardFileSet& card, const RunRecord& record,
                                              CardFileSet::Match match, bool keepToTell);
  // What putting right `record` as `plan` says takes off, and what the card holds then, as the user
  // is told it.
  KDF2CutWrite CutWriteOf(const RunRecord& record, const PutRightPlan& plan);
  // The serial of the card the calling thread holds (empty when it keeps none): the card a write is
  // noted on. Throws KDF2Exception when the card cannot be asked.
  static std::string HeldCardSerial();
  // The verdict on the record of the card read now, read again with the card: a record once found
  // unreadable may since have been put right, or replaced by one that reads.
  void ReadTheRecordVerdictAgain();
  // Gives the card file set the card root and selects the directory's vendor record (appended
  // in memory when the card has none); throws KDF2Exception.
  void SelectCardDirectory();
  void ReadCardTiles(int level);
  // The card's tiles of `level` that meet `area` (every one without an area).
  void AppendCardMeshes(const MapRectangle* area, std::int16_t level, std::vector<KDF2Mesh>& out);
  // The level-0 sheet a card tile of a level made from disc level 0 or -1 belongs to.
  const DiscSheet* SheetOfCardTile(int level, std::int32_t x, std::int32_t y);
  void BuildSelectionsFromCard();
  void BuildPendingLists();
  // Per level, the tiles of the level-0 sheets that keep a tile of their own on the card after a run
  // of the pending lists (not given back), derived level by level as the pending lists are.
  std::vector<std::set<std::pair<std::int32_t, std::int32_t>>> TilesOfSheetsThatStay();
  void SelectByZuyou(std::int16_t sheetCode, std::uint8_t column, std::uint8_t row, bool set);
  void SelectByRect(const MapRectangle& rect, std::int16_t level, bool set);
  SheetSelection& SelectionOf(std::int16_t sheetCode, std::uint8_t anyWanted);
  bool StartRun(bool sizeMode);

  TerravaObjectByteStream* stream_;
  DiscContext disc_;
  CardFileSet card_;
  LevelRuleSet levels_;
  PaletteBuilder palette_;
  CategoryCodeMap categories_;
  char driveLetter_ = 0;
  SharedString directoryName_;
  SharedString cardRoot_;
  bool pendingDirty_ = true;
  std::vector<std::vector<TileEntry>> pending_;
  std::vector<std::vector<TileEntry>> cardTiles_;
  int levelCount_ = 0;
  std::vector<SheetSelection> selections_;
  MapManageProgressReportee* reportee_ = nullptr;
  int tilingExponent_ = -1;
  int maxExponent_ = kDefaultMaxExponent;
  bool environmentLoaded_ = false;
  bool environmentMergeable_ = true;
  // The directory holds a record of a write that cannot be read: nothing runs on the card.
  bool recordUnreadable_ = false;
  // The directory holds the record of a write (or the temporary file of one) that waits to be put
  // right, or told unreadable, or offered, until the card stands still: nothing runs on the card
  // meanwhile.
  std::atomic<bool> recordWaits_{false};
  KDF2RunNotes* notes_ = nullptr;
  // The record of a write the program did not see its own write leave, found on a card that stood
  // still: put right only on the user's word.
  std::optional<RunRecord> offered_;
  // ... a write of the program's own on this card, offered because the card no longer holds it as the
  // write left it.
  bool offeredOwn_ = false;
  // The put-rights made without the user's word, to be told.
  std::mutex doneLock_;
  std::optional<KDF2CutWrite> putRightDone_;
  // The last look at the card and since when it has looked so (CardStandsStill).
  std::mutex stillLock_;
  std::string stillLook_;
  std::chrono::steady_clock::time_point stillSince_;
  std::chrono::milliseconds stillTime_{kDefaultStillTime};
  std::string startPositionFile_;
  // Reservations, pending lists and card caches are read by the map window's drawing thread
  // (GetKDF2MeshesInRect) while the user-interface thread changes them.
  mutable std::recursive_mutex stateLock_;
  std::vector<CardTileSet> cardTileSets_;
  MapConvertThread worker_;
};

}  // namespace tilewright
