#include "selection_fixture.h"

#include <QTest>
#include <QThread>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/drive_table.h"
#include "platform/ui/application.h"
#include "testing/support/brake_limits.h"
#include "testing/support/off_the_window_thread.h"
#include "terrava/disc_detection.h"
#include "testing/discbuilder/sample_units.h"
#include "testing/support/event_wait.h"

namespace apptest {

bool FakeExport::runModalTask(int, std::function<void()> task) {
  if (refuseTasks) return false;
  // Cleared before the thread starts: a quick task may call endModalTask at once, and clearing
  // afterwards would lose that end and leave the loop spinning.
  taskEnded = false;
  std::thread worker(std::move(task));
  while (!taskEnded) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The flag may be set while the task is still finishing, so the join waits for the rest of it.
  worker.join();
  return true;
}

void FakeExport::readTheCard(std::function<void()> read, std::function<void()> then) {
  testsupport::offTheWindowThread(read);
  then();
}

discbuilder::MapDiscSpec SelectionFixture::Recipe() {
  discbuilder::MapDiscSpec recipe;
  recipe.label.minorVersion = 2;
  recipe.label.text1 = "  Kanto area\n";
  recipe.label.shortText1 = "01/04/01";
  recipe.label.shortText2 = "2003/10/15";
  // In tenths of an arc-second: 4500 is 7.5 minutes of longitude, and the height of 3000 is 5
  // minutes of latitude.
  recipe.grid.sheetWidth = 4500;
  recipe.grid.sheetHeight = 3000;
  recipe.grid.detailSplit = 2;
  recipe.dpat2 = discbuilder::sampleDpat2WithSymbols(recipe.grid.topLevel);
  const std::vector<discbuilder::SheetSpec> sheets = discbuilder::makeSheetGrid(recipe.grid);
  for (std::uint16_t i = 1; i < sheets.size(); ++i) recipe.sheetBlocks[i] = discbuilder::sampleSheetBlock(i);
  return recipe;
}

orlique::MapDeletion SelectionFixture::DeleteAllMapData() {
  std::optional<orlique::MapDeletion> how;
  manager_->DeleteAllMapData([&how](orlique::MapDeletion ended) { how = ended; });
  // The stand-in of the export manager answers at once; the real one once the card is looked at.
  (void)QTest::qWaitFor([&how] { return how.has_value(); }, testsupport::underTheBrakes(10'000));
  // kNotRun is also the result when no answer came within the wait.
  return how.value_or(orlique::MapDeletion::kNotRun);
}

SelectionFixture::Application::Application() { platform::ui::ensureApplication(); }

void SelectionFixture::SetUp() {
  // The letter must match FakeExport::drive, which is 'E' by default.
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.path().string()));
  manager_ = std::make_unique<orlique::MapSelectManagerImpl>();
  manager_->SetExportSide(&export_);
  manager_->SetMainWindow(&mainWindow_);
  manager_->SetMapView(&view_);
  // A card the test changes only between looks stands still at every look.
  manager_->SetCardStillTime(std::chrono::milliseconds(0));
}

void SelectionFixture::TearDown() {
  // The manager goes first, while the panel and view it refers to still exist and before the disc
  // handle it was opened on is closed.
  manager_.reset();
  Deliver();
  if (handle_ >= 0) terrava_close(handle_);
  platform::setCurrentDrives(platform::DriveTable());
}

bool SelectionFixture::OpenMap(const discbuilder::MapDiscSpec& recipe) {
  map_.emplace(discbuilder::buildMapDisc(recipe));
  const std::filesystem::path file = discDir_ / "Terrava.map";
  map_->disc.writeMapFile(file);
  handle_ = terrava_open(file.c_str(), TerravaOpenMode::read);
  EXPECT_GE(handle_, 0);
  return manager_->OpenVolume(handle_);
}

void SelectionFixture::TakeTheRecordOnTheCardForTheProgramsOwn() {
  manager_->runNotes().cardLeft();
  std::ifstream in(CardPath("POSITION/VCTMAP/QRVKDF2/WRITING.DAT"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // "ORUN", the version, the body's length, then the body, which begins with the write's number.
  if (bytes.size() < 18 || bytes.compare(0, 4, "ORUN") != 0) return;
  std::uint64_t run = 0;
  // Bytes 10 to 17 hold the number, highest byte first: a record ending in 01 02 after six zeros
  // gives 258. The cast keeps bytes from 0x80 up from being sign-extended over the higher bits.
  for (int i = 10; i < 18; ++i) run = run << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  manager_->runNotes().NoteRun(run, 0, "", "");
}

std::int16_t SelectionFixture::Sheet(int column, int row) const {
  // The recipe, units and all, is made once for its grid, not at every look-up.
  static const discbuilder::SheetGridSpec grid = Recipe().grid;
  return static_cast<std::int16_t>(discbuilder::gridSheetIndex(map_->sheets, grid, column, row));
}

void SelectionFixture::Reserve(int column, int row, bool select) {
  KDF2MapManager* converter = manager_->GetKDF2MapManager();
  // Needs a successful OpenMap; a failure here leaves only this method, and the calling test goes
  // on.
  ASSERT_NE(converter, nullptr);
  if (select) {
    manager_->SetCutPending();
    converter->SelectMeshByTerravaZuyou(Sheet(column, row), 0, 0);
  } else {
    manager_->SetDeletePending();
    converter->DeselectMeshByTerravaZuyou(Sheet(column, row), 0, 0);
  }
}

bool SelectionFixture::RunOnWorker(const std::function<bool()>& run) {
  std::atomic<bool> finished{false};
  bool result = false;
  std::thread worker([&] {
    result = run();
    // Set after the result is stored, so a finished run has its result ready.
    finished = true;
  });
  if (!testsupport::waitFor([&] { return finished.load(); }, std::chrono::minutes(1))) {
    ADD_FAILURE() << "the run did not end within its limit";
    worker.detach();  // the test has failed; a hung worker must not hang the whole run
    return false;
  }
  worker.join();
  Deliver();
  return result;
}

void SelectionFixture::Deliver() {
  // Later passes can pick up what handlers in earlier ones queued, and the fixed count guarantees
  // an end.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

std::vector<std::uint8_t> SelectionFixture::StartFileBytes() const {
  // A missing file reads as no bytes, just like an empty one.
  std::ifstream in(StartFile(), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace apptest
