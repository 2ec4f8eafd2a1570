#pragma once
// The frame that every resumable layer read shares: the read start (checks, window search,
// filling the caller's read state), the per-call loop over the window's pinned units, and the
// record writer that keeps every record before the buffer's reserve and inside the buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "terrava/layer_reads.h"
#include "units/unit_records.h"

namespace terrava::detail {

struct MapWindowEntry;

// The continuation of a read state.
enum class ReadKind : std::int32_t {
  Symbol = 0,
  SymbolAndInformation2 = 1,
  Background = 2,
  BackgroundAndInformation2 = 3,
  BackgroundByRoadLinks = 4,
  Service = 5,
};

// A record that does not fit: thrown by the writer, caught by the loop.
struct ReadBufferException {
  std::size_t position;
};

class RecordWriter {
 public:
  static constexpr int kNoMarker = -1;

  RecordWriter(std::uint8_t* buffer, std::size_t bytes, std::size_t limit, int lastMarker)
      : buffer_(buffer), bytes_(bytes), limit_(limit), lastMarker_(lastMarker) {}

  std::size_t position() const { return position_; }

  // Throws when the write position has reached the limit.
  void testLimit() const {
    if (position_ >= limit_) throw ReadBufferException{position_};
  }
  // Room for a record of `length` bytes after the limit test; returns its first byte.
  std::uint8_t* record(std::size_t length) {
    testLimit();
    return unlimited(length);
  }
  // Room for a record without the limit test; it must still end inside the buffer.
  std::uint8_t* unlimited(std::size_t length) {
    if (length > bytes_ - position_) throw ReadBufferException{position_};
    std::uint8_t* p = buffer_ + position_;
    position_ += length;
    return p;
  }
  // {0x80, layer} when the layer differs from the last marker of this call. The reserve after
  // the limit holds it; the end of the buffer is never passed.
  void marker(std::uint8_t layer) {
    if (lastMarker_ == layer) return;
    std::uint8_t* p = unlimited(2);
    p[0] = 0x80;
    p[1] = layer;
    lastMarker_ = layer;
  }

 private:
  std::uint8_t* buffer_;
  std::size_t bytes_;
  std::size_t limit_;
  std::size_t position_ = 0;
  int lastMarker_;
};

template <class T>
void put(std::uint8_t* record, std::size_t at, T value) {
  std::memcpy(record + at, &value, sizeof value);
}
inline void putBytes(std::uint8_t* record, std::size_t at, const std::string& s) {
  if (!s.empty()) std::memcpy(record + at, s.data(), s.size());
}

// An information record as the symbol-and-information and background-and-information reads
// write it after its record: a code pair in 6 bytes, else kind, a pad byte, the name length and
// the name. A missing one (a table shorter than its list) is written as kind 2, none, so that the
// caller's decoding stays in step.
inline std::size_t informationLength(const TerravaInformationRecord* info) {
  if (info && info->kind == 1) return 6;
  return 3 + (info ? info->name.size() : 0);
}
inline void writeInformation(std::uint8_t* p, const TerravaInformationRecord* info) {
  if (info && info->kind == 1) {
    p[0] = 1;
    put(p, 2, info->a);
    put(p, 4, info->b);
    return;
  }
  p[0] = info ? info->kind : 2;
  const std::string empty;
  const std::string& name = info ? info->name : empty;
  p[2] = static_cast<std::uint8_t>(name.size());
  putBytes(p, 3, name);
}

// Writes one unit's records of the state's kind.
using UnitWriter = void (*)(const CachedUnit& unit, RecordWriter& out, const TerravaReadState& state,
                            const MapWindowEntry& window);

void writeSymbolUnit(const CachedUnit&, RecordWriter&, const TerravaReadState&, const MapWindowEntry&);
void writeSymbolAndInformationUnit(const CachedUnit&, RecordWriter&, const TerravaReadState&,
                                   const MapWindowEntry&);
void writeServiceUnit(const CachedUnit&, RecordWriter&, const TerravaReadState&, const MapWindowEntry&);
void writeBackgroundUnit(const CachedUnit&, RecordWriter&, const TerravaReadState&, const MapWindowEntry&);
void writeBackgroundAndInformationUnit(const CachedUnit&, RecordWriter&, const TerravaReadState&,
                                       const MapWindowEntry&);
void writeRoadLinkUnit(const CachedUnit&, RecordWriter&, const TerravaReadState&, const MapWindowEntry&);

// What a read start needs beyond the common steps.
struct ReadStart {
  ReadKind kind;
  const char* detail;
  const MapRectangle* rect = nullptr;  // null: the window's read rectangle
  std::uint32_t kindA = 0;
  std::uint32_t kindB = 0;
  // When set, kind word A is taken from the window as the read starts (the symbol read's friction).
  std::uint32_t (*kindAOf)(const MapWindowEntry&) = nullptr;
  // The service read: 1068 without a layer selection, which the state keeps.
  bool needsSelection = false;
};

// Steps 1-3 of a read start: the window (1026) and the state (1084); false when the read
// rectangle or the window's rectangle is empty (the state is then complete).
MapWindowEntry& checkReadStart(std::int16_t window, TerravaReadState* state, const ReadStart& start,
                               bool& empty);
// Steps 4-6 for the ordinary reads: search when needed, fill the state, run the loop.
long startRead(std::int16_t window, TerravaReadState* state, const ReadStart& start,
               unsigned long bufferBytes, void* buffer);
// Fills the state from the window and runs the loop from the given list node.
long fillAndRun(std::int16_t window, MapWindowEntry& w, TerravaReadState& state, const ReadStart& start,
                TerravaUnitListNode* first, unsigned long bufferBytes, void* buffer);
// The loop of one call.
long runReadLoop(TerravaReadState& state, unsigned long bufferBytes, void* buffer, const char* detail);

// Whether a layer number is selected in the window's layer selection.
bool layerSelected(const MapWindowEntry& w, std::uint8_t layer);

}  // namespace terrava::detail
