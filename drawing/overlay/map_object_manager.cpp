// The process's one manager of overlay objects.
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <new>

#include "basalis/users_data_window.h"
#include "pictora/exceptions.h"
#include "pictora/map_objects.h"
#include "platform/ui/gdi_bitmap.h"
#include "platform/ui/gdi_context.h"
#include "platform/ui/image_list.h"

namespace pictora {

namespace {

// The 40-byte header and two palette entries of 4 bytes each make 48, the offset of the first
// pixel row.
constexpr std::uint32_t kMonochromeHeaderBytes = 40 + 2 * 4;

// The clamp must come before the cast, since converting a double outside the integer's range is
// undefined. 2.9 gives 2, -2.9 gives -2, and 3e9 gives 2147483647; infinities and NaN give 0.
std::int32_t truncToInt(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Row length in bytes of a one-bit picture: whole 32-bit words.
std::int32_t monochromeStride(std::int32_t width) { return ((width + 31) / 8) & ~3; }

// Keeps a priority-ordered list of objects it does not own and passes drawing, searching and
// selecting on to them. It also owns two work buffers that exist only between Initialize and
// Terminate; the list does not depend on them and survives both calls.
class MapObjectManager final : public MapObjectManagerInterface {
 public:
  MapObjectManager() = default;
  MapObjectManager(const MapObjectManager&) = delete;
  MapObjectManager& operator=(const MapObjectManager&) = delete;
  // At unload a manager that is still initialised ends as Terminate ends it.
  ~MapObjectManager() {
    if (initialised_) Terminate();
  }

  // A second call replaces both buffers, so pointers handed out earlier become invalid. The users
  // data window is only borrowed and must live until Terminate.
  int Initialize(basalis::UsersDataDeltaWindow* usersData) override {
    usersData_ = usersData;
    points_ = std::make_unique<Point[]>(kPointCapacity);
    pointFill_ = points_.get();
    indexes_ = std::make_unique<std::int32_t[]>(kIndexCapacity);  // zeroed
    indexFill_ = indexes_.get();
    initialised_ = 1;
    return 0;
  }

  void Terminate() override {
    points_.reset();
    pointFill_ = nullptr;
    indexes_.reset();
    indexFill_ = nullptr;
    // The window is undefined before the pointer to it is dropped. A repeated Terminate finds null
    // and skips this.
    if (usersData_) usersData_->undefine();
    usersData_ = nullptr;
    initialised_ = 0;
  }

  // The object goes before the first one of higher priority, so equals keep their order of
  // arrival: adding a 3 to 1, 3, 3, 5 puts it just before the 5. The priority is read only here; a
  // later change does not move the object.
  int AddObject(MapObject* object) override {
    if (!object) return 0;
    const int priority = object->GetPriority();
    const auto after = std::find_if(objects_.begin(), objects_.end(),
                                    [&](MapObject* o) { return o->GetPriority() > priority; });
    objects_.insert(after, object);
    return object->SetManager(this);
  }

  // Takes out every entry of the object, should it have been added twice. The list holds bare
  // pointers, so an object must be removed before it is destroyed.
  int RemoveObject(MapObject* object) override {
    if (!object) return 0;
    objects_.remove(object);
    return object->SetManager(nullptr);
  }

  void DrawObjects(CDC* dc, MapWindowInterface* window, MapWindowInterface* target,
                   basalis::UsersDataDeltaWindow* usersData) override {
    // Higher priorities draw later and so lie on top. A MapObjectException costs only the object
    // that threw it; other exceptions end the loop. An object must not remove itself while
    // drawing, as that would invalidate the iteration.
    for (MapObject* o : objects_) {
      try {
        o->Draw(dc, window, target, usersData);
      } catch (const MapObjectException&) {
      }
    }
  }

  // Turns a square of 64 pixels around the point into a map area, narrows the users data window to
  // it, then asks the objects in list order, lowest priority first, until one reports a hit.
  BOOL Search(const Point& p, MapWindowInterface* window, SearchResult& result) override {
    if (!window) return 0;
    // The objects measure with a context of their own; no picture is drawn on here.
    QImage scratch(1, 1, QImage::Format_RGB32);
    CDC dc(scratch);
    Rect box{p.x - 64, p.y - 64, p.x + 64, p.y + 64};
    MapRectangle area;
    ViewPoint* view = window->GetViewPoint();
    if (!view || view->Is2DNorthUp()) {
      window->Rect2MapRect2D(&box, &area);
    } else {
      // Above the horizon there is no map to convert. For p.y 300 the box spans 236 to 364: a
      // horizon at 250 cuts the top to 250, and one at 364 or lower on the screen leaves nothing
      // to search.
      const std::int32_t horizon = view->GetHorizontalLine();
      if (horizon >= box.bottom) return 0;
      if (horizon > box.top) box.top = horizon;
      MapCoord corners[4];
      window->Rect2MapCoords(&box, corners);
      // A turned or tilted view maps the box to a general quadrilateral, so the area is the
      // upright rectangle around its four corners.
      std::int32_t x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
      for (const MapCoord& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
      }
      // The sum is made in double because two 32-bit coordinates can overflow: 2000000000 and
      // 2100000000 still average to 2050000000.
      area.centerX = truncToInt((static_cast<double>(x0) + x1) / 2);
      area.centerY = truncToInt((static_cast<double>(y0) + y1) / 2);
      area.width = truncToInt(static_cast<double>(x1) - x0);
      area.height = truncToInt(static_cast<double>(y1) - y0);
    }
    if (usersData_) usersData_->redefine(area);
    BOOL found = 0;
    for (MapObject* o : objects_) {
      try {
        found = o->Search(p.x, p.y, &dc, window, usersData_, result);
      } catch (const MapObjectException&) {
        // found is still 0 here, because a hit would already have left the loop.
        continue;
      }
      if (found) break;
    }
    return found;
  }

  void SelectObject(SearchResult* result) override {
    for (MapObject* o : objects_) {
      try {
        if (o->Select(result)) return;
      } catch (const MapObjectException&) {
      }
    }
  }

  int DrawHighlight(CDC* dc, MapWindowInterface* window, int n) override {
    int any = 0;
    for (MapObject* o : objects_) {
      try {
        // The call stands on the right of |=, so every object is asked even after one has
        // answered.
        any |= o->Highlight(dc, window, n);
      } catch (const MapObjectException&) {
      }
    }
    return any;
  }

  std::uint32_t GetPointCapacity() override { return kPointCapacity; }
  Point* GetPointBuffer() override { return initialisedOrThrow(points_.get()); }
  void PointBufferNoOp(int) override {}
  Point** GetPointFillPointer() override {
    initialisedOrThrow(points_.get());
    // Callers get the address of the member itself, so a position they advance stays advanced for
    // the next caller until Initialize or Terminate resets it.
    return &pointFill_;
  }
  std::uint32_t GetIndexCapacity() override { return kIndexCapacity; }
  std::int32_t* GetIndexBuffer() override { return initialisedOrThrow(indexes_.get()); }
  void IndexBufferNoOp(int) override {}
  std::int32_t** GetIndexFillPointer() override {
    initialisedOrThrow(indexes_.get());
    return &indexFill_;
  }

  // Builds a one-bit bitmap of all images side by side inside the point buffer. It overwrites any
  // points there, and the result is valid only until the buffer is next written or released.
  // Without Initialize it throws, even for a null list; an empty or oversized list gives null and
  // leaves out untouched.
  const std::uint8_t* GetIconBits(CDC*, const platform::ui::ImageList* images, Size* out) override {
    auto* scratch = reinterpret_cast<std::uint8_t*>(GetPointBuffer());
    if (!images || images->count() == 0) return nullptr;
    const QSize cell = images->imageSize();
    const std::int64_t width = static_cast<std::int64_t>(cell.width()) * images->count();
    const std::int32_t height = cell.height();
    // Half the integer range leaves room for the + 31 in monochromeStride.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<std::int32_t>::max() / 2) return nullptr;
    const std::int32_t stride = monochromeStride(static_cast<std::int32_t>(width));
    const std::uint64_t bytes = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
    if (bytes > kPointCapacity * sizeof(Point) - kMonochromeHeaderBytes) return nullptr;

    platform::ui::BitmapInfoHeader header;
    header.width = static_cast<std::int32_t>(width);
    header.height = height;
    header.bitCount = 1;
    header.sizeImage = static_cast<std::uint32_t>(bytes);
    header.clrUsed = 2;
    std::memcpy(scratch, &header, 40);
    const std::uint32_t colours[2] = {0x000000, 0xFFFFFF};
    std::memcpy(scratch + 40, colours, sizeof colours);
    std::uint8_t* bits = scratch + kMonochromeHeaderBytes;
    // Set bits are transparent; rows run from the bottom of the picture up.
    std::memset(bits, 0xFF, static_cast<std::size_t>(bytes));
    for (int i = 0; i < images->count(); ++i) {
      // The image's own alpha is its mask.
      const QImage image = images->image(i);
      for (int y = 0; y < height && y < image.height(); ++y) {
        // The top line of the image goes to the last row: with height 16, y 0 lands in row 15.
        std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(height - 1 - y) * stride;
        for (int x = 0; x < cell.width() && x < image.width(); ++x) {
          // Only alpha 0 counts as transparent; a faint pixel is opaque in the mask.
          if (qAlpha(image.pixel(x, y)) == 0) continue;
          const int column = i * cell.width() + x;
          // The leftmost pixel is the highest bit: column 10 clears 0x20 in byte 1.
          row[column / 8] = static_cast<std::uint8_t>(row[column / 8] & ~(0x80 >> (column % 8)));
        }
      }
    }
    if (out) *out = Size{static_cast<std::int32_t>(width), height};
    return bits;
  }

  BOOL HitIconMask(const Size* bitmap, const std::uint8_t* bits, const Point* imageOrigin,
                   const Rect* iconRect, const Point* p) override {
    if (!bitmap || !bits || !imageOrigin || !iconRect || !p) return 0;
    if (p->x < iconRect->left || p->x >= iconRect->right || p->y < iconRect->top || p->y >= iconRect->bottom)
      return 0;
    const std::int64_t x = static_cast<std::int64_t>(imageOrigin->x) + (p->x - iconRect->left);
    // Screen lines run down and mask rows up, so the line is counted from the bottom. With cy 16,
    // origin y 0 and a point 2 lines below the icon's top, the row is 16 - 0 - 2 - 1 = 13.
    const std::int64_t row = static_cast<std::int64_t>(bitmap->cy) - imageOrigin->y -
                             (static_cast<std::int64_t>(p->y) - iconRect->top) - 1;
    // A point the icon rectangle holds but the mask picture does not is no hit.
    if (x < 0 || x >= bitmap->cx || row < 0 || row >= bitmap->cy) return 0;
    const std::int64_t stride = monochromeStride(bitmap->cx);
    const std::uint8_t byte = bits[row * stride + x / 8];
    return (byte & (0x80 >> (x % 8))) == 0 ? 1 : 0;
  }

 private:
  template <class T>
  T* initialisedOrThrow(T* buffer) const {
    if (!initialised_ || !buffer) throw MapObjectException(MapObjectException::NotInitialized);
    return buffer;
  }

  // Ascending by priority; AddObject keeps the order, and the loops above rely on it.
  std::list<MapObject*> objects_;
  int initialised_ = 0;
  basalis::UsersDataDeltaWindow* usersData_ = nullptr;
  std::unique_ptr<Point[]> points_;
  Point* pointFill_ = nullptr;
  std::unique_ptr<std::int32_t[]> indexes_;
  std::int32_t* indexFill_ = nullptr;
};

// Built when the library is loaded; it opens nothing until Initialize.
MapObjectManager soleManager;

}  // namespace

}  // namespace pictora

// The manager is a static object of this library, so call this only after static initialisation
// has finished.
MapObjectManagerInterface& MapObjectManagerInterface::GetSoleInstance() { return pictora::soleManager; }
