/*
 * Hands each layer of a unit to the routine for its kind, which turns the layer's 16-bit fields
 * inside the unit's own bytes. Turning a field twice would restore the disc order on a
 * little-endian machine, so prepared positions are remembered and a repeated one is skipped. A
 * refusal can come midway through a layer and leave it partly turned.
 */
#include "disc/unit_preparation.h"

#include <algorithm>

#include "disc/byte_order.h"
#include "disc/disc_unit.h"
#include "disc/layer_records.h"
#include "disc/tv_exception.h"

namespace tilewright {

namespace {

void need(bool ok) {
  if (!ok) throwInconsistentDisc();
}

}  // namespace

void LayerPreparer::prepare(std::uint8_t kind, std::uint16_t offset, std::uint16_t size) {
  switch (kind) {
    case DiscUnit::kSymbols:
    case DiscUnit::kBackgrounds:
    case DiscUnit::kService:
    case DiscUnit::kOptionSymbols:
    case DiscUnit::kOptionBackgrounds:
    case DiscUnit::kKind12:
      break;
    default:
      return;  // the conversion reads no other kind
  }
  // Checked before the position is claimed, and before subspan, which does not check bounds
  // itself.
  need(fitsIn(offset, size, unit_.size()));
  if (!claim(offset)) return;
  const std::span<std::uint8_t> layer = unit_.subspan(offset, size);
  switch (kind) {
    case DiscUnit::kSymbols:
    case DiscUnit::kOptionSymbols:
      symbols(layer);
      break;
    case DiscUnit::kBackgrounds:
    case DiscUnit::kOptionBackgrounds:
      backgrounds(layer);
      break;
    case DiscUnit::kService:
      service(layer);
      break;
    default:
      kind12(layer);
      break;
  }
}

bool LayerPreparer::claim(std::uint16_t offset) {
  if (std::find(done_.begin(), done_.end(), offset) != done_.end()) return false;
  done_.push_back(offset);
  return true;
}

void LayerPreparer::symbols(std::span<std::uint8_t> layer) {
  walkSymbols(layer, [](std::span<std::uint8_t> r) {
    for (int field = 1; field <= 7; field += 2) toNative16(&r[field]);
  });
}

void LayerPreparer::backgrounds(std::span<std::uint8_t> layer) {
  walkBackgrounds<FieldOrder::Disc>(layer, [](std::span<std::uint8_t> r) {
    for (int field : {0, 3, 6, 8}) toNative16(&r[field]);
  });
}

void LayerPreparer::service(std::span<std::uint8_t> layer) {
  need(layer.size() >= 6);
  // The header fields are turned before the walk, which is why this walker is told machine order.
  for (int field : {0, 2, 4}) toNative16(&layer[field]);
  // Records may share their information; it is turned once.
  std::vector<std::size_t> informationDone;
  walkServices<FieldOrder::Machine>(layer, [&](const ServiceHeader& header, std::span<std::uint8_t> r) {
    for (int field : {1, 3, 5}) toNative16(&r[field]);
    if (r[0] == 0) return;
    // The field at 1 was turned just above, so it is read in machine order; it counts from
    // header.information.
    const std::size_t at = header.information + loadU16(&r[1]);
    if (std::find(informationDone.begin(), informationDone.end(), at) != informationDone.end()) return;
    need(fitsIn(at, 4, layer.size()));
    informationDone.push_back(at);
    toNative16(&layer[at]);
    toNative16(&layer[at + 2]);
  });
}

void LayerPreparer::kind12(std::span<std::uint8_t> layer) {
  walkKind12<FieldOrder::Disc>(layer, [](std::span<std::uint8_t> r) {
    // Read before the field is turned, while it is still big-endian. A zero head leaves two fields
    // to turn; otherwise a third follows at 4 and further ones from 6, so two of those lie at 6
    // and 8.
    const std::uint16_t head = static_cast<std::uint16_t>(platform::loadBigEndian<2>(&r[0]));
    toNative16(&r[0]);
    toNative16(&r[2]);
    if (head == 0) return;
    toNative16(&r[4]);
    for (std::size_t k = 0; k < kind12Further(head); ++k) toNative16(&r[6 + 2 * k]);
  });
}

}  // namespace tilewright
