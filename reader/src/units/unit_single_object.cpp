// One object of one unit, read outside the window machinery.

#include <cstring>
#include <mutex>

#include "maps/map_handle_table.h"
#include "terrava/units.h"
#include "units/unit_cache.h"
#include "windows/map_window.h"

namespace {

using namespace terrava::detail;

// Copies a single object, found by unit code, layer, format and id, into the caller's buffer and
// returns its length in bytes. The entry point at the end checks the window and sheet, takes the
// map's stream lock, finds the unit's index entry and has the unit handed to a callback. That
// callback picks the record list by layer format, finds the record by id and lays it out through
// ObjectWriter. Each failed lookup on the way throws its own error, and read or memory failures
// are also marked on the map entry.
constexpr const char* kDetail = "readSingleObject";

// View sets come in pairs that share one index group: 1 and 10 give 0, 2 and 11 give 1, 3 and 12
// give 2. A value outside these throws here, before the caller compares the group with what the
// sheet holds.
int groupOf(TerravaViewSet viewSet) {
  switch (viewSet) {
    case 1:
    case 10:
      return 0;
    case 2:
    case 11:
      return 1;
    case 3:
    case 12:
      return 2;
    default:
      throw TerravaException(TerravaError::IllegalLevelOrViewSet, kDetail);
  }
}

// Writes fields in the machine's byte order into the caller's buffer, refusing to pass its end.
class ObjectWriter {
 public:
  // The full record length is checked once, before a byte is written. The put and bytes calls do
  // no check of their own, so their offsets must stay inside the length given here.
  ObjectWriter(std::uint8_t* out, std::uint32_t capacity, std::uint32_t length) : out_(out) {
    if (length > capacity) throw TerravaException(TerravaError::ReadBufferTooShort, kDetail);
    // Clearing first means that bytes between fields, which no put covers, reach the caller as
    // zero.
    std::memset(out_, 0, length);
    length_ = length;
  }
  // The number of bytes written is the size of the argument's type. That is why callers name the
  // type or cast: put(0, 0) would write a whole int, put<std::uint8_t>(0, 0) a single byte.
  template <class T>
  ObjectWriter& put(std::size_t at, T v) {
    std::memcpy(out_ + at, &v, sizeof v);
    return *this;
  }
  ObjectWriter& bytes(std::size_t at, const std::string& s) {
    std::memcpy(out_ + at, s.data(), s.size());
    return *this;
  }
  std::int32_t length() const { return static_cast<std::int32_t>(length_); }

 private:
  std::uint8_t* out_;
  std::uint32_t length_ = 0;
};

template <class Record>
const Record& findRecord(const std::vector<Record>& records, std::uint16_t id) {
  // The first record with the id wins. The result refers into the unit's own list, so it may be
  // used only while the unit is held.
  for (const Record& r : records) {
    if (r.id == id) return r;
  }
  throw TerravaException(TerravaError::ObjectNotFound, kDetail);
}

std::int32_t writeSymbol(const TerravaSymbolRecord& r, std::uint8_t* out, std::uint32_t capacity) {
  // Sort 0 has a fixed form of 10 bytes. The other sorts carry text behind a 21-byte head, so a
  // text of 5 bytes gives 26, with its count at offset 20.
  if (r.sort == 0) {
    ObjectWriter w(out, capacity, 10);
    w.put<std::uint8_t>(0, 0).put(2, r.values[0]).put(4, r.values[1]).put(6, r.values[2]);
    w.put(8, r.bytes[0]).put(9, r.bytes[1]);
    return w.length();
  }
  const auto n = static_cast<std::uint32_t>(r.text.size());
  ObjectWriter w(out, capacity, 21 + n);
  w.put<std::uint8_t>(0, 0x40).put(1, r.sort).put(4, r.anchor.x).put(8, r.anchor.y);
  w.put(12, r.offsetX).put(16, r.offsetY).put(20, static_cast<std::uint8_t>(n)).bytes(21, r.text);
  return w.length();
}

std::int32_t writeBackground(const TerravaBackgroundRecord& r, std::uint8_t* out, std::uint32_t capacity) {
  const auto n = static_cast<std::uint32_t>(r.points.size());
  // The head takes 8 bytes and each point 8 more: 3 points give 32 bytes, the last with x at 24
  // and y at 28.
  ObjectWriter w(out, capacity, 8 + 8 * n);
  w.put(0, r.a).put(1, r.b).put(2, r.c).put(4, static_cast<std::uint16_t>(n));
  for (std::uint32_t k = 0; k < n; ++k) w.put(8 + 8 * k, r.points[k].x).put(12 + 8 * k, r.points[k].y);
  return w.length();
}

std::int32_t writeService(const TerravaServiceRecord& r, std::uint8_t* out, std::uint32_t capacity) {
  const auto n = static_cast<std::uint32_t>(r.name.size());
  // Only sort 0 carries a name, so a 5-byte name gives 22 bytes; the other sorts end with two
  // fields at 16 and 18 and are 20 bytes long.
  ObjectWriter w(out, capacity, r.sort == 0 ? 17 + n : 20);
  w.put(0, r.sort).put(4, r.position.x).put(8, r.position.y).put(12, r.a).put(13, r.b).put(14, r.c);
  if (r.sort == 0) {
    w.put(16, static_cast<std::uint8_t>(n)).bytes(17, r.name);
  } else {
    w.put(16, r.p).put(18, r.q);
  }
  return w.length();
}

template <class Record>
const std::vector<Record>& optionRecords(const TerravaRecordLayer<Record>& second,
                                         const std::vector<TerravaOptionLayer<Record>>& list,
                                         std::uint8_t layer) {
  // The second layer goes first, but only when it has records; an empty one falls through to the
  // option list. A matching option layer is returned even if empty, and the id search then reports
  // ObjectNotFound instead of LayerNotFound.
  if (!second.records.empty() && second.layer == layer) return second.records;
  for (const auto& holder : list) {
    if (holder.layer == layer) return holder.records;
  }
  throw TerravaException(TerravaError::LayerNotFound, kDetail);
}

std::int32_t writeObject(const CachedUnit& unit, std::uint8_t layer, TerravaLayerFormat format,
                         std::uint16_t id, std::uint8_t* out, std::uint32_t capacity) {
  switch (format) {
    case 0:
      if (!unit.mainSymbols.present || unit.mainSymbols.layer != layer)
        throw TerravaException(TerravaError::LayerNotFound, kDetail);
      return writeSymbol(findRecord(unit.mainSymbols.records, id), out, capacity);
    case 1:
      if (!unit.mainBackgrounds.present || unit.mainBackgrounds.layer != layer) {
        throw TerravaException(TerravaError::LayerNotFound, kDetail);
      }
      return writeBackground(findRecord(unit.mainBackgrounds.records, id), out, capacity);
    case 3:
      for (const auto& s : unit.services) {
        if (s.layer == layer) return writeService(findRecord(s.records, id), out, capacity);
      }
      throw TerravaException(TerravaError::LayerNotFound, kDetail);
    case 6:
      return writeSymbol(findRecord(optionRecords(unit.secondSymbols, unit.optionSymbols, layer), id), out,
                         capacity);
    case 7:
      return writeBackground(
          findRecord(optionRecords(unit.secondBackgrounds, unit.optionBackgrounds[0], layer), id), out,
          capacity);
    default:
      throw TerravaException(TerravaError::IllegalLayerFormat, kDetail);
  }
}

}  // namespace

std::int32_t terrava_readSingleObject(std::int16_t window, std::uint16_t zuyou, TerravaViewSet viewSet,
                                      UnitCode code, std::uint8_t layer, TerravaLayerFormat format,
                                      std::uint16_t id, char& level, std::uint32_t bufferBytes,
                                      TerravaSingleObject* out) {
  const MapWindowEntry& w = WindowTable::instance().checked(window, kDetail);
  MapHandleEntry& map = MapHandleTable::instance().checked(w.mapHandle);
  if (zuyou >= map.sheets.size() || map.sheets[zuyou].dataSize == 0) {
    throw TerravaException(TerravaError::ZuyouNotFound, kDetail);
  }
  const ZuyouRecord& sheet = map.sheets[zuyou];
  // Set before the unit is looked up, so the caller gets the sheet's level even when a later step
  // throws.
  level = static_cast<char>(sheet.level);
  const UnitReadContext context = UnitReadContext::of(w);

  // Held until the function returns, so the index lookup, the stream setup, the unit's use and the
  // failure mark below all happen under the one lock.
  std::lock_guard streamLock(map.streamLock);
  try {
    SheetUnitIndex& index = unitIndexOf(w.mapHandle, map, zuyou);
    map.stream->setUnNormalConversion(sheet.rect);
    const int g = groupOf(viewSet);
    // A valid view set can still be absent from this sheet: view set 12 gives group 2, which a
    // sheet with two groups lacks.
    if (g >= index.groupCount) throw TerravaException(TerravaError::ViewSetNotFound, kDetail);
    // Formats 0 and 1 need no selection. For the others the tests run in this order so that
    // `selection` is indexed only when it exists and `layer` is within it. An unknown format also
    // meets this test before writeObject can reject it.
    if (format != 0 && format != 1 &&
        !(context.hasSelection() && layer < context.layerCount && context.selection[layer] != 0)) {
      throw TerravaException(TerravaError::OptionLayerNotSelected, kDetail);
    }
    UnitIndexGroup& group = index.groups[g];
    UnitIndexEntry* entry = nullptr;
    for (auto& e : group.entries) {
      if (e->code.code == code.code) {
        entry = e.get();
        break;
      }
    }
    if (!entry) throw TerravaException(TerravaError::UnitNotFound);
    const int textShift = g == 2 ? index.scaleFriction : 0;
    std::int32_t length = 0;
    // The record is copied out inside the callback and only its length leaves it, so nothing
    // refers to the unit afterwards.
    useUnpinnedUnit(map, group, *entry, zuyou, context, textShift, [&](const CachedUnit& unit) {
      length = writeObject(unit, layer, format, id, reinterpret_cast<std::uint8_t*>(out), bufferBytes);
    });
    return length;
  } catch (const TerravaException& e) {
    // Only failures of reading or memory mark the map; a missing unit, layer or object leaves the
    // mark alone. The exception goes on to the caller either way.
    if (e.code == TerravaError::ReadIOError || e.code == TerravaError::FileReadIOError ||
        e.code == TerravaError::NoMoreMemory) {
      map.unitReadFailed = 1;
    }
    throw;
  }
}
