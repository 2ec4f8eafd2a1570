// Creation of the buffer, the whole-buffer copies and the transfers to and from drawing contexts.
#include "basalis/dibits.h"

#include <cstring>
#include <limits>
#include <new>

#include "dibits_area.h"

using platform::ui::Bitmap;
using platform::ui::DeviceContext;

Dibits::Dibits() = default;

Dibits::~Dibits() = default;

// Returns 1 on success and 0 on failure. The old buffer goes first, so a failed call leaves the
// object empty and not with its former picture.
int Dibits::Create(int newWidth, int newHeight) {
  Destroy();
  // A section needs a positive size whose bytes fit the header's 32-bit image size.
  if (newWidth <= 0 || newHeight <= 0) return 0;
  // Multiplied in 64 bits because the product can pass 32: 40000 x 40000 x 4 is 6400000000, which
  // is refused below instead of wrapping to a small size.
  const unsigned long long bytes =
      static_cast<unsigned long long>(newWidth) * static_cast<unsigned long long>(newHeight) * 4;
  if (bytes > std::numeric_limits<std::uint32_t>::max()) return 0;
  // The trailing parentheses zero the pixels, and nothrow turns a lack of memory into the 0
  // result.
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[bytes]());
  if (!memory) return 0;

  info = DibitsInfo{};
  info.header.width = newWidth;
  info.header.height = newHeight;
  info.header.sizeImage = static_cast<std::uint32_t>(bytes);
  section = std::move(memory);
  // section owns the memory and bits merely points into it, so the two must change together.
  bits = section.get();
  width = newWidth;
  height = newHeight;
  return 1;
}

// Works on an empty object too. The zero sizes matter: Copy, Paste and PasteDC compare sizes to
// decide whether to call Create.
int Dibits::Destroy() {
  section.reset();
  bits = nullptr;
  width = 0;
  height = 0;
  info.header.width = 0;
  info.header.height = 0;
  info.header.sizeImage = 0;
  return 1;
}

void Dibits::Render(DeviceContext* dc, int renderWidth, int lines) {
  if (dc == nullptr || bits == nullptr) return;
  dc->setDIBitsToDevice(0, 0, renderWidth, lines, 0, 0, 0, lines, bits, info.header);
}

// Fills this buffer from the bitmap. The buffer must already exist, and its own height decides how
// many rows are asked for.
void Dibits::SetBitmap(DeviceContext* dc, Bitmap* bitmap) {
  if (dc == nullptr || bitmap == nullptr || bits == nullptr) return;
  dc->getDIBits(*bitmap, 0, height, bits, info.header);
}

// Draws the buffer onto the context; PasteDC goes the other way.
void Dibits::CopyDC(DeviceContext* dc, int x, int y) {
  if (dc == nullptr || bits == nullptr) return;
  dc->setDIBitsToDevice(x, y, width, height, 0, 0, 0, height, bits, info.header);
}

void Dibits::PasteDC(DeviceContext* dc, int x, int y, int areaWidth, int areaHeight) {
  if (dc == nullptr) return;
  if ((areaWidth != width || areaHeight != height) && Create(areaWidth, areaHeight) == 0) return;
  // Reached without a buffer when an empty object is asked for a 0 x 0 area: the sizes match, so
  // Create was skipped.
  if (bits == nullptr) return;

  DeviceContext memory;
  Bitmap grab;
  if (!memory.createCompatibleDC(dc) || !dc->createCompatibleBitmap(grab, areaWidth, areaHeight)) return;
  Bitmap* previous = memory.selectObject(&grab);
  memory.fillSolidRect(0, 0, areaWidth, areaHeight, 0x000000);
  memory.bitBlt(0, 0, areaWidth, areaHeight, dc, x, y, platform::ui::SRCCOPY);
  // The bitmap has to be out of the context before getDIBits reads it, and before it is destroyed.
  memory.selectObject(previous);
  memory.getDIBits(grab, 0, areaHeight, bits, info.header);
}

void Dibits::Copy(Dibits* target) {
  if (target == nullptr || target == this) return;
  // An empty source makes Create fail on 0 x 0, but only after it has emptied the target, so the
  // target ends up empty as well.
  if ((target->width != width || target->height != height) && target->Create(width, height) == 0) return;
  if (bits != nullptr) std::memcpy(target->bits, bits, static_cast<std::size_t>(width) * height * 4);
}

void Dibits::Paste(Dibits* source) {
  if (source == nullptr || source == this) return;
  if ((source->width != width || source->height != height) && Create(source->width, source->height) == 0)
    return;
  if (bits != nullptr) std::memcpy(bits, source->bits, static_cast<std::size_t>(width) * height * 4);
}

void Dibits::CopyRect(Dibits* target, int x, int y) {
  if (target == nullptr || bits == nullptr) return;
  // The target's present size says how much to take. With a buffer 100 wide, a target 40 wide and
  // x = 80, 20 columns remain and the target is re-created 20 wide. If nothing remains, the target
  // is left alone.
  const auto area = basalis::dib::clip(width, height, x, y, target->width, target->height);
  if (!area) return;
  if (target == this) {
    // Re-creating the buffer would free what is being read: go through a copy.
    Dibits copy;
    Copy(&copy);
    copy.CopyRect(this, x, y);
    return;
  }
  if ((target->width != area->w || target->height != area->h) && target->Create(area->w, area->h) == 0)
    return;
  for (int j = 0; j < area->h; ++j) {
    std::memcpy(basalis::dib::pixel(target->bits, target->width, 0, j),
                basalis::dib::pixel(bits, width, area->x, area->y + j),
                static_cast<std::size_t>(area->w) * 4);
  }
}

// Unlike CopyRect, never resizes anything: what falls outside this buffer is dropped. At x = -10
// the copy starts from source column 10 and lands in column 0.
void Dibits::PasteRect(Dibits* source, int x, int y) {
  if (source == nullptr || bits == nullptr || source->bits == nullptr) return;
  const auto area = basalis::dib::clip(width, height, x, y, source->width, source->height);
  if (!area) return;
  if (source == this) {
    // The rows read would be overwritten on the way: read from a copy.
    Dibits copy;
    // If the copy cannot be allocated its bits stay null, and the inner call returns without
    // changing anything.
    Copy(&copy);
    PasteRect(&copy, x, y);
    return;
  }
  for (int j = 0; j < area->h; ++j) {
    std::memcpy(basalis::dib::pixel(bits, width, area->x, area->y + j),
                basalis::dib::pixel(source->bits, source->width, area->otherX, area->otherY + j),
                static_cast<std::size_t>(area->w) * 4);
  }
}
