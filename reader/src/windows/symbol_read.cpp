// Symbol, service and colour-table image reads of a map window.

#include <limits>
#include <shared_mutex>
#include <vector>

#include "windows/layer_read.h"
#include "maps/map_handle_table.h"
#include "platform/text.h"
#include "windows/map_window.h"
#include "units/unit_cache.h"
#include "windows/window_search.h"

namespace terrava::detail {

namespace {

// Tested against a character record's sort: when the bit is set, an information entry belongs to
// the record and is written straight after it.
constexpr std::uint8_t kHasInformation = 0x20;

// A sort of 0 marks the plain form, which is written without anchor or text. Every other sort is a
// character record, whatever its remaining bits.
bool isCharacter(const TerravaSymbolRecord& r) { return r.sort != 0; }

// Fills the fixed ten-byte form, so the caller must have reserved ten bytes. Byte 1 is not written
// here and keeps what the writer's block held.
void writePlain(std::uint8_t* p, const TerravaSymbolRecord& r) {
  p[0] = 0;
  put(p, 2, r.values[0]);
  put(p, 4, r.values[1]);
  put(p, 6, r.values[2]);
  p[8] = r.bytes[0];
  p[9] = r.bytes[1];
}

// Needs characterLength(r) bytes at p. The shift scales only the two offsets and the anchor stays
// in map coordinates: with shift 3 an offset of 40 is stored as 5. Bytes 2 and 3 are not written.
void writeCharacter(std::uint8_t* p, const TerravaSymbolRecord& r, int shift) {
  p[0] = 0x40;
  p[1] = r.sort;
  put(p, 4, r.anchor.x);
  put(p, 8, r.anchor.y);
  put(p, 12, r.offsetX >> shift);
  put(p, 16, r.offsetY >> shift);
  p[20] = static_cast<std::uint8_t>(r.text.size());
  putBytes(p, 21, r.text);
}

// Must stay in step with the layout of writeCharacter: 21 fixed bytes, the last being the text's
// length, then the text without a terminator. A text of 5 bytes takes 26.
std::size_t characterLength(const TerravaSymbolRecord& r) { return 21 + r.text.size(); }

// Keeps the order of the records. Plain records go out whatever the rectangle is; a character
// record is judged by its anchor alone, so its text may reach beyond the edge.
void writeSymbols(const std::vector<TerravaSymbolRecord>& records, RecordWriter& out, const TerravaRect& rect,
                  int shift) {
  for (const TerravaSymbolRecord& r : records) {
    if (!isCharacter(r)) {
      writePlain(out.record(10), r);
    } else if (rect.contains(r.anchor)) {
      writeCharacter(out.record(characterLength(r)), r, shift);
    }
  }
}

// How an information list lines up with the symbol records. For plain, flagged, unflagged,
// flagged, OnePerRecord gives the flagged ones entries 1 and 3, while FlaggedOnly gives them
// entries 0 and 1.
enum class InformationMode { OnePerRecord, FlaggedOnly };

// The result points into the table and lives no longer than it does. Null means the table has no
// group for the layer, and callers then write no records for that layer.
const std::vector<TerravaInformationRecord>* groupOf(const TerravaInformationTable& table,
                                                     std::uint8_t layer) {
  for (const auto& g : table.groups) {
    if (g.value == layer) return &g.records;
  }
  return nullptr;
}

// Walks the records and the information list side by side. Plain records are left out when only
// records with information are wanted; a character record must have its anchor in the rectangle,
// and also be flagged in that case.
void writeSymbolsWithInformation(const std::vector<TerravaSymbolRecord>& records,
                                 const std::vector<TerravaInformationRecord>& information,
                                 InformationMode mode, RecordWriter& out, const TerravaRect& rect,
                                 bool onlyWithInformation) {
  std::size_t next = 0;
  for (const TerravaSymbolRecord& r : records) {
    const bool flagged = isCharacter(r) && (r.sort & kHasInformation);
    const TerravaInformationRecord* info = nullptr;
    // The entry is taken before any record is filtered out. Moving this below the rectangle test
    // would give every later record the information of an earlier one.
    if (mode == InformationMode::OnePerRecord || flagged) {
      // A list shorter than the records leaves info null for the rest, and that null is passed on
      // to informationLength and writeInformation.
      if (next < information.size()) info = &information[next];
      ++next;
    }
    if (!isCharacter(r)) {
      if (!onlyWithInformation) writePlain(out.record(10), r);
      continue;
    }
    if (!rect.contains(r.anchor) || (onlyWithInformation && !flagged)) continue;
    const std::size_t length = characterLength(r);
    // The symbol and its information are reserved as one record, so they lie next to each other
    // and cannot be split between two requests to the writer.
    std::uint8_t* p = out.record(length + (flagged ? informationLength(info) : 0));
    // Shift 0 writes the offsets unscaled, unlike writeSymbolUnit, which takes a shift from the
    // read state.
    writeCharacter(p, r, 0);
    if (flagged) writeInformation(p + length, info);
  }
}

}  // namespace

// Writes main, second and option symbols in that order, each behind a marker with its layer
// number. The marker goes out even when no record of the layer passes the rectangle test.
void writeSymbolUnit(const CachedUnit& unit, RecordWriter& out, const TerravaReadState& state,
                     const MapWindowEntry& w) {
  // Only the low byte of kindA is the shift: 0x0103 gives 3.
  const int shift = static_cast<int>(state.kindA & 0xFF);
  if (unit.mainSymbols.present) {
    out.marker(unit.mainSymbols.layer);
    writeSymbols(unit.mainSymbols.records, out, state.readRect, shift);
  }
  // View sets 10, 11 and 12 read the same unit groups as 1, 2 and 3, but this test leaves their
  // second symbols out.
  if (w.viewSet < 4 && unit.secondSymbols.present) {
    out.marker(unit.secondSymbols.layer);
    writeSymbols(unit.secondSymbols.records, out, state.readRect, shift);
  }
  // Option layers depend on the window's layer selection; the main and second symbols above do
  // not.
  for (const auto& option : unit.optionSymbols) {
    if (!layerSelected(w, option.layer)) continue;
    out.marker(option.layer);
    writeSymbols(option.records, out, state.readRect, shift);
  }
}

// Takes the information from the ordinary table when its layer is selected, otherwise from the
// extended table. With neither, a unit yields at most the marker of its main symbols.
void writeSymbolAndInformationUnit(const CachedUnit& unit, RecordWriter& out, const TerravaReadState& state,
                                   const MapWindowEntry& w) {
  const bool only = state.kindB != 0;
  const TerravaRect& rect = state.readRect;
  // Written before a table is chosen, so both branches below share this marker and must not write
  // it again.
  if (unit.mainSymbols.present) out.marker(unit.mainSymbols.layer);
  const TerravaInformationTable* table = unit.informationTable.get();
  if (table && layerSelected(w, table->layer)) {
    if (unit.mainSymbols.present) {
      // The main symbols are matched entry by entry, the second and option symbols by their
      // flagged records only. A layer without a group keeps its marker but gives no records.
      if (const auto* group = groupOf(*table, unit.mainSymbols.layer))
        writeSymbolsWithInformation(unit.mainSymbols.records, *group, InformationMode::OnePerRecord, out,
                                    rect, only);
    }
    if (w.viewSet < 4 && unit.secondSymbols.present) {
      out.marker(unit.secondSymbols.layer);
      if (const auto* group = groupOf(*table, unit.secondSymbols.layer))
        writeSymbolsWithInformation(unit.secondSymbols.records, *group, InformationMode::FlaggedOnly, out,
                                    rect, only);
    }
    for (const auto& option : unit.optionSymbols) {
      if (!layerSelected(w, option.layer)) continue;
      out.marker(option.layer);
      if (const auto* group = groupOf(*table, option.layer))
        writeSymbolsWithInformation(option.records, *group, InformationMode::FlaggedOnly, out, rect, only);
    }
    // Without this return the extended table could write the main symbols a second time.
    return;
  }
  const TerravaExtInformationTable* ext = unit.extInformationTable.get();
  // The extended table serves the main symbols only; second and option symbols are not written on
  // this path.
  if (ext && layerSelected(w, ext->layer) && ext->first && unit.mainSymbols.present) {
    writeSymbolsWithInformation(unit.mainSymbols.records, *ext->first, InformationMode::OnePerRecord, out,
                                rect, only);
  }
}

// Writes the selected service layers of a unit, keeping the records whose position lies in the
// read rectangle.
void writeServiceUnit(const CachedUnit& unit, RecordWriter& out, const TerravaReadState& state,
                      const MapWindowEntry&) {
  for (const TerravaServiceLayer& layer : unit.services) {
    // The selection is indexed by layer number, so the bound is checked before the access: a count
    // of 8 admits layers 0 to 7. Without a selection nothing is written.
    if (!state.selection || layer.layer >= state.selectionCount || state.selection[layer.layer] == 0)
      continue;
    // The limit is tested once per layer, ahead of its marker; the records that follow are
    // requested through unlimited.
    out.testLimit();
    out.marker(layer.layer);
    for (const TerravaServiceRecord& r : layer.records) {
      if (!state.readRect.contains(r.position)) continue;
      // Sort 0 carries a name behind 17 fixed bytes, so a 5-byte name takes 22. The other sorts
      // end with p and q at bytes 16 and 18 and take 20.
      std::uint8_t* p = out.unlimited(r.sort == 0 ? 17 + r.name.size() : 20);
      p[0] = r.sort;
      put(p, 4, r.position.x);
      put(p, 8, r.position.y);
      p[12] = r.a;
      p[13] = r.b;
      p[14] = r.c;
      if (r.sort == 0) {
        p[16] = static_cast<std::uint8_t>(r.name.size());
        putBytes(p, 17, r.name);
      } else {
        put(p, 16, r.p);
        put(p, 18, r.q);
      }
    }
  }
}

namespace {

// Runs the window search when the window needs one (the reads that are complete in one call).
MapHandleEntry& searchIfNeeded(std::int16_t window, MapWindowEntry& w) {
  MapHandleEntry& map = MapHandleTable::instance().checked(w.mapHandle);
  if (w.searchNeeded) {
    searchWindow(window, w, map);
    // Cleared only after the search returns. If searchWindow throws, the flag stays set and the
    // next read searches again.
    w.searchNeeded = 0;
  }
  return map;
}

// A name a user can look for: not empty, not only digits, no user-defined character.
bool candidateText(const std::string& text) {
  if (text.empty()) return false;
  bool nonDigit = false;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    // Only the first byte of each character is looked at: "12" leaves nonDigit false and is
    // refused, "A1" passes.
    if (b < '0' || b > '9') nonDigit = true;
    if (n >= 2 && b >= 0xF0 && b <= 0xFC) return false;
    // Stepping by whole CP932 characters keeps a second byte, which may itself lie between 0xF0
    // and 0xFC, from being taken for a lead byte.
    i += platform::cp932CharLength(text, i);
  }
  return nonDigit;
}

// Drops carriage returns, spaces and full-width spaces, and replaces the full-width vertical bar
// (0x81 0x62) with the long vowel mark (0x81 0x5B).
std::string cleanedText(const std::string& text) {
  std::string out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    // Second bytes in CP932 start at 0x40, so neither value can be half of a double-byte
    // character.
    if (b == 13 || b == 32) {
      ++i;
      continue;
    }
    if (b == 0x81 && i + 1 < n) {
      const auto c = static_cast<std::uint8_t>(text[i + 1]);
      if (c == 0x40) {
        i += 2;
        continue;
      }
      if (c == 0x62) {
        out += '\x81';
        out += '\x5B';
        i += 2;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace

}  // namespace terrava::detail

using namespace terrava::detail;

namespace {

constexpr const char* kSymbolDetail = "readSymbolLayer";
constexpr const char* kServiceDetail = "readServiceLayer";

// Given to the read start as a function, so the friction is taken from the window entry and not
// from the caller.
std::uint32_t windowFriction(const MapWindowEntry& w) { return w.scaleFriction; }

// A null rect comes from the overload without a rectangle.
long symbolRead(std::int16_t window, const MapRectangle* rect, unsigned long bytes, void* buffer,
                TerravaReadState* state) {
  ReadStart start{ReadKind::Symbol, kSymbolDetail, rect};
  start.kindAOf = windowFriction;
  return startRead(window, state, start, bytes, buffer);
}

long symbolInformationRead(std::int16_t window, const MapRectangle* rect, int only, unsigned long bytes,
                           void* buffer, TerravaReadState* state) {
  ReadStart start{ReadKind::SymbolAndInformation2, kSymbolDetail, rect};
  // Any non-zero argument becomes 1; writeSymbolAndInformationUnit reads it back as its "only"
  // switch.
  start.kindB = only != 0 ? 1 : 0;
  return startRead(window, state, start, bytes, buffer);
}

long serviceRead(std::int16_t window, const MapRectangle* rect, unsigned long bytes, void* buffer,
                 TerravaReadState* state) {
  ReadStart start{ReadKind::Service, kServiceDetail, rect};
  // writeServiceUnit writes nothing without a selection, so the read start is told that one is
  // needed.
  start.needsSelection = true;
  return startRead(window, state, start, bytes, buffer);
}

}  // namespace

long terrava_readSymbolLayer(std::int16_t window, MapRectangle& rect, unsigned long bufferBytes,
                             TerravaSymbol* buffer, TerravaReadState* state) {
  return symbolRead(window, &rect, bufferBytes, buffer, state);
}
long terrava_readSymbolLayer(std::int16_t window, unsigned long bufferBytes, TerravaSymbol* buffer,
                             TerravaReadState* state) {
  return symbolRead(window, nullptr, bufferBytes, buffer, state);
}
long terrava_readSymbolLayer(std::int16_t window, MapRectangle& rect, int onlyWithInformation,
                             unsigned long bufferBytes, TerravaSymbolAndInformation2* buffer,
                             TerravaReadState* state) {
  return symbolInformationRead(window, &rect, onlyWithInformation, bufferBytes, buffer, state);
}
long terrava_readSymbolLayer(std::int16_t window, int onlyWithInformation, unsigned long bufferBytes,
                             TerravaSymbolAndInformation2* buffer, TerravaReadState* state) {
  return symbolInformationRead(window, nullptr, onlyWithInformation, bufferBytes, buffer, state);
}
long terrava_readServiceLayer(std::int16_t window, MapRectangle& rect, unsigned long bufferBytes,
                              TerravaService* buffer, TerravaReadState* state) {
  return serviceRead(window, &rect, bufferBytes, buffer, state);
}
long terrava_readServiceLayer(std::int16_t window, unsigned long bufferBytes, TerravaService* buffer,
                              TerravaReadState* state) {
  return serviceRead(window, nullptr, bufferBytes, buffer, state);
}

// Compares squared distances over the window's pinned units. Layer 0 looks through the main and
// second symbols, another number through the selected option layers with that number. Returns 1
// with result filled, or 0 with result untouched.
int terrava_findNearestCharSymbol(std::int16_t window, MapCoord position, std::uint8_t layer,
                                  TerravaSymbol& result) {
  MapWindowEntry& w = WindowTable::instance().checked(window, "findNearestCharSymbol");
  if (w.rect.width == 0 || w.rect.height == 0) return 0;
  MapHandleEntry& map = searchIfNeeded(window, w);
  // Larger than any distance that can occur: each difference is at most 2^31 in size, so the sum
  // of squares stays within 2^63.
  double best = 1e308;
  const TerravaSymbolRecord* found = nullptr;
  auto consider = [&](const std::vector<TerravaSymbolRecord>& records) {
    for (const TerravaSymbolRecord& r : records) {
      if (!isCharacter(r) || !candidateText(r.text)) continue;
      // Subtracting as unsigned wraps instead of overflowing. An anchor at -2147483648 and a
      // position at 2147483647 are 1 apart, not 2^32 - 1.
      const double dx = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.anchor.x) -
                                                  static_cast<std::uint32_t>(position.x));
      const double dy = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.anchor.y) -
                                                  static_cast<std::uint32_t>(position.y));
      const double d = dx * dx + dy * dy;
      // The strict comparison keeps the first of several equally near symbols.
      if (d < best) {
        best = d;
        found = &r;
      }
    }
  };
  TerravaSymbolRecord copy;
  for (TerravaUnitListNode* node = windowUnitList(window, map, 0).head; node; node = node->next) {
    const CachedUnit& unit = *node->unit;
    std::shared_lock content(unit.contentLock);
    // Comparing with this pointer later shows whether the unit held a nearer symbol, so a copy is
    // made only then.
    const TerravaSymbolRecord* before = found;
    if (layer != 0) {
      for (const auto& option : unit.optionSymbols) {
        if (option.layer == layer && layerSelected(w, option.layer)) consider(option.records);
      }
    } else {
      if (unit.mainSymbols.present) consider(unit.mainSymbols.records);
      if (w.viewSet < 4 && unit.secondSymbols.present) consider(unit.secondSymbols.records);
    }
    // The unit may be read again by another window once its lock is left: keep a copy.
    if (found != before) {
      copy.sort = found->sort;
      copy.anchor = found->anchor;
      copy.offsetX = found->offsetX;
      copy.offsetY = found->offsetY;
      copy.text = found->text;
      // From here found no longer points into the unit. The fields copied above are those
      // writeCharacter uses; values and bytes belong to plain records, which are never candidates.
      found = &copy;
    }
  }
  if (!found) return 0;
  TerravaSymbolRecord answer = *found;
  answer.text = cleanedText(found->text);
  writeCharacter(result.bytes, answer, 0);
  return 1;
}

// Reports the image frames that meet the window, each to the callback with its rectangle as centre
// and size. A null callback only counts them, and an empty window gives 0 without a search.
std::int16_t terrava_readCLUTImageLayer(std::int16_t window, TerravaCLUTImageCallback callback) {
  MapWindowEntry& w = WindowTable::instance().checked(window, "readCLUTImageLayer");
  if (w.rect.width == 0 || w.rect.height == 0) return 0;
  MapHandleEntry& map = searchIfNeeded(window, w);
  // A delta window reports the frames of its strips; an empty strip (strip 2 after a definition)
  // reports none.
  std::vector<TerravaRect> areas;
  if (w.isDelta) {
    for (const MapRectangle* strip : {&w.strip1, &w.strip2}) {
      if (strip->width == 0 || strip->height == 0) continue;
      areas.emplace_back();
      areas.back().setFrom(*strip);
    }
  } else {
    areas.push_back(w.readRect);
  }
  // Stops at the first area that meets the frame, so a frame lying across both strips of a delta
  // window is still reported once.
  auto wanted = [&](const TerravaRect& frame) {
    for (const TerravaRect& a : areas) {
      if (frame.intersect(a)) return true;
    }
    return false;
  };
  std::uint16_t count = 0;
  for (TerravaUnitListNode* node = windowUnitList(window, map, 0).head; node; node = node->next) {
    const CachedUnit& unit = *node->unit;
    // A unit's frames are read once, into an empty list, and never change after: the frames
    // taken under the unit's lock stay valid while the callback runs without any lock.
    std::vector<const ImageFrame*> frames;
    {
      std::shared_lock content(unit.contentLock);
      for (const ImageFrame& frame : unit.frames) {
        if (wanted(frame.rect)) frames.push_back(&frame);
      }
    }
    for (const ImageFrame* frame : frames) {
      MapRectangle r;
      r.width = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame->rect.east) -
                                          static_cast<std::uint32_t>(frame->rect.west));
      r.height = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame->rect.north) -
                                           static_cast<std::uint32_t>(frame->rect.south));
      // West 100 and east 205 give a width of 105 and a centre of 100 + 52 = 152, as the half is
      // cut to a whole number.
      r.centerX = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame->rect.west) + r.width / 2);
      r.centerY = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame->rect.south) + r.height / 2);
      // A zero from the callback ends the whole read at once, and the number of frames reported so
      // far is not returned.
      if (callback && callback(r, frame, frame->width, frame->height) == 0) return -1;
      if (++count == 0xFFFF) break;
    }
    if (count == 0xFFFF) break;
  }
  return static_cast<std::int16_t>(count);
}
