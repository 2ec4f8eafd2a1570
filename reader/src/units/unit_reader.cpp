/*
 * Turns the bytes of one map unit into the record lists of its cached unit, reading only the
 * layers a window asks for and the unit still lacks. A read first parses the unit's directory,
 * brings the per-layer state in `pending` up to date and derives the request from it. It then
 * fetches each wanted layer through UnitLayers and hands it to the decoder for its kind. Before
 * that, a caller can use pendingLayersFor and needsReload to see from the same state whether a
 * read is due. Directory order matters throughout, since an entry of kind 254 moves the base of
 * the entries after it.
 */
#include "units/unit_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "terrava/terrava_exception.h"
#include "units/unit_layers.h"
#include "windows/map_window.h"

namespace terrava::detail {

namespace {

// One six-byte directory entry. Kinds 0, 1, 9, 10 and 14 count `offset` from the unit's first
// byte; kinds 3, 5, 6, 7, 11 and 13 count it from the base set by the latest kind 254 entry, which
// is 0 until one appears.
struct DirectoryEntry {
  std::uint8_t layer;
  std::uint8_t kind;
  std::uint16_t offset;
  std::uint16_t size;
};

std::vector<DirectoryEntry> readDirectory(const LayerBytes& bytes, std::size_t countAt,
                                          std::size_t entriesAt) {
  const std::uint8_t n = bytes.u8(countAt);
  // Covers the whole table in one range check before any entry is read; the largest count, 255,
  // needs 1530 bytes.
  bytes.at(entriesAt, std::size_t{n} * 6);
  std::vector<DirectoryEntry> dir(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t at = entriesAt + 6 * k;
    dir[k] = {bytes.u8(at), bytes.u8(at + 1), bytes.u16(at + 2), bytes.u16(at + 4)};
  }
  return dir;
}

// Puts a freshly decoded table in the unit's slot, its bytes counted in place of the old one's.
template <class Table>
void replaceTable(std::unique_ptr<Table>& slot, Table table, std::uint64_t& byteCount) {
  // Allocated before the count or the slot changes, so a failed allocation leaves the old table in
  // place and correctly counted.
  auto fresh = std::make_unique<Table>(std::move(table));
  if (slot) byteCount -= slot->size;
  byteCount += fresh->size;
  slot = std::move(fresh);
}

// Where the layers read at an extension offset begin and end, counted from the unit's first
// byte ({0, 0} without any).
std::pair<std::uint32_t, std::uint32_t> extensionSpan(const std::vector<DirectoryEntry>& dir) {
  // Follows the kind 254 markers just as the loop in readUnitLayers does, so the two must list the
  // same extension kinds. With a marker at 1000 and a kind 6 entry at offset 40 of size 200, the
  // span is {1040, 1240}.
  std::uint32_t extension = 0;
  std::uint32_t start = 0xFFFFFFFF, end = 0;
  for (const DirectoryEntry& e : dir) {
    switch (e.kind) {
      case 254:
        extension = e.offset;
        break;
      case 3:
      case 5:
      case 6:
      case 7:
      case 11:
      case 13:
        start = std::min(start, extension + e.offset);
        end = std::max(end, extension + e.offset + e.size);
        break;
      default:
        break;
    }
  }
  return end == 0 ? std::pair<std::uint32_t, std::uint32_t>{0, 0} : std::pair{start, end};
}

enum class Pass { Ordinary, Detail };

// Selects the half of a state byte that belongs to the pass: for 0x7F the ordinary pass sees F and
// the detail pass 7.
std::uint8_t nibble(std::uint8_t b, Pass pass) { return pass == Pass::Ordinary ? b & 15 : b >> 4; }
std::uint8_t withNibble(std::uint8_t b, Pass pass, std::uint8_t n) {
  return pass == Pass::Ordinary ? static_cast<std::uint8_t>((b & 0xF0) | n)
                                : static_cast<std::uint8_t>((b & 0x0F) | (n << 4));
}

// The state holds a byte for every layer number the window's selection names.
void coverSelection(std::vector<std::uint8_t>& state, std::size_t layerCount) {
  // Only ever grows the vector, because a window with a shorter selection must not drop state
  // gathered for another. Added bytes read as not yet examined in both halves.
  if (state.size() < layerCount) state.resize(layerCount, 0x77);
}

// Marks the layers the directory lists and the window has not loaded, and narrows the request
// to them.
LayerRequest updateState(CachedUnit& unit, const std::vector<DirectoryEntry>& dir, Pass pass,
                         const UnitReadContext& context) {
  std::vector<std::uint8_t>& state = unit.pending;
  if (state.empty()) {
    // The pass's own nibble starts at 1, a working mark for "not seen in the directory so far";
    // the other nibble stays 7, so the other pass still counts as not done.
    state.assign(context.layerCount, pass == Pass::Ordinary ? 0x71 : 0x17);
  } else {
    coverSelection(state, context.layerCount);
    for (auto& b : state) {
      // Back to the working mark, except for 0, which must survive so that a layer already loaded
      // is not read twice.
      if (nibble(b, pass) != 0) b = withNibble(b, pass, 1);
    }
  }
  for (const DirectoryEntry& e : dir) {
    if (e.kind == 254) continue;  // an extension marker names no layer
    if (e.layer >= state.size()) throw TerravaException(TerravaError::LayerNumberMapTooShort);
    std::uint8_t& b = state[e.layer];
    if (nibble(b, pass) == 1) {
      b = withNibble(b, pass, pass == Pass::Ordinary ? 0xF : 0xE);
    } else {
      // A layer whose nibble is already 0 needs nothing from the detail directory either, so its
      // high nibble is cleared too.
      b &= 0x0F;
    }
  }
  for (auto& b : state) {
    if (nibble(b, pass) == 0xE) b = withNibble(b, pass, 0xF);
    // Layers still at the working mark were not listed, so there is nothing to load for them.
    // After this loop no nibble of the pass is 7, which is how readUnitLayers knows that the pass
    // has been done.
    if (nibble(b, pass) == 1) b = withNibble(b, pass, 0);
  }
  std::vector<std::uint8_t> request(context.layerCount);
  for (std::size_t i = 0; i < request.size(); ++i) {
    // A listed layer has F here, so the selection's low four bits pass through: F & 2 gives 2. A
    // loaded or unlisted one gives 0 whatever was selected.
    request[i] = static_cast<std::uint8_t>(nibble(state[i], pass) & context.selection[i]);
  }
  return request;
}

// Hands out layers by their position from the unit's first byte. It keeps copies of its own
// because each seekg may replace the stream's buffer, and it must outlive the LayerBytes it
// returns, which refer to those copies.
class UnitLayers {
 public:
  // The unit's bytes are copied from the stream's buffer at its cursor.
  UnitLayers(TerravaObjectByteStream& stream, std::uint32_t unitOffset, std::uint16_t unitSize)
      : stream_(stream),
        unitOffset_(unitOffset),
        unitSize_(unitSize),
        unit_(stream.cursor, stream.cursor + unitSize) {}

  // The unit's own bytes (not the extension bytes taken in with them).
  LayerBytes unitBytes() const { return layerBytes({unit_.data(), unitSize_}); }

  // Takes in the unit's extension layers, [unit end, end), with the unit's bytes when they follow
  // it closely: from the sectors already loaded, or else in one read of the unit and extension
  // together, rather than a read of its own for every extension layer. When that read fails the
  // layers are left to be loaded one by one, so a damaged layer fails only when it is read.
  void takeInExtension(std::uint32_t start, std::uint32_t end) {
    // The order of the tests matters: `end - unit_.size()` is unsigned and is reached only once
    // `end` is known to be larger. The span {0, 0} leaves at the first test. For a unit of 5000
    // bytes, a start of up to 7048 is close enough.
    if (end <= unit_.size() || start > unit_.size() + kAdjacentGap || end - unit_.size() > kLargestExtension)
      return;
    const std::uint8_t* p = stream_.cursor;
    if (!stream_.buffer || p < stream_.buffer || end > std::size_t(stream_.bufferEnd - p)) {
      try {
        stream_.seekg(unitOffset_, end);
      } catch (const TerravaException&) {
        return;
      }
      p = stream_.cursor;
      if (!stream_.buffer || p < stream_.buffer || end > std::size_t(stream_.bufferEnd - p)) return;
    }
    // Unit, gap and extension now lie in one run, so positions from the unit's first byte stay
    // valid for layer(). The assignment can move the storage, so views taken earlier, such as
    // unitBytes(), must not be used afterwards.
    unit_.assign(p, p + end);
  }

  // The layer at `position` bytes from the unit's first byte: from the unit's own bytes when it
  // lies in them, else loaded from the disc into a buffer of its own, since the stream's buffer
  // is replaced by the load.
  LayerBytes layer(std::uint32_t position, std::uint16_t size) {
    // Written as a subtraction after the first test, so that position plus size can never wrap.
    if (position <= unit_.size() && size <= unit_.size() - position) {
      return layerBytes({unit_.data() + position, size});
    }
    stream_.seekg(unitOffset_ + position, size);
    const std::uint8_t* p = stream_.cursor;
    if (size > stream_.bufferEnd - p) inconsistentUnit("unit layer beyond the loaded sectors");
    loaded_.emplace_back(p, p + size);
    return layerBytes(loaded_.back());
  }

 private:
  // An extension that starts at most this far after the unit counts as adjacent to it, and one
  // larger than the largest a unit's 16-bit offsets reach is not taken in whole.
  static constexpr std::uint32_t kAdjacentGap = 2048;
  static constexpr std::uint32_t kLargestExtension = 0x20000;

  TerravaObjectByteStream& stream_;
  std::uint32_t unitOffset_;
  std::uint16_t unitSize_;
  std::vector<std::uint8_t> unit_;
  // Grows by one buffer per separately loaded layer. When the outer vector reallocates, the inner
  // ones are moved and keep their storage, so layers handed out before stay valid.
  std::vector<std::vector<std::uint8_t>> loaded_;
};

// Without a request no option layer is wanted. The index needs no check here because
// readUnitLayers has already compared the layer number with layerCount and sized the request to
// it.
bool requested(const LayerRequest& request, std::uint8_t layer) { return request && (*request)[layer] != 0; }

// Clears both nibbles, so neither directory asks for the layer again. Callers do this before
// decoding, so a layer whose decoding throws is not retried on the next read.
void clearState(CachedUnit& unit, std::uint8_t layer) {
  if (layer < unit.pending.size()) unit.pending[layer] = 0;
}

template <class Record, class Decode>
void readOptionLayer(std::vector<TerravaOptionLayer<Record>>& list, std::uint8_t layer,
                     std::uint64_t& byteCount, Decode&& decode) {
  // The list entry goes in before decoding, so records read ahead of damage stay in the unit. The
  // newest layer stands first, and its fixed 20 bytes are counted here while `decode` adds those
  // of the records.
  list.insert(list.begin(), TerravaOptionLayer<Record>{layer, {}});
  byteCount += 20;
  decode(list.front().records);
}

void readUnitLayers(CachedUnit& unit, TerravaObjectByteStream& stream, std::uint32_t unitOffset,
                    LayerRequest request, const UnitReadContext& context, int textShift) {
  const std::uint16_t unitSize = unit.indexEntry ? unit.indexEntry->size : 0;
  if (!stream.buffer || stream.cursor < stream.buffer || unitSize > stream.bufferEnd - stream.cursor) {
    inconsistentUnit("unit beyond the loaded sectors");
  }
  const UnitConversion conv{stream.originX, stream.originY, stream.scaleX, stream.scaleY};
  UnitLayers layers(stream, unitOffset, unitSize);
  const LayerBytes bytes = layers.unitBytes();

  std::vector<DirectoryEntry> dir = readDirectory(bytes, 5, 6);
  const bool selection = context.hasSelection();
  // Layer 0's nibble stands for the whole pass: 7 means that this directory was never examined. On
  // later reads the request passed in is used as it is.
  if (selection && (unit.pending.empty() || (unit.pending[0] & 15) == 7)) {
    request = updateState(unit, dir, Pass::Ordinary, context);
  }
  // These view sets take their layers from the detail directory when the unit has one. The limit
  // must agree with the one in pendingLayersFor, which picks the nibble by it.
  if (context.viewSet < 4) {
    const DirectoryEntry* detail = nullptr;
    for (const auto& e : dir) {
      if (e.kind == 9) {
        detail = &e;
        break;
      }
    }
    const bool update = selection && (unit.pending.empty() || (unit.pending[0] >> 4) == 7);
    if (detail) {
      const LayerBytes d = bytes.sub(detail->offset, detail->size);
      // Replaces the ordinary directory for the rest of the read. Only the directory itself lies
      // in the kind 9 layer; the offsets of its entries still count from the unit's first byte.
      dir = readDirectory(d, 3, 4);
    } else if (update) {
      if (unit.pending.empty()) unit.pending.assign(context.layerCount, 0x77);
      // Without a detail directory the ordinary one serves both passes, so its result is copied to
      // the high nibble. A listed layer goes from 0x7F to 0xFF, and a loaded one gets 0 in both
      // halves and is not read again.
      for (auto& b : unit.pending) b = static_cast<std::uint8_t>(((b & 15) << 4) | (b & 15));
    }
    if (update) request = updateState(unit, dir, Pass::Detail, context);
  }
  // The loop below admits layer numbers up to layerCount, so the request needs a byte for each of
  // them.
  if (request) coverSelection(*request, context.layerCount);
  {
    const auto [start, end] = extensionSpan(dir);
    layers.takeInExtension(start, end);
  }

  // Fixed before the loop, so that kind 11 blocks are still read after a kind 10 entry has filled
  // unit.roadLinks, yet are not added a second time by a later read.
  const bool roadLinks = context.roadLinks && !unit.roadLinks;
  std::uint32_t extension = 0;
  std::uint8_t previousLayer = 0;
  for (const DirectoryEntry& e : dir) {
    if (request && e.layer >= context.layerCount)
      throw TerravaException(TerravaError::LayerNumberMapTooShort);
    const std::uint32_t extended = extension + e.offset;
    switch (e.kind) {
      case 0:
        if (!unit.mainSymbols.present) {
          // Set before decoding, so a later read of the unit does not append the same records
          // again.
          unit.mainSymbols.present = true;
          unit.mainSymbols.layer = e.layer;
          decodeSymbols(layers.layer(e.offset, e.size), conv, textShift, unit.mainSymbols.records,
                        unit.byteCount);
        }
        break;
      case 1:
        if (!unit.mainBackgrounds.present) {
          unit.mainBackgrounds.present = true;
          unit.mainBackgrounds.layer = e.layer;
          decodeBackgrounds(layers.layer(e.offset, e.size), conv, unit.mainBackgrounds.records,
                            unit.byteCount);
        }
        break;
      case 3:
        if (requested(request, e.layer)) {
          clearState(unit, e.layer);
          TerravaServiceLayer s = decodeServiceLayer(layers.layer(extended, e.size), conv, e.layer);
          unit.byteCount += serviceLayerBytes(s);
          unit.services.insert(unit.services.begin(), std::move(s));
        }
        break;
      case 5:
        if (requested(request, e.layer)) {
          clearState(unit, e.layer);
          replaceTable(unit.extInformationTable,
                       decodeExtInformationTable(layers.layer(extended, e.size), e.layer), unit.byteCount);
        }
        break;
      case 6:
        if (requested(request, e.layer)) {
          // The request value decides where the records go: 2 to the second layer, 1 to a new
          // option layer. Text offsets are not shifted here, unlike those of the main symbols.
          const std::uint8_t which = (*request)[e.layer];
          auto decode = [&](std::vector<TerravaSymbolRecord>& out) {
            decodeSymbols(layers.layer(extended, e.size), conv, 0, out, unit.byteCount);
          };
          if (which == 2) {
            clearState(unit, e.layer);
            unit.secondSymbols.present = true;
            unit.secondSymbols.layer = e.layer;
            decode(unit.secondSymbols.records);
          } else if (which == 1) {
            clearState(unit, e.layer);
            readOptionLayer(unit.optionSymbols, e.layer, unit.byteCount, decode);
          }
        }
        break;
      case 7:
        if (requested(request, e.layer)) {
          const std::uint8_t which = (*request)[e.layer];
          auto decode = [&](std::vector<TerravaBackgroundRecord>& out) {
            decodeBackgrounds(layers.layer(extended, e.size), conv, out, unit.byteCount);
          };
          if (which == 2) {
            clearState(unit, e.layer);
            unit.secondBackgrounds.present = true;
            unit.secondBackgrounds.layer = e.layer;
            decode(unit.secondBackgrounds.records);
          } else if (which == 1 || which == 3) {
            clearState(unit, e.layer);
            // Value 1 goes to the first of the two lists and value 3 to the second.
            readOptionLayer(unit.optionBackgrounds[which == 1 ? 0 : 1], e.layer, unit.byteCount, decode);
          }
        }
        break;
      case 10:
        if (roadLinks && !unit.roadLinks) {
          auto b = std::make_unique<TerravaRoadLinkBlock>(
              decodeRoadLinkBlock(layers.layer(e.offset, e.size), conv, e.layer, unit.mainBackgrounds.layer));
          unit.byteCount += b->size;
          unit.roadLinks = std::move(b);
        }
        break;
      case 11:
        if (roadLinks) {
          TerravaRoadLinkBlock b =
              decodeRoadLinkBlock(layers.layer(extended, e.size), conv, e.layer, previousLayer);
          unit.byteCount += b.size;
          unit.furtherRoadLinks.insert(unit.furtherRoadLinks.begin(), std::move(b));
        }
        break;
      case 13:
        if (requested(request, e.layer)) {
          clearState(unit, e.layer);
          replaceTable(unit.informationTable, decodeInformationTable(layers.layer(extended, e.size), e.layer),
                       unit.byteCount);
        }
        break;
      case 14:
        if (unit.frames.empty()) {
          if (!context.hasImageContext) throw TerravaException(TerravaError::ClutDcNotSet);
          decodeImageLayer(layers.layer(e.offset, e.size), conv, {context.colourTable, context.paletteBase},
                           unit.frames, unit.byteCount);
        }
        break;
      case 254:
        extension = e.offset;
        break;
      default:
        break;
    }
    // Updated for every entry, including those that were skipped, since kind 11 depends on
    // directory position and not on what was loaded.
    previousLayer = e.layer;
  }
  if (context.roadLinks && !unit.roadLinks) {
    // An empty block records that the unit has no kind 10 layer. Without it needsReload would ask
    // for the unit again on each search that wants road links.
    unit.roadLinks = std::make_unique<TerravaRoadLinkBlock>();
    unit.byteCount += unit.roadLinks->size;
  }
}

}  // namespace

// Only borrows the window's selection and colour table, so the context must not outlive them. The
// selection must hold layerCount bytes.
UnitReadContext UnitReadContext::of(const MapWindowEntry& w) {
  UnitReadContext c;
  // An empty selection selects nothing, as no selection.
  c.selection = w.layerCount != 0 ? w.layerSelection : nullptr;
  c.layerCount = c.selection ? w.layerCount : 0;
  c.viewSet = w.viewSet;
  c.hasImageContext = w.dc != nullptr;
  c.colourTable = w.colourTable;
  c.paletteBase = w.dcValue;
  c.roadLinks = w.routeUnitsRequested || w.roadLinksRequested;
  return c;
}

void readUnit(CachedUnit& unit, TerravaObjectByteStream& stream, std::uint32_t unitOffset,
              LayerRequest request, const UnitReadContext& context, int textShift) {
  try {
    readUnitLayers(unit, stream, unitOffset, std::move(request), context, textShift);
  } catch (const std::bad_alloc&) {
    // What was decoded before memory ran out stays in the unit.
    throw TerravaException(TerravaError::NoMoreMemory);
  }
}

PendingLayers pendingLayersFor(const CachedUnit& unit, const UnitReadContext& context) {
  PendingLayers out;
  if (!context.hasSelection() || context.layerCount == 0) return out;
  if (unit.pending.empty()) {
    // The unit was never examined, so any selected layer is reason enough to read it. No mask is
    // given, because readUnit builds the request itself from the directory.
    for (std::size_t i = 0; i < context.layerCount; ++i) out.needed = out.needed || context.selection[i] != 0;
    return out;
  }
  std::vector<std::uint8_t> mask(context.layerCount);
  bool any = false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    // Layer numbers the unit has not examined yet count as pending.
    const std::uint8_t b = i < unit.pending.size() ? unit.pending[i] : 0x77;
    // With state 0x0F and selection 1, view set 2 finds nothing pending (0 & 1), while view set 5
    // gets F & 1 = 1 and asks for the layer.
    mask[i] = static_cast<std::uint8_t>((context.viewSet <= 3 ? b >> 4 : b & 15) & context.selection[i]);
    any = any || mask[i] != 0;
  }
  if (any) {
    out.needed = true;
    out.mask = std::move(mask);
  }
  return out;
}

bool needsReload(const CachedUnit& unit, const UnitReadContext& context, const PendingLayers& pending) {
  if (pending.needed) return true;
  if (unit.mainSymbols.records.empty() && unit.mainBackgrounds.records.empty() && unit.frames.empty())
    return true;
  return context.roadLinks && !unit.roadLinks;
}

}  // namespace terrava::detail
