// The hit test at a window point, and centring the view on one object of the map.
#include <algorithm>
#include <cmath>

#include "../engine/pictora_proxy.h"
#include "../render/hit_tests.h"
#include "map_window_thread.h"
#include "pictora/exceptions.h"
#include "pictora/units.h"
#include "terrava/delta_window.h"
#include "terrava/layer_reads.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"

namespace pictora {

namespace {

// The reader's error code that ShowObject and ReadSingleObject turn into OutsideCoverage; other
// codes pass through to the caller.
constexpr std::uint32_t kSheetNotFound = 1073;
constexpr unsigned long kObjectOutsideCoverage = 0x80000200UL;

std::int32_t truncToInt(double v) {
  // Converting a NaN or an out-of-range double to an integer is undefined in C++, so non-finite
  // values become 0 and large ones stop at the 32-bit limits.
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The layer-read formats of a single object: main and option symbols, services, main and option
// backgrounds.
enum ObjectFormat : std::int32_t {
  kSymbols = 0,
  kBackgrounds = 1,
  kServices = 3,
  kOptionSymbols = 6,
  kOptionBackgrounds = 7
};

// The position of a read object: a point object's point, a line's integer average point.
bool positionOf(const std::uint8_t* r, std::int32_t bytes, std::int32_t format, MapCoord& out) {
  // Copies the bytes instead of casting the pointer, so a field need not be aligned.
  const auto load32 = [&](int at) {
    std::int32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
  };
  switch (format) {
    case kSymbols:
    case kOptionSymbols:
      // A character symbol has its anchor; a plain symbol has no position.
      if (bytes < 12 || (r[0] & 0x80) || !(r[0] & 0x40)) return false;
      out = MapCoord{load32(4), load32(8)};
      return true;
    case kServices:
      if (bytes < 12 || (r[0] & 0x80)) return false;
      out = MapCoord{load32(4), load32(8)};
      return true;
    case kBackgrounds:
    case kOptionBackgrounds: {
      if (bytes < 8) return false;
      std::uint16_t n;
      std::memcpy(&n, r + 4, 2);
      // Refuses an empty line, which would divide by zero below, and a record cut short: three
      // points need 8 + 24 = 32 bytes.
      if (n == 0 || bytes < 8 + 8 * n) return false;
      // Sums in 64 bits, since two large coordinates can already overflow 32. Points with x = 10,
      // 20 and 31 sum to 61 and average to 20, the fraction being cut off.
      std::int64_t sx = 0, sy = 0;
      for (int i = 0; i < n; ++i) {
        sx += load32(8 + 8 * i);
        sy += load32(12 + 8 * i);
      }
      out = MapCoord{static_cast<std::int32_t>(sx / n), static_cast<std::int32_t>(sy / n)};
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

MapWindowInterface::BOOL MapWindowThread::Search(std::int32_t x, std::int32_t y, SearchResult* out) {
  std::lock_guard lock(lock_);
  // Without an open reader window there is nothing to test, so the answer is no hit.
  if (deltaWindow_ < 0) return 0;
  MapCoord centre;
  Point2MapCoord(Point{x, y}, &centre);
  // The map extent of a 64-pixel box at the point, as the working view shows it.
  Point corners[4] = {{x, y}, {x + 64, y}, {x + 64, y + 64}, {x, y + 64}};
  std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (int i = 0; i < 4; ++i) {
    // Each corner is taken back through the view point in place. A turned or tilted box is no
    // longer upright, so the smallest and largest coordinates of the four corners give its extent;
    // the first corner seeds them.
    working_.viewPoint.ReverseProjectPoint(corners[i]);
    x0 = i ? std::min(x0, corners[i].x) : corners[i].x;
    x1 = i ? std::max(x1, corners[i].x) : corners[i].x;
    y0 = i ? std::min(y0, corners[i].y) : corners[i].y;
    y1 = i ? std::max(y1, corners[i].y) : corners[i].y;
  }
  // A unit of longitude covers less ground away from the equator. At 60 degrees the cosine is 0.5,
  // so a metre takes twice as many x units as y units; the 1e-9 keeps the division finite at a
  // pole.
  const double c = std::fabs(std::cos(centre.y * kRadiansPerUnit));
  const double scale = drawnScale();
  const std::int32_t yUnits = truncToInt(kUnitsPerMetre * scale);
  const std::int32_t xUnits = truncToInt(kUnitsPerMetre * scale / (c > 0.0 ? c : 1e-9));
  const MapRectangle area{centre.x, centre.y, mul32(xUnits, x1 - x0), mul32(yUnits, y1 - y0)};

  // The hit tests read the information layers too, which the drawing passes leave out.
  std::vector<std::uint8_t> selection;
  // The wider selection goes into a local vector, so layerSelection_ still holds the one to
  // restore.
  engine_->SelectLayers(deltaWindow_, selection, false);
  // Puts the drawing selection back on every way out, a hit or an exception included. It is
  // declared after the lock and so runs while the lock is still held. A reader error is swallowed
  // because one leaving a destructor would end the program.
  struct Restore {
    MapWindowThread& w;
    ~Restore() {
      try {
        w.engine_->SelectLayers(w.deltaWindow_, w.layerSelection_, true);
      } catch (const TerravaException&) {
      }
    }
  } restore{*this};

  // Reads a layer chunk by chunk; the chunks are tested until one has a hit, the rest only read.
  const auto scan = [&](auto firstRead, auto hitTest) {
    TerravaReadState state;
    // Each scan gets its own copy, because the first read takes the rectangle by non-const
    // reference and the next layer must start from the full area.
    MapRectangle rect = area;
    long n = firstRead(rect, state);
    bool hit = false;
    // Stops when the reader returns no more bytes; the guard bounds the loop at 2^20 chunks should
    // that not happen.
    for (int guard = 0; n > 0 && guard < 1 << 20; ++guard) {
      buffer_.used = static_cast<std::uint32_t>(std::min<long>(n, buffer_.size()));
      if (!hit && hitTest(buffer_, x, y, *this, out)) hit = true;
      n = terrava_readWithState(&state, buffer_.size(), buffer_.records());
    }
    return hit;
  };
  const unsigned long size = buffer_.size();
  std::uint8_t* records = buffer_.records();
  try {
    // Services are tested first, then symbols, then backgrounds, and the first layer with a hit
    // ends the search. A service lying over an area is therefore found before the area.
    if (scan(
            [&](MapRectangle& r, TerravaReadState& s) {
              return terrava_readServiceLayer(deltaWindow_, r, size,
                                              reinterpret_cast<TerravaService*>(records), &s);
            },
            HitServiceRecords))
      return 1;
    if (scan(
            [&](MapRectangle& r, TerravaReadState& s) {
              return terrava_readSymbolLayer(deltaWindow_, r, 1, size,
                                             reinterpret_cast<TerravaSymbolAndInformation2*>(records), &s);
            },
            HitSymbolRecords))
      return 1;
    return scan(
               [&](MapRectangle& r, TerravaReadState& s) {
                 return terrava_readBackgroundLayer(
                     deltaWindow_, r, 1, size, reinterpret_cast<TerravaBackgroundAndInformation2*>(records),
                     &s);
               },
               HitBackgroundRecords)
               ? 1
               : 0;
  } catch (const TerravaException&) {
    // A failed read counts as no hit, so callers get no reader exception from these scans.
    return 0;
  }
}

// Does not return. Its callers rely on that: ReadSingleObject would otherwise carry on after its
// catch block.
void MapWindowThread::objectNotFound() {
  if (notifyOwner_) PictoraProxy::NotifyOwner(owner_, kObjectOutsideCoverage);
  throw PictoraException(PictoraException::OutsideCoverage);
}

MapWindowInterface::BOOL MapWindowThread::ShowObject(const MapObjectReference& ref, MapCoord* position) {
  double scale = 0.0;
  MapCoord place;
  BOOL changed = 0;
  try {
    changed = engine_->ShowObjectLayers(ref, *this, scale, place);
  } catch (const TerravaException& e) {
    if (e.code == kSheetNotFound) objectNotFound();
    throw;
  }
  // Reached when the layers could be shown; on an exception the scale, the centre and the caller's
  // position stay untouched.
  SetScale(scale, 0, 1);
  SetCenter(&place, 1, 1);
  if (position) *position = place;
  return changed;
}

MapWindowInterface::BOOL MapWindowThread::ReadSingleObject(const MapObjectReference& ref,
                                                           MapCoord* position) {
  // The lock covers the use of the shared record buffer. It is a unique_lock so that it can be
  // released before the owner is notified or the view is moved.
  std::unique_lock lock(lock_);
  double unusedScale = 0.0;
  MapCoord unusedPlace;
  BOOL changed = 0;
  char level = 0;
  std::int32_t bytes = 0;
  try {
    changed = engine_->ShowObjectLayers(ref, *this, unusedScale, unusedPlace);
    bytes = terrava_readSingleObject(deltaWindow_, ref.sheet, ref.viewSet, UnitCode(ref.unit), ref.layer,
                                     ref.format, ref.object, level, buffer_.size(),
                                     reinterpret_cast<TerravaSingleObject*>(buffer_.records()));
  } catch (const TerravaException& e) {
    if (e.code != kSheetNotFound) throw;
    // Takes back the layer change made above when the sheet turns out to be missing. If
    // ShowObjectLayers itself threw, changed is still 0 and nothing is undone.
    if (changed) engine_->SetObjectLayerVisible(ref, *this, 0);
    lock.unlock();
    objectNotFound();
  }
  MapCoord place;
  // An object without a usable position, such as a plain symbol, leaves the view and the caller's
  // position alone; the result still tells whether the layers changed.
  if (bytes <= 0 ||
      !positionOf(buffer_.records(), std::min<std::int32_t>(bytes, static_cast<std::int32_t>(buffer_.size())),
                  ref.format, place))
    return changed;
  // The scale follows from the level the read reported, not from the one ShowObjectLayers
  // suggested.
  const double scale = engine_->ScaleOfLevel(level, ref.viewSet, 0);
  lock.unlock();
  SetScale(scale, 0, 1);
  SetCenter(&place, 1, 1);
  if (position) *position = place;
  return changed;
}

}  // namespace pictora
