/*
 * Runs resumable reads that copy the records of a window's units into a caller's buffer. A start
 * checks its arguments, searches the window if its units are out of date and fills the caller's
 * read state; the loop then walks the unit list from that state, and later calls resume at the
 * stored node. The state and the window each hold a search generation, and the two must agree
 * before a node is touched.
 */
#include "windows/layer_read.h"

#include <shared_mutex>

#include "maps/map_handle_table.h"
#include "units/unit_cache.h"
#include "windows/map_window.h"
#include "windows/window_search.h"

namespace terrava::detail {

namespace {

// The kind comes from a state that the caller holds, so it may be outside the enumeration; the
// null result lets runReadLoop refuse it.
UnitWriter writerOf(std::int32_t kind) {
  switch (static_cast<ReadKind>(kind)) {
    case ReadKind::Symbol:
      return writeSymbolUnit;
    case ReadKind::SymbolAndInformation2:
      return writeSymbolAndInformationUnit;
    case ReadKind::Background:
      return writeBackgroundUnit;
    case ReadKind::BackgroundAndInformation2:
      return writeBackgroundAndInformationUnit;
    case ReadKind::BackgroundByRoadLinks:
      return writeRoadLinkUnit;
    case ReadKind::Service:
      return writeServiceUnit;
  }
  return nullptr;
}

bool emptyRect(const MapRectangle& r) { return r.width == 0 || r.height == 0; }

}  // namespace

// Without a selection, or for a layer at or beyond the count, the answer is false, so the caller's
// array is not read past its stated length.
bool layerSelected(const MapWindowEntry& w, std::uint8_t layer) {
  return w.layerSelection && layer < w.layerCount && w.layerSelection[layer] != 0;
}

MapWindowEntry& checkReadStart(std::int16_t window, TerravaReadState* state, const ReadStart& start,
                               bool& empty) {
  MapWindowEntry& w = WindowTable::instance().checked(window, start.detail);
  if (!state) throw TerravaException(TerravaError::NullReadState, start.detail);
  if (start.needsSelection && (!w.layerSelection || w.layerCount == 0))
    throw TerravaException(TerravaError::OptionLayerNotSelected, start.detail);
  state->continuation = static_cast<std::int32_t>(start.kind);
  empty = (start.rect && emptyRect(*start.rect)) || emptyRect(w.rect);
  // A null unit marks the read as complete, so a follow-up call with this state returns 0.
  if (empty) state->currentUnit = nullptr;
  return w;
}

long fillAndRun(std::int16_t window, MapWindowEntry& w, TerravaReadState& state, const ReadStart& start,
                TerravaUnitListNode* first, unsigned long bufferBytes, void* buffer) {
  MapHandleEntry& map = MapHandleTable::instance().checked(w.mapHandle);
  state.window = window;
  if (start.rect) {
    state.readRect.setFrom(*start.rect);
  } else {
    state.readRect = w.readRect;
  }
  state.currentUnit = first;
  state.unitReadMaxCount = map.unitReadMax;
  // The callback takes precedence over the fixed kindA value.
  state.kindA = start.kindAOf ? start.kindAOf(w) : start.kindA;
  state.selection = start.needsSelection ? w.layerSelection : nullptr;
  state.selectionCount = start.needsSelection ? w.layerCount : 0;
  state.kindB = start.kindB;
  // Must be copied after any search for this read, or the loop would refuse the state.
  state.searchGeneration = w.searchGeneration;
  return runReadLoop(state, bufferBytes, buffer, start.detail);
}

long startRead(std::int16_t window, TerravaReadState* state, const ReadStart& start,
               unsigned long bufferBytes, void* buffer) {
  bool empty = false;
  MapWindowEntry& w = checkReadStart(window, state, start, empty);
  if (empty) return 0;
  MapHandleEntry& map = MapHandleTable::instance().checked(w.mapHandle);
  if (w.searchNeeded) {
    searchWindow(window, w, map);
    // Cleared only once the search has returned, so a search that throws is repeated by the next
    // read.
    w.searchNeeded = 0;
  }
  return fillAndRun(window, w, *state, start, windowUnitList(window, map, 0).head, bufferBytes, buffer);
}

long runReadLoop(TerravaReadState& state, unsigned long bufferBytes, void* buffer, const char* detail) {
  // Tested before the window, so a completed state yields 0 even after its window was undefined.
  if (!state.currentUnit) return 0;
  const UnitWriter write = writerOf(state.continuation);
  WindowTable& table = WindowTable::instance();
  // The state walks the unit list of one window search: a later search, a redefinition or an
  // undefinition freed or reused its nodes.
  if (!write || state.window < 0 || state.window >= table.used() || table.entry(state.window).isFree() ||
      table.entry(state.window).searchGeneration != state.searchGeneration) {
    throw TerravaException(TerravaError::UnknownReadState, detail);
  }
  // The reserve must leave room for records; a smaller buffer could only ever end the read.
  if (!buffer || bufferBytes <= kTerravaReadReserve)
    throw TerravaException(TerravaError::ReadBufferTooShort, detail);
  const MapWindowEntry& w = table.entry(state.window);
  state.writeLimit = static_cast<std::uint32_t>(bufferBytes - kTerravaReadReserve);
  // A service read starts as if layer 0 had been announced, so leading layer 0 records get no
  // marker. The other kinds start at -1, which no layer number equals, so their first marker is
  // always written.
  const int initialMarker =
      static_cast<ReadKind>(state.continuation) == ReadKind::Service ? 0 : RecordWriter::kNoMarker;
  RecordWriter out(static_cast<std::uint8_t*>(buffer), bufferBytes, state.writeLimit, initialMarker);
  const bool everyUnitCounts = static_cast<ReadKind>(state.continuation) == ReadKind::SymbolAndInformation2;
  // A count of 0 would end every read before its first unit.
  const std::uint16_t max = state.unitReadMaxCount ? state.unitReadMaxCount : 1;
  std::uint16_t counted = 0;
  while (state.currentUnit && counted < max) {
    TerravaUnitListNode* node = state.currentUnit;
    try {
      // The shared lock covers one unit's write and is released by unwinding before the handler
      // below runs.
      std::shared_lock content(node->unit->contentLock);
      write(*node->unit, out, state, w);
    } catch (const ReadBufferException& full) {
      state.currentUnit = node->next;
      if (full.position > 0) return static_cast<long>(full.position);
      // Nothing fits in this buffer from this unit: returning 0 would end the read, so go on.
      continue;
    }
    // Apart from the symbol-and-information read, units count only once this call has output. With
    // a maximum of 2, two empty units followed by two filled ones are all visited, and the count
    // goes 0, 0, 1, 2.
    if (everyUnitCounts || out.position() > 0) ++counted;
    state.currentUnit = node->next;
  }
  return static_cast<long>(out.position());
}

}  // namespace terrava::detail

long terrava_readWithState(TerravaReadState* state, unsigned long bufferBytes, void* buffer) {
  if (!state) throw TerravaException(TerravaError::NullReadState, "readWithState");
  return terrava::detail::runReadLoop(*state, bufferBytes, buffer, "readWithState");
}
