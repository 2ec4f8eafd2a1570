// A map window over a disc whose sheet the converter has written to a card: the drawing pass
// asks the converter for the card's tiles and the sheet shows as held; the other mesh states
// (reserved, marked for removal) show and toggle back over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "../mesh/mesh_drawing.h"
#include "end_of_run.h"
#include "map_window_fixture.h"
#include "platform/drive_table.h"
#include "terrava/disc_streams.h"
#include "terrava/map_sheets.h"
#include "testing/discbuilder/sample_units.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"
#include "tilewright/card_tile_source.h"
#include "testing/support/off_the_window_thread.h"

using pictora::MapWindowThread;
using pictora::PictoraProxy;

namespace {

class ConverterCardTiles : public MapWindowFixture {
 protected:
  void TearDown() override {
    // The source goes before the converter, the converter before the map's engine and handle.
    pictora::setCardTileSource(nullptr, nullptr);
    source_.reset();
    if (converter_) converter_->Destroy();
    stream_.reset();
    platform::setCurrentDrives(platform::DriveTable());
    MapWindowFixture::TearDown();
  }

  // The window tests' map with what the converter reads besides: the label's dates and map
  // name, and display attributes with symbols.
  PictoraProxy& convertibleEngine() {
    discbuilder::MapDiscSpec s = unitRecipe(discbuilder::UnitSpec{});
    s.label.text1 = "  Kanto area\n";
    s.label.shortText1 = "01/04/01";
    s.label.shortText2 = "2003/10/15";
    s.dpat2 = discbuilder::sampleDpat2WithSymbols(s.grid.topLevel);
    sheet_ = discbuilder::gridSheetIndex(discbuilder::makeSheetGrid(s.grid), s.grid, kSheetColumn, kSheetRow);
    return create(discbuilder::buildMapDisc(s));
  }

  // Converts the test sheet onto a card on drive E: and installs the converter as the windows'
  // source of card tiles.
  void writeTestSheetToCard(PictoraProxy& e) {
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.path().string()));
    stream_.reset(terrava_newBOBS(e.GetMapHandle()));
    converter_ = KDF2MapManager::Create(stream_.get());
    ASSERT_NE(converter_, nullptr);
    // The card is read off the window's thread, as the program reads it.
    const bool started = testsupport::offTheWindowThread([&] {
      converter_->SelectCardelDrive('E');
      converter_->SelectKDF2Directory("QRVKDF2");
      converter_->SetProgressReportee(&end_);
      converter_->SpecifyTerravaMeshTilingExponent(0);
      converter_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(sheet_), 0, 0);
      return converter_->StartCopyAndDeleteMap();
    });
    ASSERT_TRUE(started);
    ASSERT_EQ(end_.wait(), 0);
    // Its first read of the card's tiles, off the window's thread as a look makes it.
    source_ = testsupport::offTheWindowThread([&] { return std::make_unique<KDF2CardTileSource>(*converter_); });
    pictora::setCardTileSource(source_.get(), nullptr);
  }

  // The sheets under the window.
  static std::vector<TerravaMesh2> sheetsUnder(MapWindowThread& w) {
    std::vector<TerravaMesh2> all(64);
    all.resize(terrava_readMesh2(w.deltaWindow(), 64, all.data()));
    return all;
  }
  static pictora::Rect frameOf(MapWindowThread& w, const TerravaMesh2& m) {
    pictora::Rect f;
    w.MapRect2Rect2D(&m.rect, &f);
    return f;
  }
  // Reserves (mode 1) or takes back / marks for removal (mode 0) one sheet on the newest picture.
  static std::size_t mark(MapWindowThread& w, const TerravaMesh2& sheet, int mode) {
    // The record as the reader has it now, with the mark block a previous marking attached.
    TerravaMesh2 m{};
    for (const TerravaMesh2& now : sheetsUnder(w))
      if (now.zuyou == sheet.zuyou) m = now;
    pictora::LayerRecordBuffer buffer;
    buffer.Allocate(sizeof(TerravaMesh2));
    std::memcpy(buffer.records(), &m, sizeof m);
    buffer.used = sizeof m;
    std::vector<pictora::KDF2TerravaMesh> changed;
    pictora::Rect update{};
    platform::ui::DeviceContext* dc = w.LockSurface(1);
    pictora::MarkMeshes(buffer, *dc, w, mode, &update, &changed, 1);
    w.UnlockSurface(dc);
    return changed.size();
  }
  // The middle of the part of a sheet's frame that the 200 x 150 window shows.
  static QPoint inside(const pictora::Rect& f) {
    const QRect shown =
        QRect(QPoint(f.left + 1, f.top + 1), QPoint(f.right - 1, f.bottom - 1)) & QRect(0, 0, 200, 150);
    return shown.center();
  }
  static QRgb xorOf(QRgb p, pictora::COLORREF c) { return 0xFF000000u | ((p ^ rgbOf(c)) & 0xFFFFFF); }

  testsupport::TempDir card_;
  testsupport::ScopedEnv params_{"ORLIQUE_PARAM_DIR", TILEWRIGHT_DEFAULT_PARAM_DIR};
  std::unique_ptr<TerravaObjectByteStream> stream_;
  KDF2MapManager* converter_ = nullptr;
  std::unique_ptr<KDF2CardTileSource> source_;
  EndOfRun end_;
};

TEST_F(ConverterCardTiles, ASheetTheConverterWroteShowsAsHeldAndTheOtherStatesToggleOverIt) {
  PictoraProxy& e = convertibleEngine();
  // Centred on the test sheet's north-west corner: the sheet and three neighbours share the window.
  MapWindowThread& w = window(e, 200, 150, NormalCoord{0, 32768});
  e.ShowMeshFrames(1, 0);
  w.Redraw(1);
  const QImage plain = picture(w);
  std::vector<TerravaMesh2> sheets = sheetsUnder(w);
  ASSERT_GE(sheets.size(), 2u);
  const auto self =
      std::find_if(sheets.begin(), sheets.end(), [&](const TerravaMesh2& m) { return m.zuyou == sheet_; });
  ASSERT_NE(self, sheets.end());
  const TerravaMesh2 held = *self;
  const TerravaMesh2 other = held.zuyou == sheets[0].zuyou ? sheets[1] : sheets[0];
  const pictora::Rect heldFrame = frameOf(w, held), otherFrame = frameOf(w, other);
  const QRgb heldBackground = plain.pixel(inside(heldFrame)),
             otherBackground = plain.pixel(inside(otherFrame));
  const auto& c = w.xorColours();

  writeTestSheetToCard(e);
  w.Redraw(1);
  EXPECT_EQ(picture(w).pixel(inside(heldFrame)), xorOf(heldBackground, c[0])) << "on the card";
  EXPECT_EQ(picture(w).pixel(inside(otherFrame)), otherBackground) << "a sheet the card does not hold";
  EXPECT_FALSE(w.cardTiles(1).empty());

  // Marked for removal and back, on the picture and in the next pass.
  ASSERT_EQ(mark(w, held, 0), 1u);
  EXPECT_EQ(picture(w).pixel(inside(heldFrame)), xorOf(heldBackground, c[2]));
  w.Redraw(1);
  EXPECT_EQ(picture(w).pixel(inside(heldFrame)), xorOf(heldBackground, c[2])) << "marked for removal";
  ASSERT_EQ(mark(w, held, 1), 1u);
  EXPECT_EQ(picture(w).pixel(inside(heldFrame)), xorOf(heldBackground, c[0]));

  // Reserved and back on a sheet the card does not hold.
  ASSERT_EQ(mark(w, other, 1), 1u);
  w.Redraw(1);
  EXPECT_EQ(picture(w).pixel(inside(otherFrame)), xorOf(otherBackground, c[1])) << "reserved";
  ASSERT_EQ(mark(w, other, 0), 1u);
  EXPECT_EQ(picture(w).pixel(inside(otherFrame)), otherBackground);

  // Without the converter the sheet is plain again.
  pictora::setCardTileSource(nullptr, nullptr);
  w.Redraw(1);
  EXPECT_EQ(picture(w), plain);
}

}  // namespace
