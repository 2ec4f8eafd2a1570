// Reserving and releasing sheets in the map view: the reserve and erase tools mark the sheets
// under the pointer in their colours and reach the converter through the selection manager; a
// write puts the reserved sheets on the card, and erasing one of them marks it for removal.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "application/library_services.h"
#include "frame/main_frame.h"
#include "platform/drive_table.h"
#include "selection/map_select_manager_impl.h"
#include "terrava/disc_detection.h"
#include "terrava/map_sheets.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/event_wait.h"
#include "tests/program_fixture.h"
#include "tests/selection_fixture.h"
#include "view/map_view.h"
#include "view/view_strings.h"

namespace apptest {
namespace {

using orlique::MapView;
using orlique::MapViewMode;

// A picture pixel with a marking colour (a COLORREF, 0x00BBGGRR) laid over it in XOR.
QRgb withXor(QRgb pixel, platform::ui::COLORREF c) {
  return qRgb(qRed(pixel) ^ int(c & 0xFF), qGreen(pixel) ^ int((c >> 8) & 0xFF),
              qBlue(pixel) ^ int((c >> 16) & 0xFF));
}

class MapViewSelectionTest : public ProgramTest {
 protected:
  MapViewSelectionTest() {
    discbuilder::MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    recipe.label.title = "KANTO";
    recipe.label.text1 = "  Kanto area\n";
    recipe.label.shortText1 = "01/04/01";
    recipe.label.shortText2 = "2003/10/15";
    recipe.dpat2 = discbuilder::sampleDpat2WithSymbols(recipe.grid.topLevel);
    grid_ = recipe.grid;
    sheets_ = discbuilder::makeSheetGrid(recipe.grid);
    // The four sheets around the middle of the view hold a unit (an empty one) for every
    // ordinary view set.
    discbuilder::SheetBlockSpec block;
    for (int g = 0; g < 3; ++g)
      block.groups.push_back({discbuilder::UnitEntrySpec{0, discbuilder::UnitSpec{}}});
    for (auto [column, row] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{0, 2}, std::pair{1, 2}})
      recipe.sheetBlocks[sheet(column, row)] = block;
    const auto disc = root_ / "kanto";
    std::filesystem::create_directories(disc);
    std::filesystem::create_directories(card_);
    buildMapDisc(recipe).disc.writeMapFile(disc / "Terrava.map");
    handle_ = terrava_open((disc / "Terrava.map").c_str(), TerravaOpenMode::read);
    platform::setCurrentDrives(
        platform::DriveTable::parse("Q=cdrom:" + disc.string() + ";E=removable:" + card_.string()));

    start();
    app_->mainFrame()->resize(1000, 720);
    pump();
    view_ = dynamic_cast<MapView*>(app_->mainFrame()->activeView());
    if (!view_) return;
    // A card in drive E for the converter.
    selection().SetExportSide(&export_);
    selection().SetCardelDrive('E', true);
    view_->activateWindow();
    view_->setFocus();
    settleView();
    // The corner where four sheets meet, in the middle of the view.
    view_->DrawMap(corner(1, 1), 1.5, 0, false);
    settleView();
    // The map window does not always keep a centre that comes together with a scale; centred
    // again on its own, the corner is in the middle.
    view_->DrawMap(corner(1, 1), 0.0, 0, false);
    settleView();
    boxes_.clear();
  }
  ~MapViewSelectionTest() override {
    if (app_) stop();
    selection().SetExportSide(nullptr);
    if (handle_ >= 0) terrava_close(handle_);
  }

  static orlique::MapSelectManagerImpl& selection() { return orlique::LibraryServices::selection(); }
  std::uint16_t sheet(int column, int row) const {
    return discbuilder::gridSheetIndex(sheets_, grid_, column, row);
  }
  // The north-west corner of a level-0 sheet.
  MapCoord corner(int column, int row) const {
    MapCoord m{};
    char level = 0;
    terrava_normalizedToMapCoord(handle_, sheet(column, row), NormalCoord{0, 32768}, level, m);
    return m;
  }
  // A point in one of the four sheets that meet in the middle of the view: 0 south-east,
  // 1 north-east, 2 north-west, 3 south-west.
  QPoint inside(int quarter) const {
    const QPoint middle(view_->width() / 2, view_->height() / 2);
    const QPoint offsets[4] = {{80, 60}, {80, -60}, {-80, -60}, {-80, 60}};
    return middle + offsets[quarter];
  }
  QImage shown() {
    settleView();
    return view_->grab().toImage();
  }
  // The converter's size of what is reserved, from a size run on a thread of its own as the
  // export manager runs it.
  int sizeOfReservations() {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      selection().CalculateSize(nullptr);
      finished = true;
    });
    if (!testsupport::waitFor([&] { return finished.load(); }, std::chrono::seconds(30))) {
      ADD_FAILURE() << "the size run did not end within its limit";
      worker.detach();
      return -1;
    }
    worker.join();
    return selection().GetKDF2MapManager()->GetCalculatedSize();
  }
  // The write run on a thread of its own, as the export manager runs it.
  bool write() {
    std::atomic<bool> finished{false};
    bool result = false;
    std::thread worker([&] {
      result = selection().CopyAndDeleteMap(nullptr);
      finished = true;
    });
    if (!testsupport::waitFor([&] { return finished.load(); }, std::chrono::minutes(1))) {
      ADD_FAILURE() << "the write did not end within its limit";
      worker.detach();
      return false;
    }
    worker.join();
    pump(20);
    return result;
  }

  std::filesystem::path card_ = root_ / "card";
  discbuilder::SheetGridSpec grid_;
  std::vector<discbuilder::SheetSpec> sheets_;
  std::int16_t handle_ = -1;
  FakeExport export_;
  MapView* view_ = nullptr;
};

TEST_F(MapViewSelectionTest, ReserveAndEraseToolsMarkTheSheetsUnderThemInTheirColours) {
  ASSERT_NE(view_, nullptr);
  ASSERT_NE(selection().GetKDF2MapManager(), nullptr);
  const platform::ui::COLORREF* colours = view_->meshColours();
  const QImage plain = shown();
  const QPoint a = inside(0), b = inside(1), c = inside(2), d = inside(3);

  // A click with the reserve tool reserves the one sheet under it, in the reserved colour.
  selection().SetSelectMode(0);
  ASSERT_EQ(view_->mode(), MapViewMode::Reserve);
  QTest::mouseClick(view_, Qt::LeftButton, {}, a);
  QImage now = shown();
  EXPECT_EQ(now.pixel(a), withXor(plain.pixel(a), colours[1]));
  EXPECT_EQ(now.pixel(b), plain.pixel(b));
  EXPECT_TRUE(selection().HasPendingChanges());
  const int oneSheet = sizeOfReservations();
  EXPECT_GT(oneSheet, 0) << "the converter has the sheet";

  // Dragging the tool from the north-west sheet to the north-east one reserves both and leaves
  // the south-west one alone.
  QTest::mousePress(view_, Qt::LeftButton, {}, c);
  for (int step = 1; step <= 8; ++step) QTest::mouseMove(view_, c + (b - c) * step / 8);
  QTest::mouseRelease(view_, Qt::LeftButton, {}, b);
  now = shown();
  EXPECT_EQ(now.pixel(b), withXor(plain.pixel(b), colours[1]));
  EXPECT_EQ(now.pixel(c), withXor(plain.pixel(c), colours[1]));
  EXPECT_EQ(now.pixel(d), plain.pixel(d));
  EXPECT_GT(sizeOfReservations(), oneSheet);

  // Written, the three sheets are on the card and show in the card colour.
  ASSERT_TRUE(write()) << export_.result;
  EXPECT_FALSE(selection().HasPendingChanges());
  now = shown();
  for (QPoint p : {a, b, c})
    EXPECT_EQ(now.pixel(p), withXor(plain.pixel(p), colours[0])) << p.x() << "," << p.y();
  EXPECT_EQ(now.pixel(d), plain.pixel(d));

  // The erase tool marks a card sheet for removal; the next write takes it off the card.
  selection().SetSelectMode(1);
  ASSERT_EQ(view_->mode(), MapViewMode::Erase);
  QTest::mouseClick(view_, Qt::LeftButton, {}, a);
  now = shown();
  EXPECT_EQ(now.pixel(a), withXor(plain.pixel(a), colours[2]));
  EXPECT_EQ(now.pixel(b), withXor(plain.pixel(b), colours[0]));
  EXPECT_EQ(selection().GetMarkedMeshCount(), 1);
  EXPECT_TRUE(selection().HasPendingChanges());
  ASSERT_TRUE(write()) << export_.result;
  now = shown();
  EXPECT_EQ(now.pixel(a), plain.pixel(a));
  EXPECT_EQ(now.pixel(b), withXor(plain.pixel(b), colours[0]));

  // A right click returns the view and the palette to the scroll tool.
  QTest::mouseClick(view_, Qt::RightButton, {}, d);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  EXPECT_EQ(selection().GetSelectMode(), 2);
}

TEST_F(MapViewSelectionTest, WithoutACardNothingIsMarkedAndTheViewReturnsToScrolling) {
  ASSERT_NE(view_, nullptr);
  const QImage plain = shown();
  const QPoint a = inside(0);
  export_.present = false;
  selection().SetSelectMode(0);
  QTest::mouseClick(view_, Qt::LeftButton, {}, a);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, orlique::viewString(orlique::IDS_NO_CARD));
  EXPECT_EQ(boxes_[0].caption, orlique::viewString(orlique::IDS_NO_CARD_CAPTION));
  EXPECT_EQ(boxes_[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  EXPECT_FALSE(selection().HasPendingChanges());
  EXPECT_EQ(shown().pixel(a), plain.pixel(a));
}

TEST_F(MapViewSelectionTest, WithoutAConverterTheMarksAreTakenBack) {
  ASSERT_NE(view_, nullptr);
  const QImage plain = shown();
  const QPoint a = inside(0);
  // The map is closed for the converter: the view still marks, but nothing can be reserved.
  selection().CloseVolume();
  ASSERT_EQ(selection().GetKDF2MapManager(), nullptr);
  selection().SetSelectMode(0);
  QTest::mouseClick(view_, Qt::LeftButton, {}, a);
  EXPECT_EQ(shown().pixel(a), plain.pixel(a));
  EXPECT_FALSE(selection().HasPendingChanges());
  // Nor is anything given back: the erase tool leaves the sheet as it was.
  selection().SetSelectMode(1);
  QTest::mouseClick(view_, Qt::LeftButton, {}, a);
  EXPECT_EQ(shown().pixel(a), plain.pixel(a));
  EXPECT_EQ(selection().GetMarkedMeshCount(), 0);
}

}  // namespace
}  // namespace apptest
