/*
 * Builds a unit in two passes: the layers' data goes in behind a directory left blank, then the
 * entries are filled in from the offsets and sizes noted on the way. placeLayers does the first
 * pass for ordinary, detail and extension layers alike, writeEntry the second. Extension layers go
 * into a writer of their own, so their offsets start again at 0.
 */
#include "testing/discbuilder/unit_writer.h"

#include <stdexcept>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

namespace {

std::uint16_t fit16(std::size_t v) {
  if (v > 0xFFFF) throw std::invalid_argument("unit larger than its 16-bit offsets");
  return static_cast<std::uint16_t>(v);
}

struct Placed {
  std::uint8_t number, kind;
  std::size_t offset, size;
};

// Appends the layers' data at the writer's end and gives their entries (offsets from `from`).
std::vector<Placed> placeLayers(ByteWriter& w, const std::vector<LayerSpec>& layers, std::size_t from) {
  std::vector<Placed> out;
  for (const LayerSpec& l : layers) {
    const std::vector<std::uint8_t> data = encodeLayer(l);
    const std::size_t at = w.size();
    w.at(at).bytes(data);
    out.push_back({l.number, l.kind, at - from, data.size()});
  }
  return out;
}

void writeEntry(ByteWriter& w, const Placed& e) {
  w.u8(e.number).u8(e.kind).u16(fit16(e.offset)).u16(fit16(e.size));
}

}  // namespace

EncodedUnit encodeUnit(const UnitSpec& unit) {
  const bool detail = !unit.detailLayers.empty();
  const bool extension = !unit.extensionLayers.empty();
  const std::size_t count =
      unit.layers.size() + (detail ? 1 : 0) + (extension ? 1 + unit.extensionLayers.size() : 0);
  if (count > 255) throw std::invalid_argument("more than 255 directory entries");

  ByteWriter w;
  // The room must be exact before a layer is placed, as offsets count from the unit's first byte.
  // One ordinary and one detail layer make count 2, so the first layer starts at 6 + 12 = 18.
  w.zeros(6 + 6 * count);
  const std::vector<Placed> main = placeLayers(w, unit.layers, 0);
  Placed detailEntry{unit.detailLayerNumber, kDetailDirectory, 0, 0};
  if (detail) {
    // Two unread bytes, a 16-bit count (the reader takes its low byte), then the entries.
    const std::size_t at = w.size();
    const std::size_t size = 4 + 6 * unit.detailLayers.size();
    w.at(at).zeros(size);
    const std::vector<Placed> entries = placeLayers(w, unit.detailLayers, 0);
    w.at(at + 2).u16(fit16(entries.size()));
    for (const Placed& e : entries) writeEntry(w, e);
    detailEntry.offset = at;
    detailEntry.size = size;
  }

  EncodedUnit out;
  std::vector<Placed> behind;
  ByteWriter ext;
  if (extension) behind = placeLayers(ext, unit.extensionLayers, 0);

  w.at(5).u8(static_cast<std::uint8_t>(count));
  for (const Placed& e : main) writeEntry(w, e);
  if (detail) writeEntry(w, detailEntry);
  if (extension) {
    // The ordinary and detail data are in place by now, so this size is final.
    writeEntry(w, {0, kExtension, w.size(), 0});
    for (const Placed& e : behind) writeEntry(w, e);
  }
  out.bytes = w.take();
  // Called for its throw alone: offsets and sizes that fit can still add up past 65535.
  fit16(out.bytes.size());
  out.extension = ext.take();
  return out;
}

}  // namespace discbuilder
