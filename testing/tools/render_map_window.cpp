// Renders what a map window of a map draws into a PNG picture, so that anyone can look at it:
//   render_map_window <map file> <out.png> [width height [scale [longitude latitude]]]
// The window shows what the program shows when it opens a map for the first time: Tokyo Station
// at 38.64 metres per pixel (or the given point, in degrees, at the given scale), with sheet
// frames and the layer categories of a map's first opening. It tells on standard output how many
// colours the picture holds, so that a blank picture shows at once. The sample map that the build
// puts in the program's pack folder, and the one make_sample_disc writes, are maps to try it on.
#include <QImage>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "pictora/exceptions.h"
#include "pictora/map_window.h"
#include "pictora/map_window_owner.h"
#include "pictora/pictora_interface.h"
#include "pictora/units.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi_context.h"
#include "terrava/terrava.h"
#include "terrava/terrava_exception.h"

namespace {

// The program's first view of a map it has never opened.
constexpr MapCoord kTokyoStation{0x63646B96, 0x195EF76F};
constexpr double kFirstScale = 38.64;

std::size_t colourCount(const QImage& picture) {
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
  return colours.size();
}

class Owner : public LMMapWindowOwner {
 public:
  void OnRenderingDone(unsigned long code) override { last = code; }
  void OnDrawSky(platform::ui::DeviceContext* dc, pictora::Rect r, double, double) override {
    dc->fillSolidRect(platform::ui::Rect{r.left, r.top, r.right, r.bottom}, 0xE0C080);
  }
  unsigned long last = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr
        << "usage: render_map_window <map file> <out.png> [width height [scale [longitude latitude]]]\n";
    return 2;
  }
  platform::ui::ensureApplication();
  const int width = argc > 4 ? std::atoi(argv[3]) : 800;
  const int height = argc > 4 ? std::atoi(argv[4]) : 600;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    std::cerr << "render_map_window: the size must be 1..8192 pixels\n";
    return 2;
  }
  try {
    const std::int16_t map = terrava_open(argv[1], TerravaOpenMode::read);
    PictoraInterface* engine = PictoraInterface::Create(map);
    engine->ShowMeshFrames(1, 0);
    engine->SetLayersVisible(engine->GetLayerTable(), 1, 0, 0);
    Owner owner;
    LMMapWindowInterface* window = LMMapWindowInterface::Create(engine, &owner, 1, nullptr, 0);
    QImage a(width, height, QImage::Format_RGB32), b(width, height, QImage::Format_RGB32);
    a.fill(Qt::black);
    b.fill(Qt::black);
    platform::ui::DeviceContext dcA(a), dcB(b);
    window->AttachSurfaces(&dcA, &dcB, 1);
    MapCoord centre = kTokyoStation;
    if (argc > 7) {
      centre = {static_cast<std::int32_t>(std::atof(argv[6]) * pictora::kUnitsPerDegree),
                static_cast<std::int32_t>(std::atof(argv[7]) * pictora::kUnitsPerDegree)};
    }
    window->SetCenter(&centre, 1, 0);
    window->SetScale(argc > 5 ? std::atof(argv[5]) : kFirstScale, 1, 1);
    platform::ui::DeviceContext* newest = window->LockSurface(1);
    const bool saved = newest->surface()->save(QString::fromLocal8Bit(argv[2]), "PNG");
    const std::size_t colours = colourCount(*newest->surface());
    window->UnlockSurface(newest);
    window->Destroy(0);
    engine->Destroy();
    terrava_close(map);
    if (!saved) {
      std::cerr << "render_map_window: cannot write " << argv[2] << '\n';
      return 1;
    }
    std::cout << argv[2] << ": " << width << " x " << height << ", " << colours << " colours\n";
    if (owner.last != 0)
      std::cerr << "render_map_window: drawn with code 0x" << std::hex << owner.last << '\n';
    return 0;
  } catch (const TerravaException& e) {
    std::cerr << "render_map_window: " << e.what() << '\n';
  } catch (const PictoraException& e) {
    std::cerr << "render_map_window: drawing error 0x" << std::hex << e.code << '\n';
  } catch (const std::exception& e) {
    std::cerr << "render_map_window: " << e.what() << '\n';
  }
  return 1;
}
