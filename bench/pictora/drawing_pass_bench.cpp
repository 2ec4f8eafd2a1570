// One full drawing pass of an 800 x 600 map window over a dense synthetic map (3000 lines, 600
// areas, 800 texts and 800 services in view), against the plain reads of the same layers over the same
// rectangle in the same run.
#include <benchmark/benchmark.h>

#include <QImage>
#include <filesystem>
#include <random>

#include "pictora/map_window.h"
#include "pictora/map_window_owner.h"
#include "pictora/pictora_interface.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi_context.h"
#include "terrava/layer_reads.h"
#include "terrava/map_sheets.h"
#include "terrava/map_window.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/layer_writers.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/temp_dir.h"

namespace {

using namespace discbuilder;

constexpr int kColumn = 1, kRow = 1;
constexpr double kScale = 1.5;  // a level-0 view of the sample level table

// One of four units whose records together make the dense map (a unit's offsets are 16-bit).
UnitSpec denseUnit(int seed) {
  // The seed alone decides the random draws, so a build draws the same map in each run and its
  // figures can be compared between runs.
  std::mt19937 random(static_cast<unsigned>(seed));
  // Around the sheet's centre: an 800 x 600 window at kScale spans about 1700 x 1300 units.
  std::uniform_int_distribution<int> x(16384 - 900, 16384 + 900), y(16384 - 700, 16384 + 700);
  // A step of -40 to 40 fits the signed byte it is cast to, and a colour of 1 to 15 fits four bits
  // and is never 0.
  std::uniform_int_distribution<int> step(-40, 40), colour(1, 15);
  std::vector<BackgroundSpec> backgrounds;
  for (int i = 0; i < 750; ++i) {
    BackgroundSpec b;
    b.a = static_cast<std::uint8_t>(i % 4);
    b.b = static_cast<std::uint8_t>(colour(random));
    b.x0 = static_cast<std::uint16_t>(x(random));
    b.y0 = static_cast<std::uint16_t>(y(random));
    for (int k = 0; k < 12; ++k)
      b.steps.push_back({static_cast<std::int8_t>(step(random)), static_cast<std::int8_t>(step(random))});
    backgrounds.push_back(b);
  }
  // Areas: 150 in each of four units make 600. Unlike the lines above, they have 0x80 and 0x10 set
  // in `a`, with a colour in the low four bits: colour 5 gives 0x95.
  for (int i = 0; i < 150; ++i) {
    BackgroundSpec b;
    b.a = static_cast<std::uint8_t>(0x10 | 0x80 | colour(random));
    // Two separate draws, one for each half of the byte: 3 and 10 give 0x3A.
    b.b = static_cast<std::uint8_t>(colour(random) << 4 | colour(random));
    b.c = static_cast<std::uint8_t>((i % 3) << 4);
    b.x0 = static_cast<std::uint16_t>(x(random));
    b.y0 = static_cast<std::uint16_t>(y(random));
    // The four steps add up to zero, so the outline comes back to its start: a square with sides
    // of 30 units.
    b.steps = {{30, 0}, {0, -30}, {-30, 0}, {0, 30}};
    backgrounds.push_back(b);
  }
  std::vector<SymbolSpec> texts;
  for (int i = 0; i < 200; ++i) {
    SymbolSpec s;
    s.sort = static_cast<std::uint8_t>(0x80 | (i % 2 ? 0x10 : 0) | colour(random));
    s.x = static_cast<std::uint16_t>(x(random));
    s.y = static_cast<std::uint16_t>(y(random));
    // Every third text, from i = 0, takes the four bytes above 0x7F instead of ASCII, so both
    // kinds of text are in the map.
    s.text = i % 3 ? "STATION" : "\x93\x8c\x8b\x9e";
    texts.push_back(s);
  }
  std::vector<ServiceSpec> services;
  for (int i = 0; i < 200; ++i) {
    ServiceSpec s;
    s.sort = static_cast<std::uint8_t>(i % 2);
    s.x = static_cast<std::uint16_t>(x(random));
    s.y = static_cast<std::uint16_t>(y(random));
    s.a = 'P';
    s.b = 'Q';
    s.c = static_cast<std::uint8_t>(colour(random));
    s.name = "POI";
    services.push_back(s);
  }
  UnitSpec u;
  // The layer numbers matter to the benchmarks: the services are in layer 7, which each of them
  // turns on by that number.
  u.layers.push_back(LayerSpec{2, kBackgroundLayer, std::move(backgrounds)});
  u.layers.push_back(LayerSpec{1, kSymbolLayer, std::move(texts)});
  u.layers.push_back(LayerSpec{7, kServiceLayer, std::move(services)});
  return u;
}

// Builds the map file in its own temporary folder and opens it. The destructor's body closes the
// handle before the members go, so the map is closed before `dir` is destroyed. Whatever is made
// on the handle has to be given up earlier.
struct DenseMap {
  testsupport::TempDir dir;
  std::int16_t handle = -1;
  MapCoord centre{};

  DenseMap() {
    MapDiscSpec s;
    s.label.minorVersion = 2;
    const std::uint16_t sheet = gridSheetIndex(makeSheetGrid(s.grid), s.grid, kColumn, kRow);
    SheetBlockSpec block;
    std::vector<UnitEntrySpec> units;
    // Four different units, from seeds 7 to 10; each of the three groups below gets a copy of all
    // four.
    for (int k = 0; k < 4; ++k) units.push_back(UnitEntrySpec{0, denseUnit(k + 7)});
    for (int g = 0; g < 3; ++g) block.groups.push_back(units);
    s.sheetBlocks[sheet] = block;
    const auto path = dir / "dense.map";
    buildMapDisc(s).disc.writeMapFile(path);
    handle = terrava_open(path.c_str(), TerravaOpenMode::read);
    char level = 0;
    // The same point (16384, 16384) that denseUnit scatters its records around, so a view centred
    // here has the dense part in it.
    terrava_normalizedToMapCoord(handle, sheet, NormalCoord{16384, 16384}, level, centre);
  }
  ~DenseMap() { terrava_close(handle); }
};

// The callbacks are empty, so the owner adds no drawing of its own to the timed pass.
class Owner : public LMMapWindowOwner {
 public:
  void OnRenderingDone(unsigned long) override {}
  void OnDrawSky(platform::ui::DeviceContext*, pictora::Rect, double, double) override {}
};

void BM_DrawingPass800x600(benchmark::State& state) {
  platform::ui::ensureApplication();
  DenseMap map;
  PictoraInterface* engine = PictoraInterface::Create(map.handle);
  engine->SetLayerVisible(7, 1, 0);
  Owner owner;
  LMMapWindowInterface* w = LMMapWindowInterface::Create(engine, &owner, 0, nullptr, 0);
  QImage a(800, 600, QImage::Format_RGB32), b(800, 600, QImage::Format_RGB32);
  platform::ui::DeviceContext dcA(a), dcB(b);
  w->AttachSurfaces(&dcA, &dcB, 1);
  w->SetCenter(&map.centre, 1, 0);
  w->SetScale(kScale, 1, 1);
  // The same lock and unlock as at the end of each timed pass, made once before the loop so that
  // its cost here is not counted.
  w->UnlockSurface(w->LockSurface(1));
  for (auto _ : state) {
    w->Redraw(1);
    w->UnlockSurface(w->LockSurface(1));
  }
  // The window goes before the engine it was made on. The contexts, images, owner and map are
  // locals declared earlier, so they outlive both.
  w->Destroy(0);
  engine->Destroy();
}
BENCHMARK(BM_DrawingPass800x600)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reads alone: background, symbol and service layers of the same rectangle, through a plain
// map window, chunk by chunk into a buffer of the drawing pass's size.
void BM_ReadOfTheSameLayers(benchmark::State& state) {
  DenseMap map;
  PictoraInterface* engine = PictoraInterface::Create(map.handle);
  // Map units per metre at the equator: 2^32 units round a circle of radius 6377397.155 m, about
  // 107.19. At kScale 1.5 a pixel is 160.78 units high, cut to 160, so 600 rows make 96000 units.
  const double k = 4294967296.0 / (2 * 3.1415926535898 * 6377397.155);
  const std::int32_t yu = static_cast<std::int32_t>(k * kScale);
  // A parallel shortens with the cosine of its latitude, so a metre spans more units in x: at 60
  // degrees a pixel would be 321 units wide. The factor after centre.y turns map units into
  // radians.
  const std::int32_t xu =
      static_cast<std::int32_t>(k * kScale / std::cos(map.centre.y * 2 * 3.1415926535898 / 4294967296.0));
  MapRectangle rect{map.centre.x, map.centre.y, 800 * xu, 600 * yu};
  const std::int16_t window = terrava_defineWindow(map.handle, rect);
  terrava_selectLevel(window, 0, 1);
  std::vector<std::uint8_t> selection(8, 0);
  selection[7] = 1;
  terrava_selectLayer(window, static_cast<std::uint8_t>(selection.size()), selection.data());
  std::vector<std::uint8_t> buffer(0x80000);
  for (auto _ : state) {
    long total = 0;
    // New states in each iteration, one for each layer: the first call of a loop starts its layer
    // and readWithState carries on from there. A result of zero or less ends the loop, and each
    // chunk overwrites the last.
    TerravaReadState s1, s2, s3;
    for (long n = terrava_readBackgroundLayer(window, buffer.size(),
                                              reinterpret_cast<TerravaBackground*>(buffer.data()), &s1);
         n > 0; n = terrava_readWithState(&s1, buffer.size(), buffer.data()))
      total += n;
    for (long n = terrava_readSymbolLayer(window, buffer.size(),
                                          reinterpret_cast<TerravaSymbol*>(buffer.data()), &s2);
         n > 0; n = terrava_readWithState(&s2, buffer.size(), buffer.data()))
      total += n;
    for (long n = terrava_readServiceLayer(window, buffer.size(),
                                           reinterpret_cast<TerravaService*>(buffer.data()), &s3);
         n > 0; n = terrava_readWithState(&s3, buffer.size(), buffer.data()))
      total += n;
    benchmark::DoNotOptimize(total);
  }
  // The window is given up while the map is still open; map's destructor closes the handle only on
  // return.
  terrava_undefineWindow(window);
  engine->Destroy();
}
BENCHMARK(BM_ReadOfTheSameLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
