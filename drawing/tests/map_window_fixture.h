#pragma once
// Map windows of synthetic maps drawing into offscreen pictures: a format 2.2 map whose level-0
// sheet at grid cell (1, 1) carries one unit of the test's layers, an engine over it, and
// windows with two lent surfaces, centred on that sheet at its level's scale.

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "../window/map_window_thread.h"
#include "engine_fixture.h"
#include "pictora/map_window_owner.h"
#include "terrava/map_sheets.h"
#include "testing/discbuilder/layer_writers.h"
#include "testing/support/brake_limits.h"
#include "testing/support/fault_sector_device.h"

// Owner callbacks, recorded (they arrive on the drawing thread).
class RecordingOwner : public LMMapWindowOwner {
 public:
  void OnRenderingDone(unsigned long code) override {
    {
      std::lock_guard lock(lock_);
      codes_.push_back(code);
    }
    changed_.notify_all();
  }
  // The owner hears of a picture after the surface went back, so a test that has borrowed the
  // picture waits here for the notice.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(10)),
                             [&] { return codes_.size() >= count; });
  }
  void OnDrawSky(platform::ui::DeviceContext* dc, pictora::Rect rect, double, double) override {
    ++skies;
    dc->fillSolidRect(platform::ui::Rect{rect.left, rect.top, rect.right, rect.bottom}, 0xFF8800);
  }
  std::vector<unsigned long> codes() const {
    std::lock_guard lock(lock_);
    return codes_;
  }
  std::atomic<int> skies{0};

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<unsigned long> codes_;
};

class MapWindowFixture : public EngineFixture {
 protected:
  using COLORREF = pictora::COLORREF;
  static constexpr int kSheetColumn = 1, kSheetRow = 1;

  struct Surface {
    QImage image;
    std::unique_ptr<platform::ui::DeviceContext> dc;
    Surface(int w, int h) : image(w, h, QImage::Format_RGB32) {
      image.fill(Qt::black);
      dc = std::make_unique<platform::ui::DeviceContext>(image);
    }
  };

  void TearDown() override {
    // The engine destroys the windows still attached; the surfaces outlive them.
    EngineFixture::TearDown();
    surfaces_.clear();
    readGuard_.reset();
  }

  discbuilder::MapDiscSpec unitRecipe(const discbuilder::UnitSpec& unit) const {
    discbuilder::MapDiscSpec s = recipe(2);
    s.grid.detailSplit = detailSplit;
    s.dpat2 = dpat2;
    s.grid.emptyCells = emptyCells;
    const std::uint16_t sheet =
        discbuilder::gridSheetIndex(discbuilder::makeSheetGrid(s.grid), s.grid, kSheetColumn, kSheetRow);
    discbuilder::SheetBlockSpec block;
    // The same unit for view sets 10, 11 and 12, so that every ordinary level-0 view draws it.
    for (int g = 0; g < 3; ++g) block.groups.push_back({discbuilder::UnitEntrySpec{0, unit}});
    s.sheetBlocks[sheet] = block;
    return s;
  }

  // With countReads, every sector read of the map from then on is counted in `reads`.
  pictora::PictoraProxy& engineWith(const discbuilder::UnitSpec& unit, bool countReads = false) {
    if (countReads) {
      reads = std::make_shared<testsupport::SectorFaultPlan>();
      readGuard_ = std::make_unique<testsupport::ScopedSectorFaults>(reads);
    }
    const discbuilder::MapDiscSpec s = unitRecipe(unit);
    sheet_ = discbuilder::gridSheetIndex(discbuilder::makeSheetGrid(s.grid), s.grid, kSheetColumn, kSheetRow);
    return create(discbuilder::buildMapDisc(s));
  }

  // The map point of a normalised point of the test sheet.
  MapCoord at(pictora::PictoraProxy& e, std::uint16_t x, std::uint16_t y) const {
    char level = 0;
    MapCoord m;
    terrava_normalizedToMapCoord(e.GetMapHandle(), sheet_, NormalCoord{x, y}, level, m);
    return m;
  }

  // Metres per pixel of a level-0 view (the sample level table gives it to detail view set 1).
  static constexpr double kLevel0Scale = 1.5;

  // A window with two surfaces, centred on the sheet at a level-0 scale; the first picture is
  // drawn before it is returned.
  pictora::MapWindowThread& window(pictora::PictoraProxy& e, int width = 200, int height = 150,
                                   NormalCoord centreOf = NormalCoord{16384, 16384},
                                   basalis::UsersDataDeltaWindow* usersData = nullptr) {
    auto* w =
        static_cast<pictora::MapWindowThread*>(LMMapWindowInterface::Create(&e, &owner, 1, usersData, 1));
    attachSurfaces(*w, width, height);
    const MapCoord centre = at(e, centreOf.x, centreOf.y);
    const std::size_t heard = owner.codes().size();
    w->SetCenter(&centre, 1, 0);
    w->SetScale(kLevel0Scale, 1, 1);
    waitIdle(*w);
    owner.waitFor(heard + 1);
    return *w;
  }

  // Lends the window two new surfaces of that size, kept as long as the fixture.
  void attachSurfaces(pictora::MapWindowThread& w, int width, int height) {
    surfaces_.push_back(std::make_unique<Surface>(width, height));
    auto* a = surfaces_.back().get();
    surfaces_.push_back(std::make_unique<Surface>(width, height));
    auto* b = surfaces_.back().get();
    w.AttachSurfaces(a->dc.get(), b->dc.get(), 1);
  }

  static void waitIdle(pictora::MapWindowThread& w) {
    platform::ui::DeviceContext* s = w.LockSurface(1);
    w.UnlockSurface(s);
  }

  // A copy of the newest picture, after every posted draw.
  static QImage picture(pictora::MapWindowThread& w) {
    platform::ui::DeviceContext* s = w.LockSurface(1);
    QImage copy = s->surface()->copy();
    w.UnlockSurface(s);
    return copy;
  }

  // The window point of a normalised point of the sheet in the drawn picture.
  pictora::Point pointOf(pictora::PictoraProxy& e, pictora::MapWindowThread& w, std::uint16_t x,
                         std::uint16_t y) {
    pictora::Point p;
    w.MapCoord2Point2D(at(e, x, y), &p);
    return p;
  }

  static std::uint32_t rgbOf(COLORREF c) {
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }

  // The bounding box of the pixels of one colour (empty when there are none).
  static QRect boxOf(const QImage& image, COLORREF colour) {
    const QRgb want = rgbOf(colour & 0xFFFFFF);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == want) box |= QRect(x, y, 1, 1);
    return box;
  }
  static int countOf(const QImage& image, COLORREF colour) {
    const QRgb want = rgbOf(colour & 0xFFFFFF);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == want;
    return n;
  }

  // The colour entry of a layer's style at the window's current level (normal display).
  static const pictora::ColourEntry& coloursOfLayer(pictora::PictoraProxy& e, pictora::MapWindowThread& w,
                                                    std::uint8_t layer) {
    const pictora::DrawStyle* s = w.currentLevel()->layerStyles.at(layer);
    return e.GetColourEntry(s->colour[0]);
  }

  RecordingOwner owner;
  int detailSplit = 0;
  // Level-0 grid cells without data: the map's coverage ends at their edges.
  std::set<std::pair<int, int>> emptyCells;
  // Left empty, the sample display tables are written.
  std::optional<discbuilder::Dpat2Spec> dpat2;
  std::uint16_t sheet_ = 0;
  std::shared_ptr<testsupport::SectorFaultPlan> reads;

 private:
  std::vector<std::unique_ptr<Surface>> surfaces_;
  std::unique_ptr<testsupport::ScopedSectorFaults> readGuard_;
};
