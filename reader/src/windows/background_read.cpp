// Background layer reads of a map window: lines and areas cut to the read rectangle, with or
// without their information records, and the shapes of given road links.

#include <algorithm>
#include <optional>
#include <vector>

#include "maps/map_handle_table.h"
#include "sheets/sheet_table.h"
#include "terrava/link_id.h"
#include "units/unit_cache.h"
#include "windows/layer_read.h"
#include "windows/map_window.h"
#include "windows/window_search.h"

namespace terrava::detail {

namespace {

// Writes the background records of a window's units into the caller's buffer, cut to the read
// rectangle, and finds the stretches of shape that belong to requested road links. The read
// functions near the end fill a ReadStart and a read state and start the run; the unit writers
// then take one cached unit each and choose its layers from the window's view set and layer
// selection. The state carries the rectangle, the link list and the flags kindA and kindB from the
// read functions to the writers. kindA has two meanings: "only with information" for information
// reads and a non-zero mode for road links. The road-link read also changes the window entry for a
// while and must put it back on every way out.
constexpr const char* kDetail = "readBackgroundLayer";
// Tested against a record's `a` byte: the record is never cut, and one point inside the rectangle
// delivers all its points.
constexpr std::uint8_t kWhole = 0x10;
// Also in the `a` byte: the record has an information record that follows its shape in the output.
constexpr std::uint8_t kHasInformation = 0x40;

// The points of a record that the read delivers, as indexes into its points; empty when none.
// A cut record is its runs of inside points, each with the outside points on either side so
// that the segments crossing the rectangle's edge stay; a run after the first follows a repeat
// of the last point written. Runs one outside point apart continue each other.
std::vector<std::uint32_t> pointsToWrite(const TerravaBackgroundRecord& r, const TerravaRect& rect) {
  const auto n = static_cast<std::uint32_t>(r.points.size());
  std::vector<std::uint32_t> out;
  // At least one point must lie inside. A record whose points are all outside yields nothing, even
  // if a segment between two of them crosses the rectangle, and this holds for whole records too.
  bool any = false;
  for (const MapCoord& p : r.points) {
    if (rect.contains(p)) {
      any = true;
      break;
    }
  }
  if (!any) return out;
  if (r.a & kWhole) {
    for (std::uint32_t k = 0; k < n; ++k) out.push_back(k);
    return out;
  }
  // With points 0 to 9 and 2, 3, 5 and 8 inside, the first run gives 1 2 3 4. The run at 5 shares
  // outside point 4 and adds 5 6. The run at 8 begins at 7, past the last written 6, so 6 is
  // repeated before 7 8 9. The result is 1 2 3 4 5 6 6 7 8 9.
  std::uint32_t k = 0;
  std::optional<std::uint32_t> lastEnd;  // the last index written by the previous run
  while (k < n) {
    if (!rect.contains(r.points[k])) {
      ++k;
      continue;
    }
    std::uint32_t end = k;
    while (end + 1 < n && rect.contains(r.points[end + 1])) ++end;
    const std::uint32_t from = k > 0 ? k - 1 : k;
    const std::uint32_t to = end + 1 < n ? end + 1 : end;
    std::uint32_t start = from;
    if (lastEnd) {
      // A run ends on the outside point behind it, so the next run can overlap it by that one
      // point at most. Starting one further keeps the point from being written twice, which would
      // read as a separation.
      if (from <= *lastEnd) {
        start = *lastEnd + 1;  // continues the previous run
      } else {
        out.push_back(*lastEnd);  // the separating repeat
      }
    }
    for (std::uint32_t i = start; i <= to; ++i) out.push_back(i);
    lastEnd = to;
    k = end + 1;
  }
  // A count that no longer fits the record's 16-bit field: the record goes whole.
  if (out.size() > 0xFFFF) {
    // Only the separating repeats can make the list longer than the record's own points; the whole
    // record has none and needs just n indexes.
    out.clear();
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(i);
  }
  return out;
}

// Writes a record head and the points by index; `extra` bytes are reserved behind it.
std::uint8_t* writeShape(RecordWriter& out, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                         const std::vector<MapCoord>& points, const std::vector<std::uint32_t>& indexes,
                         std::size_t extra = 0) {
  const std::size_t length = 8 + 8 * indexes.size();
  // Shape and extra bytes are reserved in one call, so an information record written at the
  // returned pointer lies directly behind the last point. With 3 points the shape takes 32 bytes
  // and the pointer returned is at offset 32.
  std::uint8_t* p = out.record(length + extra);
  p[0] = a;
  p[1] = b;
  p[2] = c;
  put(p, 4, static_cast<std::uint16_t>(indexes.size()));
  std::size_t at = 8;
  for (std::uint32_t i : indexes) {
    put(p, at, points[i].x);
    put(p, at + 4, points[i].y);
    at += 8;
  }
  return p + length;
}

void writeBackgrounds(const std::vector<TerravaBackgroundRecord>& records, RecordWriter& out,
                      const TerravaRect& rect) {
  for (const TerravaBackgroundRecord& r : records) {
    const std::vector<std::uint32_t> indexes = pointsToWrite(r, rect);
    // A record with nothing to deliver is dropped before any space is reserved, so no empty head
    // appears in the output.
    if (!indexes.empty()) writeShape(out, r.a, r.b, r.c, r.points, indexes);
  }
}

// How the information list lines up with the background records: one entry for each record, or
// entries only for the records with the information flag.
enum class InformationMode { OnePerRecord, FlaggedOnly };

void writeBackgroundsWithInformation(const std::vector<TerravaBackgroundRecord>& records,
                                     const std::vector<TerravaInformationRecord>& information,
                                     InformationMode mode, RecordWriter& out, const TerravaRect& rect,
                                     bool onlyWithInformation) {
  // Position in the information list, which has no key back to the records, so the order of both
  // lists is what pairs them. For records flagged, plain, flagged the third takes entry 1 with
  // FlaggedOnly and entry 2 with OnePerRecord.
  std::size_t next = 0;
  for (const TerravaBackgroundRecord& r : records) {
    const bool flagged = (r.a & kHasInformation) != 0;
    const TerravaInformationRecord* info = nullptr;
    if (mode == InformationMode::OnePerRecord || flagged) {
      // When the information list is too short, info stays null while the position still moves on.
      // A flagged record is then written all the same, with null passed to informationLength and
      // writeInformation.
      if (next < information.size()) info = &information[next];
      ++next;
    }
    // The skips come only after the position has moved. Skipping a record earlier would give the
    // records behind it the wrong information.
    if (onlyWithInformation && !flagged) continue;
    const std::vector<std::uint32_t> indexes = pointsToWrite(r, rect);
    if (indexes.empty()) continue;
    // Extra space goes to flagged records only; an unflagged one is written as a plain shape, even
    // if OnePerRecord paired it with an entry.
    std::uint8_t* tail =
        writeShape(out, r.a, r.b, r.c, r.points, indexes, flagged ? informationLength(info) : 0);
    if (flagged) writeInformation(tail, info);
  }
}

// Null means the table has no group for the layer; the caller then writes nothing of that layer,
// not even its plain shapes.
const std::vector<TerravaInformationRecord>* groupOf(const TerravaInformationTable& table,
                                                     std::uint8_t layer) {
  for (const auto& g : table.groups) {
    if (g.value == layer) return &g.records;
  }
  return nullptr;
}

}  // namespace

void writeBackgroundUnit(const CachedUnit& unit, RecordWriter& out, const TerravaReadState& state,
                         const MapWindowEntry& w) {
  writeBackgrounds(unit.mainBackgrounds.records, out, state.readRect);
  // The second layer counts only for view sets below 4. Option layers need a selection on the
  // window and are taken from list 0 alone.
  if (w.viewSet < 4) writeBackgrounds(unit.secondBackgrounds.records, out, state.readRect);
  if (!w.layerSelection) return;
  for (const auto& option : unit.optionBackgrounds[0]) {
    if (layerSelected(w, option.layer)) writeBackgrounds(option.records, out, state.readRect);
  }
}

void writeBackgroundAndInformationUnit(const CachedUnit& unit, RecordWriter& out,
                                       const TerravaReadState& state, const MapWindowEntry& w) {
  const bool only = state.kindA != 0;
  const TerravaRect& rect = state.readRect;
  const TerravaInformationTable* table = unit.informationTable.get();
  // The information table takes precedence. Once its layer is selected the function returns after
  // this branch, so the extended table is used only when the first is absent or not selected.
  if (table && layerSelected(w, table->layer)) {
    auto layer = [&](const auto& records, std::uint8_t number) {
      if (const auto* group = groupOf(*table, number))
        writeBackgroundsWithInformation(records, *group, InformationMode::FlaggedOnly, out, rect, only);
    };
    if (unit.mainBackgrounds.present) layer(unit.mainBackgrounds.records, unit.mainBackgrounds.layer);
    if (w.viewSet < 4 && unit.secondBackgrounds.present)
      layer(unit.secondBackgrounds.records, unit.secondBackgrounds.layer);
    for (const auto& option : unit.optionBackgrounds[0]) {
      if (layerSelected(w, option.layer)) layer(option.records, option.layer);
    }
    return;
  }
  const TerravaExtInformationTable* ext = unit.extInformationTable.get();
  if (ext && layerSelected(w, ext->layer) && ext->second) {
    // The extended table pairs with the main backgrounds only and holds its entries record by
    // record, hence OnePerRecord.
    writeBackgroundsWithInformation(unit.mainBackgrounds.records, *ext->second, InformationMode::OnePerRecord,
                                    out, rect, only);
  }
}

namespace {

// Whether a requested link belongs to the unit's sheet.
bool linkBelongs(const TerravaUniqueLinkID3& link, const MapHandleEntry& map, std::uint16_t sheetIndex) {
  const ZuyouRecord& sheet = map.sheets[sheetIndex];
  // Level 0xFF marks a link given by position, so the sheet's rectangle decides instead of the
  // sheet index. The cast makes the test work where the level is a signed char and holds -1.
  if (static_cast<std::uint8_t>(link.level) == 0xFF) return sheet.rect.containsHalfOpen({link.x, link.y});
  // A link below the sheet's level cannot be resolved from here, as the chain below is followed
  // only for higher levels. The throw ends the whole read, not just this link.
  if (link.level < sheet.level) throw TerravaException(TerravaError::LowerLevelLinkUsed);
  if (link.level == sheet.level) return link.sheetIndex == sheetIndex;
  ChainSteps steps(map.sheets.size());
  // Follows `next` to the first sheet of the link's level and compares its index. If sheet 7 on
  // level 0 leads to 3 on level 1 and then 1 on level 2, a link of level 2 belongs only if its
  // sheet index is 1. Each step is counted, with the number of sheets given as the bound.
  for (std::uint16_t k = sheet.next; k != kNoZuyou && k < map.sheets.size(); k = map.sheets[k].next) {
    steps.step();
    if (map.sheets[k].level == link.level) return k == link.sheetIndex;
  }
  throw TerravaException(TerravaError::LevelNotFound);
}

const TerravaBackgroundRecord* recordWithId(const std::vector<TerravaBackgroundRecord>& records,
                                            std::uint16_t id) {
  for (const auto& r : records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// The element as the link scanner reads it: its stored parts are the boundary lists of the
// levels 4, 3, 2 and 1 in that order.
BackgroundRoadLink scannerElement(const TerravaRoadLinkElement& e) {
  // The two orders are opposite: boundaries[k] comes from parts[3 - k], so boundaries[0] holds
  // level 1.
  BackgroundRoadLink b;
  b.firstLinkID = e.firstLinkId;
  b.lastLinkID = e.lastLinkId;
  b.firstPointIndex = e.w;
  b.pointCount = static_cast<std::int8_t>(e.h);
  b.boundaries[0] = e.parts[3];
  b.boundaries[1] = e.parts[2];
  b.boundaries[2] = e.parts[1];
  b.boundaries[3] = e.parts[0];
  return b;
}

void writeElementSpan(const TerravaRoadLinkElement& e, const std::vector<TerravaBackgroundRecord>& records,
                      std::uint32_t wanted, std::uint32_t mask, bool reverse, RecordWriter& out) {
  const TerravaBackgroundRecord* r = records.empty() ? nullptr : recordWithId(records, e.v);
  if (!r)
    throw TerravaException(TerravaError::InconsistentData, "no associated background record for the LinkID");
  const BackgroundRoadLink element = scannerElement(e);
  LinkIDScanner scan(element);
  // Moves to the first part of the element whose ID matches under the mask. An element may span
  // the wanted ID in its range and still have no such part; it then writes nothing.
  while ((scan.current & mask) != wanted) {
    if (scan.next() == 0) return;
  }
  const std::int32_t from = scan.fromShapeIndex();
  // The end grows over the matching parts that follow directly and stops at the first that
  // differs, so one wanted ID of a coarser rank can cover several parts.
  std::int32_t to = scan.toShapeIndex();
  while (scan.next() != 0 && (scan.current & mask) == wanted) to = scan.toShapeIndex();
  const auto n = static_cast<std::int32_t>(r->points.size());
  if (from >= n || to >= n)
    throw TerravaException(TerravaError::InconsistentData, "road link beyond its shape");
  std::vector<std::uint32_t> indexes;
  // Shape indexes may fall as well as rise: from 5 to 2 gives 5 4 3 2. The loop leaves only after
  // adding `to`, so both ends are included and equal ends give one point.
  const int step = to >= from ? 1 : -1;
  for (std::int32_t i = from;; i += step) {
    indexes.push_back(static_cast<std::uint32_t>(i));
    if (i == to) break;
  }
  // Applied after the span is complete, so it turns round whatever direction the element had: 5 4
  // 3 2 becomes 2 3 4 5.
  if (reverse) std::reverse(indexes.begin(), indexes.end());
  writeShape(out, r->a, r->b, r->c, r->points, indexes);
}

void scanBlock(const TerravaRoadLinkBlock& block, const std::vector<TerravaBackgroundRecord>& records,
               std::uint32_t linkId, RecordWriter& out) {
  // Bit 31 asks for the reverse direction and is no part of the comparison; bits 29 and 30 give
  // the kind. For 0xA0000005 the wanted ID is 0x20000005, the kind is 1 and the points are
  // reversed.
  const std::uint32_t wanted = linkId & 0x7FFFFFFF;
  const int kind = static_cast<int>((wanted >> 29) & 3);
  if (block.entryNumbers[kind] == 0) return;
  const std::size_t count = block.elements.size();
  // Entry numbers count from 1, and 0 means that the block has no element of the kind. A kind ends
  // where the next one present begins: with entries 1, 0, 4, 0 and 6 elements, kind 0 covers
  // indexes 0 to 2 and kind 2 covers 3 to 5.
  const std::size_t from = block.entryNumbers[kind] - 1u;
  std::size_t to = count;
  for (int k = kind + 1; k < 4; ++k) {
    if (block.entryNumbers[k] != 0) {
      to = block.entryNumbers[k] - 1u;
      break;
    }
  }
  if (to > count) to = count;
  const auto mask =
      static_cast<std::uint32_t>(RankedLinkID(wanted, static_cast<std::uint8_t>(kind)).significantMask());
  for (std::size_t i = from; i < to; ++i) {
    const TerravaRoadLinkElement& e = block.elements[i];
    // A cheap test on the element's first and last ID under the mask, so that only elements whose
    // range takes in the wanted ID are scanned part by part.
    if (!((e.firstLinkId & mask) <= wanted && wanted <= (e.lastLinkId & mask))) continue;
    // The element has no shape record of its own, so it is written as one point at its position, 8
    // + 8 = 16 bytes. The head is borrowed from the layer's first record; without records there is
    // none to borrow and the element is skipped.
    if (e.v == 0xFFFF) {
      if (records.empty()) continue;
      std::uint8_t* p = out.record(16);
      p[0] = records[0].a;
      p[1] = records[0].b;
      p[2] = records[0].c;
      put(p, 4, std::uint16_t{1});
      put(p, 8, e.position.x);
      put(p, 12, e.position.y);
      continue;
    }
    writeElementSpan(e, records, wanted, mask, (linkId & 0x80000000u) != 0, out);
  }
}

const std::vector<TerravaBackgroundRecord>* optionRecords(const CachedUnit& unit, std::uint8_t layer) {
  // List 1 is searched before list 0, so it wins when both hold the layer.
  for (int list : {1, 0}) {
    for (const auto& option : unit.optionBackgrounds[list]) {
      if (option.layer == layer) return &option.records;
    }
  }
  return nullptr;
}

}  // namespace

void writeRoadLinkUnit(const CachedUnit& unit, RecordWriter& out, const TerravaReadState& state,
                       const MapWindowEntry& w) {
  if (!unit.roadLinks || !state.links) return;
  const MapHandleEntry& map = MapHandleTable::instance().checked(w.mapHandle);
  // linkBelongs indexes the sheets by the unit's sheet number without a check of its own, so the
  // number is checked here.
  if (unit.sheet >= map.sheets.size()) return;
  const bool mode = state.kindA != 0;
  const bool detail = state.kindB != 0;
  for (std::uint16_t k = 0; k < state.linkCount; ++k) {
    const TerravaUniqueLinkID3& link = state.links[k];
    // An ID of 0 is an unused place in the list. It is tested first because linkBelongs can throw
    // on its level.
    if (link.linkID == 0 || !linkBelongs(link, map, unit.sheet)) continue;
    scanBlock(*unit.roadLinks, unit.mainBackgrounds.records, link.linkID, out);
    for (const TerravaRoadLinkBlock& block : unit.furtherRoadLinks) {
      // The main layer's block is always scanned. A further block on the second layer needs mode 0
      // or a view set below 4, and one on an option layer needs mode 0.
      if ((!mode || detail) && unit.secondBackgrounds.present &&
          block.backgroundLayer == unit.secondBackgrounds.layer) {
        scanBlock(block, unit.secondBackgrounds.records, link.linkID, out);
      } else if (!mode) {
        if (const auto* records = optionRecords(unit, block.backgroundLayer))
          scanBlock(block, *records, link.linkID, out);
      }
    }
  }
}

namespace {

// The window's road-link search and read; the detail level reads level 0 with view set 12 and
// the window is put back as it was, also when the read throws.
long roadLinkRead(std::int16_t window, const MapRectangle* rect, std::uint16_t linkCount,
                  const TerravaUniqueLinkID3* links, int mode, unsigned long bytes, void* buffer,
                  TerravaReadState* state) {
  ReadStart start{ReadKind::BackgroundByRoadLinks, kDetail, rect};
  bool empty = false;
  MapWindowEntry& w = checkReadStart(window, state, start, empty);
  if (empty || linkCount == 0) {
    state->currentUnit = nullptr;
    return 0;
  }
  MapHandleEntry& map = MapHandleTable::instance().checked(w.mapHandle);
  const bool detailLevel = w.level == -1;
  const TerravaViewSet savedViewSet = w.viewSet;
  const std::uint8_t savedFriction = w.scaleFriction;
  // Forgets the window's searches, so the units found under one level and view set are not reused
  // under another. It is needed both after the switch to level 0 and after the switch back.
  auto reset = [&] {
    w.searchNeeded = 1;
    w.roadLinkSearchDone[0] = w.roadLinkSearchDone[1] = 0;
  };
  if (detailLevel) {
    w.level = 0;
    w.viewSet = 12;
    w.scaleFriction = 0;
    reset();
  }
  // Also clears the request flags, because a throw inside searchWindow skips the lines that would
  // clear them.
  auto restore = [&] {
    w.routeUnitsRequested = w.roadLinksRequested = 0;
    if (detailLevel) {
      w.level = -1;
      w.viewSet = savedViewSet;
      // The friction of the detail level's own view set, not 0, so that later symbol reads keep it.
      w.scaleFriction = savedFriction;
      reset();
    }
  };
  try {
    // A search for mode 0 marks both entries as done and so also serves a later read with another
    // mode. The search for the other modes marks only its own, so a mode 0 read after it searches
    // again.
    if (mode == 0 && !w.roadLinkSearchDone[0]) {
      w.routeUnitsRequested = 1;
      searchWindow(window, w, map);
      w.routeUnitsRequested = 0;
      w.roadLinkSearchDone[0] = w.roadLinkSearchDone[1] = 1;
    } else if (mode != 0 && !w.roadLinkSearchDone[1]) {
      w.roadLinksRequested = 1;
      searchWindow(window, w, map);
      w.roadLinksRequested = 0;
      w.roadLinkSearchDone[1] = 1;
    }
    UnitList& listB = windowUnitList(window, map, 1);
    // Mode 0 starts from the second unit list when that has units; otherwise, and for the other
    // modes, the first list is used.
    TerravaUnitListNode* first =
        mode == 0 && !listB.empty() ? listB.head : windowUnitList(window, map, 0).head;
    start.kindA = mode != 0 ? 1 : 0;
    // Taken after the switch above, so a read on the detail level sees view set 12 here and gets
    // 0.
    start.kindB = w.viewSet < 4 ? 1 : 0;
    state->linkCount = linkCount;
    // Only the pointer is kept, and the unit writer reads the links through it. The caller's array
    // must stay valid for as long as the state is used to continue the read.
    state->links = links;
    const long n = fillAndRun(window, w, *state, start, first, bytes, buffer);
    restore();
    return n;
  } catch (...) {
    restore();
    throw;
  }
}

long backgroundRead(std::int16_t window, const MapRectangle* rect, unsigned long bytes, void* buffer,
                    TerravaReadState* state) {
  return startRead(window, state, ReadStart{ReadKind::Background, kDetail, rect}, bytes, buffer);
}

long backgroundInformationRead(std::int16_t window, const MapRectangle* rect, int only, unsigned long bytes,
                               void* buffer, TerravaReadState* state) {
  ReadStart start{ReadKind::BackgroundAndInformation2, kDetail, rect};
  start.kindA = only != 0 ? 1 : 0;
  return startRead(window, state, start, bytes, buffer);
}

}  // namespace

}  // namespace terrava::detail

using namespace terrava::detail;

// Each kind of read has an overload with a rectangle, which passes its address, and one without,
// which passes null. The type of the buffer tells the plain read from the information read.
long terrava_readBackgroundLayer(std::int16_t window, MapRectangle& rect, unsigned long bufferBytes,
                                 TerravaBackground* buffer, TerravaReadState* state) {
  return backgroundRead(window, &rect, bufferBytes, buffer, state);
}
long terrava_readBackgroundLayer(std::int16_t window, unsigned long bufferBytes, TerravaBackground* buffer,
                                 TerravaReadState* state) {
  return backgroundRead(window, nullptr, bufferBytes, buffer, state);
}
long terrava_readBackgroundLayer(std::int16_t window, MapRectangle& rect, int onlyWithInformation,
                                 unsigned long bufferBytes, TerravaBackgroundAndInformation2* buffer,
                                 TerravaReadState* state) {
  return backgroundInformationRead(window, &rect, onlyWithInformation, bufferBytes, buffer, state);
}
long terrava_readBackgroundLayer(std::int16_t window, int onlyWithInformation, unsigned long bufferBytes,
                                 TerravaBackgroundAndInformation2* buffer, TerravaReadState* state) {
  return backgroundInformationRead(window, nullptr, onlyWithInformation, bufferBytes, buffer, state);
}
// With a link count of 0 the read returns 0 before any search is made.
long terrava_readBackgroundLayer(std::int16_t window, MapRectangle& rect, std::uint16_t linkCount,
                                 const TerravaUniqueLinkID3* links, int mode, unsigned long bufferBytes,
                                 TerravaBackground* buffer, TerravaReadState* state) {
  return roadLinkRead(window, &rect, linkCount, links, mode, bufferBytes, buffer, state);
}
long terrava_readBackgroundLayer(std::int16_t window, std::uint16_t linkCount,
                                 const TerravaUniqueLinkID3* links, int mode, unsigned long bufferBytes,
                                 TerravaBackground* buffer, TerravaReadState* state) {
  return roadLinkRead(window, nullptr, linkCount, links, mode, bufferBytes, buffer, state);
}
