// Reserving and releasing map sheets in the view: the sheets under a rubber band or a click are
// marked on the newest picture, and the records handed out are what the converter reserves.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "end_of_run.h"
#include "map_window_fixture.h"
#include "platform/drive_table.h"
#include "terrava/disc_streams.h"
#include "terrava/map_sheets.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"
#include "tilewright/tilewright.h"
#include "testing/support/off_the_window_thread.h"

using pictora::MapWindowThread;
using pictora::PictoraProxy;
using pictora::Rect;
using Records = std::vector<std::unique_ptr<KDF2TerravaMesh>>;

namespace {

class MeshSelection : public MapWindowFixture {
 protected:
  void TearDown() override {
    if (converter_) converter_->Destroy();
    stream_.reset();
    platform::setCurrentDrives(platform::DriveTable());
    MapWindowFixture::TearDown();
  }

  // The window tests' map with what the converter reads besides.
  PictoraProxy& convertibleEngine() {
    discbuilder::MapDiscSpec s = unitRecipe(discbuilder::UnitSpec{});
    s.label.text1 = "  Kanto area\n";
    s.label.shortText1 = "01/04/01";
    s.label.shortText2 = "2003/10/15";
    s.dpat2 = discbuilder::sampleDpat2WithSymbols(s.grid.topLevel);
    grid_ = discbuilder::makeSheetGrid(s.grid);
    gridLayout_ = s.grid;
    sheet_ = discbuilder::gridSheetIndex(grid_, s.grid, kSheetColumn, kSheetRow);
    return create(discbuilder::buildMapDisc(s));
  }
  std::uint16_t sheetAt(int column, int row) const {
    return discbuilder::gridSheetIndex(grid_, gridLayout_, column, row);
  }

  // A window centred on the test sheet's north-west corner: four sheets meet in its middle.
  MapWindowThread& cornerWindow(PictoraProxy& e) { return window(e, 200, 150, NormalCoord{0, 32768}); }

  Rect frameOf(MapWindowThread& w, std::uint16_t sheet) {
    std::vector<TerravaMesh2> all(64);
    all.resize(terrava_readMesh2(w.deltaWindow(), 64, all.data()));
    for (const TerravaMesh2& m : all) {
      if (m.zuyou != sheet) continue;
      Rect f;
      w.MapRect2Rect2D(&m.rect, &f);
      return f;
    }
    ADD_FAILURE() << "sheet " << sheet << " is not under the window";
    return {};
  }

  // Whether two pictures agree everywhere but on the outlines of the given frames: the fills are
  // drawn in XOR and come off again, the outlines are drawn over the map.
  static bool sameOffOutlines(const QImage& a, const QImage& b, const std::vector<Rect>& frames) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const bool onOutline = std::any_of(frames.begin(), frames.end(), [&](const Rect& f) {
          const bool inside = x >= f.left && x <= f.right && y >= f.top && y <= f.bottom;
          return inside && (x == f.left || x == f.right || y == f.top || y == f.bottom);
        });
        if (!onOutline && a.pixel(x, y) != b.pixel(x, y)) return false;
      }
    }
    return true;
  }

  static std::set<int> sheetsOf(const Records& records) {
    std::set<int> out;
    for (const auto& r : records) out.insert(r->sheet);
    return out;
  }

  KDF2MapManager& converter(PictoraProxy& e, int exponent) {
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.path().string()));
    stream_.reset(terrava_newBOBS(e.GetMapHandle()));
    converter_ = KDF2MapManager::Create(stream_.get());
    EXPECT_NE(converter_, nullptr);
    // The card is read off the window's thread, as the program reads it.
    testsupport::offTheWindowThread([&] {
      converter_->SelectCardelDrive('E');
      converter_->SelectKDF2Directory("QRVKDF2");
      converter_->SetProgressReportee(&end_);
      converter_->SpecifyTerravaMeshTilingExponent(static_cast<std::uint8_t>(exponent));
    });
    return *converter_;
  }
  int sizeOfReservations() {
    EXPECT_TRUE(testsupport::offTheWindowThread([&] { return converter_->StartCalculateSize(); }));
    EXPECT_EQ(end_.wait(), 0);
    return converter_->GetCalculatedSize();
  }

  std::vector<discbuilder::SheetSpec> grid_;
  discbuilder::SheetGridSpec gridLayout_;
  testsupport::TempDir card_;
  testsupport::ScopedEnv params_{"ORLIQUE_PARAM_DIR", TILEWRIGHT_DEFAULT_PARAM_DIR};
  std::unique_ptr<TerravaObjectByteStream> stream_;
  KDF2MapManager* converter_ = nullptr;
  EndOfRun end_;
};

TEST_F(MeshSelection, ARubberBandReservesEverySheetUnderItOnceAndGivesThemBack) {
  PictoraProxy& e = convertibleEngine();
  MapWindowThread& w = cornerWindow(e);
  const QImage before = picture(w);
  const std::set<int> under = {sheetAt(0, 1), sheetAt(1, 1), sheetAt(0, 2), sheetAt(1, 2)};

  Rect band{0, 0, 200, 150};
  Records records;
  w.SelectMesh(1, &band, &records, 0);
  EXPECT_EQ(sheetsOf(records), under);
  EXPECT_EQ(records.size(), under.size());
  for (const auto& r : records) {
    EXPECT_EQ(r->column, 0);
    EXPECT_EQ(r->row, 0);
  }
  // The update rectangle covers the frames of the listed sheets (one pixel out at the right and
  // bottom), and the picture shows the marks.
  const Rect f = frameOf(w, sheet_);
  EXPECT_LE(band.left, f.left);
  EXPECT_GE(band.right, f.right + 1);
  EXPECT_NE(picture(w), before);

  // Reserving again changes nothing; giving back takes every mark off.
  Records again;
  band = Rect{0, 0, 200, 150};
  w.SelectMesh(1, &band, &again, 0);
  EXPECT_TRUE(again.empty());
  Records released;
  band = Rect{0, 0, 200, 150};
  w.SelectMesh(0, &band, &released, 0);
  EXPECT_EQ(sheetsOf(released), under);
  std::vector<Rect> frames;
  for (int sheet : under) frames.push_back(frameOf(w, static_cast<std::uint16_t>(sheet)));
  EXPECT_TRUE(sameOffOutlines(picture(w), before, frames));
}

TEST_F(MeshSelection, AClickReservesTheOneSheetUnderIt) {
  PictoraProxy& e = convertibleEngine();
  MapWindowThread& w = cornerWindow(e);
  const Rect f = frameOf(w, sheet_);
  Rect click{f.left + 10, f.top + 10, f.left + 11, f.top + 11};
  Records records;
  w.SelectMesh(1, &click, &records, 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->sheet, sheet_);
  EXPECT_EQ(click, (Rect{f.left, f.top, f.right + 1, f.bottom + 1}));
  const QImage marked = picture(w);
  EXPECT_EQ(marked.pixel(f.left, f.top + 10), 0xFF000000u) << "black outline of a reserved sheet";
  // A second click on it with mode 0 gives it back.
  click = Rect{f.left + 10, f.top + 10, f.left + 11, f.top + 11};
  Records released;
  w.SelectMesh(0, &click, &released, 0);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0]->sheet, sheet_);
}

TEST_F(MeshSelection, ARectangleWithoutSheetsOrWithoutAPictureMarksNothing) {
  PictoraProxy& e = convertibleEngine();
  MapWindowThread& w = cornerWindow(e);
  // Far outside the map's sheets.
  Rect away{-100000, -100000, -99990, -99990};
  Records records;
  w.SelectMesh(1, &away, &records, 0);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(away, Rect{});
  // While the picture is borrowed elsewhere nothing is marked.
  platform::ui::DeviceContext* borrowed = w.LockSurface(1);
  Rect band{0, 0, 200, 150};
  w.SelectMesh(1, &band, &records, 0);
  w.UnlockSurface(borrowed);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(band, Rect{});
  std::vector<std::uint16_t> changed{7};
  band = Rect{0, 0, 200, 150};
  platform::ui::DeviceContext* again = w.LockSurface(1);
  w.DrawMeshes(1, &band, &changed);
  w.UnlockSurface(again);
  EXPECT_TRUE(changed.empty());
}

TEST_F(MeshSelection, TheReaderStatesOfTheSheetsUnderARectangleAreSetAndInverted) {
  PictoraProxy& e = convertibleEngine();
  MapWindowThread& w = cornerWindow(e);
  const QImage before = picture(w);
  Rect band{0, 0, 200, 150};
  std::vector<std::uint16_t> changed;
  w.DrawMeshes(1, &band, &changed);
  const std::set<int> got(changed.begin(), changed.end());
  EXPECT_EQ(got, (std::set<int>{sheetAt(0, 1), sheetAt(1, 1), sheetAt(0, 2), sheetAt(1, 2)}));
  EXPECT_NE(picture(w), before);
  band = Rect{0, 0, 200, 150};
  w.DrawMeshes(1, &band, &changed);
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(band, Rect{});
  band = Rect{0, 0, 200, 150};
  w.DrawMeshes(0, &band, &changed);
  EXPECT_EQ(changed.size(), 4u);
  EXPECT_EQ(picture(w), before);
}

// The records reserve with the converter what the view marked, whole sheets at any tiling
// exponent: the size of a sheet reserved through the view equals the size of the sheet reserved
// whole.
TEST_F(MeshSelection, TheConverterReservesTheHandedOutSheetsWholeAtTheTilingExponent) {
  PictoraProxy& e = convertibleEngine();
  MapWindowThread& w = cornerWindow(e);
  const Rect f = frameOf(w, sheet_);

  KDF2MapManager& whole = converter(e, 0);
  testsupport::offTheWindowThread([&] { whole.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(sheet_), 0, 0); });
  const int sheetSize = sizeOfReservations();
  ASSERT_GT(sheetSize, 0);
  converter_->Destroy();
  converter_ = nullptr;

  KDF2MapManager& fine = converter(e, 1);
  EXPECT_EQ(sizeOfReservations(), 0);
  w.SetKDF2MeshTilingExponent(2);
  Rect click{f.left + 10, f.top + 10, f.left + 11, f.top + 11};
  Records records;
  w.SelectMesh(1, &click, &records, 0);
  ASSERT_EQ(records.size(), 4u);
  std::set<std::pair<int, int>> parts;
  for (const auto& r : records) {
    EXPECT_EQ(r->sheet, sheet_);
    parts.insert({r->column, r->row});
    testsupport::offTheWindowThread([&] { fine.SelectMeshByTerravaZuyou(r->sheet, r->column, r->row); });
  }
  EXPECT_EQ(parts, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(sizeOfReservations(), sheetSize);

  click = Rect{f.left + 10, f.top + 10, f.left + 11, f.top + 11};
  Records released;
  w.SelectMesh(0, &click, &released, 0);
  ASSERT_EQ(released.size(), 4u);
  for (const auto& r : released) fine.DeselectMeshByTerravaZuyou(r->sheet, r->column, r->row);
  EXPECT_EQ(sizeOfReservations(), 0);
}

}  // namespace
