#pragma once
// A converter on a synthetic disc with the default parameter folder and a card folder on the
// removable drive E:, with a sink that records every progress report and lets a test wait for a
// run's end.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "cardfiles/card_paths.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/sample_units.h"
#include "testing/support/brake_limits.h"
#include "testing/support/card_change.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"
#include "tests/disc/disc_fixture.h"
#include "tilewright/tilewright.h"

namespace tilewright::testing {

// The code of the KDF2MapManagerException `f` throws, 0 when it throws none.
template <class F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (const KDF2MapManagerException& e) {
    return e.code();
  }
  return 0;
}

class RecordingReportee : public MapManageProgressReportee {
 public:
  using Report = std::pair<int, std::int32_t>;

  void ReportProgress(std::uint8_t percent, std::int32_t code) override {
    if (onReport) onReport(percent, code);
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.emplace_back(percent, code);
    if (percent == 100) ended_.notify_all();
  }
  // The final code of the run; fails the test when no end comes within a minute (longer under the
  // brakes).
  std::int32_t WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended = ended_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(60)),
                                       [this] { return finals() > 0; });
    EXPECT_TRUE(ended);
    return ended ? lastFinal() : -999;
  }
  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }
  int Finals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finals();
  }

  std::function<void(int, std::int32_t)> onReport;  // runs on the worker thread

 private:
  int finals() const {
    int n = 0;
    for (const Report& r : reports_) n += r.first == 100 ? 1 : 0;
    return n;
  }
  std::int32_t lastFinal() const {
    for (auto it = reports_.rbegin(); it != reports_.rend(); ++it)
      if (it->first == 100) return it->second;
    return -999;
  }

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<Report> reports_;
};

// The program's notes of its writes, as the converter's tests keep them: every write noted is one
// the program saw leave its record, cut off wherever a test cuts it (the card pulled and put back,
// the program killed and started again), and the note of a write that ended is kept too, since a
// test makes the cuts of one write again from its log.
class NotedRuns final : public KDF2RunNotes {
 public:
  void NoteRun(std::uint64_t run, std::int64_t, const std::string&, const std::string& card) override {
    if (onNote) onNote(run);
    std::lock_guard<std::mutex> lock(mutex_);
    noted_[run] = card;
  }
  void DropRun(std::uint64_t run) override {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_.insert(run);
  }
  bool LeftByItsOwnRun(std::uint64_t run, const std::string& card) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto noted = noted_.find(run);
    return !disowned_ && noted != noted_.end() && noted->second == card;
  }
  void FoundNoRecord() override {}
  // Whether the record of `run` was seen gone from the card.
  bool Dropped(std::uint64_t run) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_.count(run) > 0;
  }
  // The card the write `run` was noted on (its serial), empty when none or not noted.
  std::string CardOf(std::uint64_t run) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto noted = noted_.find(run);
    return noted == noted_.end() ? std::string() : noted->second;
  }
  // From here on, no record is the program's own: every one is left for the user's word.
  void Disown(bool disowned = true) {
    std::lock_guard<std::mutex> lock(mutex_);
    disowned_ = disowned;
  }
  // Runs as a write is noted, on the converter's thread.
  std::function<void(std::uint64_t)> onNote;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::string> noted_;
  std::set<std::uint64_t> dropped_;
  bool disowned_ = false;
};

class ManagerFixture : public DiscFixture {
 protected:
  static constexpr const char* kStartPositionFile = "PALM\\PROGRAMS\\LMP2\\LMPMAP.dat";

  // A disc whose level-0 sheets are a 4 x 4 grid of second meshes (7.5' x 5'), each cut 2 x 2
  // into detail sheets, with sample units in every sheet.
  static discbuilder::MapDiscSpec Recipe() {
    discbuilder::MapDiscSpec recipe = spec22();
    recipe.grid.sheetWidth = 4500;
    recipe.grid.sheetHeight = 3000;
    recipe.grid.detailSplit = 2;
    recipe.dpat2 = discbuilder::sampleDpat2WithSymbols(recipe.grid.topLevel);
    const std::vector<discbuilder::SheetSpec> sheets = discbuilder::makeSheetGrid(recipe.grid);
    for (std::uint16_t i = 1; i < sheets.size(); ++i)
      recipe.sheetBlocks[i] = discbuilder::sampleSheetBlock(i);
    return recipe;
  }

  void SetUp() override {
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.path().string()));
  }
  void TearDown() override {
    if (manager_) manager_->Destroy();
    manager_ = nullptr;
    platform::setCurrentDrives(platform::DriveTable());
    DiscFixture::TearDown();
  }

  KDF2MapManager& Open(const discbuilder::MapDiscSpec& recipe = Recipe()) {
    map_.emplace(discbuilder::buildMapDisc(recipe));
    stream_ = streamOf(map_->disc);
    manager_ = KDF2MapManager::Create(stream_);
    EXPECT_NE(manager_, nullptr);
    return *manager_;
  }
  // The sink, the exponent, directory "QRVKDF2" and drive E:.
  KDF2MapManager& OpenOnCard(int exponent = 0) {
    Open();
    return ChooseCard(exponent);
  }
  // A new converter on the same map, as the program makes at its start and when a card comes
  // in, with the card chosen as OpenOnCard does.
  KDF2MapManager& Reopen(int exponent = 0) {
    if (manager_) manager_->Destroy();
    manager_ = KDF2MapManager::Create(stream_);
    EXPECT_NE(manager_, nullptr);
    return ChooseCard(exponent);
  }
  // In the program's order: the grain of the reservations is known when the card is looked at,
  // and the start-position file beside the map when the map leaves the card. A card the test
  // changes only between looks stands still at every look (`stillTime_`, none unless a test asks).
  KDF2MapManager& ChooseCard(int exponent) {
    KDF2MapManager& m = *manager_;
    m.SetProgressReportee(&sink_);
    m.SetRunNotes(&notes_);
    m.SetStartPositionFile(kStartPositionFile);
    m.SetCardStillTime(stillTime_);
    m.SpecifyTerravaMeshTilingExponent(static_cast<std::uint8_t>(exponent));
    m.SelectKDF2Directory("QRVKDF2");
    m.SelectCardelDrive('E');
    return m;
  }

  std::uint16_t Level0Sheet(int column, int row) const {
    // The recipe, units and all, is made once for its grid, not at every look-up.
    static const discbuilder::SheetGridSpec grid = Recipe().grid;
    return discbuilder::gridSheetIndex(map_->sheets, grid, column, row);
  }

  // Reserves (or gives back) the level-0 sheets at the grid's (column, row) places.
  void Reserve(const std::vector<std::pair<int, int>>& sheets, bool wanted = true) {
    for (const auto& [column, row] : sheets) {
      const auto sheet = static_cast<std::int16_t>(Level0Sheet(column, row));
      if (wanted)
        manager_->SelectMeshByTerravaZuyou(sheet, 0, 0);
      else
        manager_->DeselectMeshByTerravaZuyou(sheet, 0, 0);
    }
  }

  // Runs a size calculation or write to its end; the final code.
  std::int32_t RunToEnd(bool write) {
    sink_.Clear();
    const bool started = write ? manager_->StartCopyAndDeleteMap() : manager_->StartCalculateSize();
    EXPECT_TRUE(started);
    return started ? sink_.WaitForEnd() : -999;
  }

  // Writes what is reserved on a card pulled out right after the call that `when` picks, as a pull
  // or the program killed at that moment leaves the card: what the write had done by then is on
  // it, its record among it, and nothing after. The card is back, untouched since, when this
  // returns. The final code.
  std::int32_t WriteCutOffAfter(const testsupport::ChangeAtCall::When& when) {
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    const auto pulled = std::make_shared<testsupport::FileFaultPlan>();
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        std::make_shared<testsupport::FaultInjectingFileSystem>(host, pulled), when, [&] {
          pulled->inject(card_.path(), {ENOMEDIUM, std::nullopt});
        }));
    const std::int32_t code = RunToEnd(true);
    platform::setCurrentFileSystem(host);
    return code;
  }
  // The first removal of a tile, and the first tile put in place.
  static bool TileRemoval(const std::string& call, const std::filesystem::path& path) {
    return call == "remove" && path.extension() == ".MAP";
  }
  static bool TilePutInPlace(const std::string& call, const std::filesystem::path& path) {
    return call == "rename" && path.extension() == ".MAP";
  }

  // Calculates the size of what is reserved, then writes it: the size calculated and what the write
  // changed of the card's used space as `usedBytes` measures it, both in bytes.
  struct SizeAndChange {
    std::int64_t calculated = 0, changed = 0;
  };
  SizeAndChange CalculateAndWrite(const std::function<std::int64_t()>& usedBytes) {
    EXPECT_EQ(RunToEnd(false), 0);
    const std::int64_t calculated = std::int64_t{manager_->GetCalculatedSize()} * 1024;
    const std::int64_t before = usedBytes();
    EXPECT_EQ(RunToEnd(true), 0);
    return {calculated, usedBytes() - before};
  }

  // Another map folder with its record in the card's vendor list (dated `date`, else undated),
  // which a vendor list rewritten from nothing would lose.
  static void AddOtherMapFolder(std::uint16_t date = 0) {
    CardFileSet other;
    if (date != 0) other.SetDate(date);
    other.SetRoot("E:\\POSITION\\VCTMAP\\");
    other.ReadVendors();
    other.SelectVendor(other.vendors.Append("OTHER"));
    other.WriteVendorsStylesAndIconDefs();
  }

  // Every file under the card's map folder with its size.
  std::map<std::string, std::uintmax_t> CardFiles() const {
    std::map<std::string, std::uintmax_t> files;
    const std::filesystem::path root = card_.path() / "POSITION";
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file())
        files[std::filesystem::relative(entry.path(), card_.path()).string()] = entry.file_size();
    }
    return files;
  }
  // The room the map takes on the card: its files in whole clusters, and a cluster for each of
  // its folders (POSITION and everything below), as a FAT or exFAT card spends it.
  std::int64_t CardBytes(std::int64_t cluster = 0) const {
    if (cluster == 0) cluster = cluster_;
    std::int64_t total = 0;
    for (const auto& [name, size] : CardFiles())
      total += ClusterRounded(static_cast<std::int64_t>(size), cluster);
    const std::filesystem::path root = card_.path() / "POSITION";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return total;
    total += cluster;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_directory()) total += cluster;
    return total;
  }
  std::vector<std::string> TilesOf(int level) const {
    std::vector<std::string> tiles;
    const std::string prefix = "POSITION/VCTMAP/QRVKDF2/" + std::to_string(level) + "/";
    for (const auto& [name, size] : CardFiles())
      if (name.rfind(prefix, 0) == 0) tiles.push_back(name);
    return tiles;
  }

  testsupport::TempDir card_;
  testsupport::ScopedEnv paramDir_{"ORLIQUE_PARAM_DIR", TILEWRIGHT_DEFAULT_PARAM_DIR};
  std::optional<discbuilder::MapDisc> map_;
  TerravaObjectByteStream* stream_ = nullptr;
  KDF2MapManager* manager_ = nullptr;
  RecordingReportee sink_;
  NotedRuns notes_;
  std::int32_t stillTime_ = 0;  // milliseconds
  std::int64_t cluster_ =
      static_cast<std::int64_t>(platform::hostFileSystem()->space(card_.path()).clusterSize);
};

}  // namespace tilewright::testing
