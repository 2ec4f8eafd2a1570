#include "disc/unit_preparation.h"

#include <algorithm>

#include "disc/byte_order.h"
#include "disc/disc_unit.h"
#include "disc/tv_exception.h"

namespace tilewright {

namespace {

bool isEndMark(const std::uint8_t* p) { return p[0] == 0xFF && p[1] == 0xFF; }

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
  std::size_t at = 0;
  while (at + 2 <= layer.size() && !isEndMark(&layer[at])) {
    need(at + 10 <= layer.size());
    std::uint8_t* r = &layer[at];
    for (int field = 1; field <= 7; field += 2) toNative16(r + field);
    const std::size_t n = r[9];
    const std::size_t length = 10 + n + (n & 1);
    need(at + length <= layer.size());
    at += length;
  }
}

void LayerPreparer::backgrounds(std::span<std::uint8_t> layer) {
  std::size_t at = 0;
  while (at + 2 <= layer.size() && !isEndMark(&layer[at])) {
    need(at + 10 <= layer.size());
    std::uint8_t* r = &layer[at];
    toNative16(r);
    toNative16(r + 3);
    toNative16(r + 6);
    toNative16(r + 8);
    const std::size_t n = loadU16(r + 3);
    // Every background record carries at least one point.
    need(n != 0);
    const std::size_t length = (n + 4) * 2;
    need(at + length <= layer.size());
    at += length;
  }
}

void LayerPreparer::service(std::span<std::uint8_t> layer) {
  need(layer.size() >= 6);
  for (int field = 0; field < 6; field += 2) toNative16(&layer[field]);
  const std::size_t first = loadU16(&layer[0]);
  const std::size_t count = loadU16(&layer[2]) >> 4;
  const std::size_t information = loadU16(&layer[4]);
  need(fitsIn(first, 16 * count, layer.size()));
  std::vector<std::size_t> informationDone;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* r = &layer[first + 16 * i];
    toNative16(r + 1);
    toNative16(r + 3);
    toNative16(r + 5);
    if (r[0] == 0) continue;
    // Records may share their information; it is turned once.
    const std::size_t at = information + loadU16(r + 1);
    if (std::find(informationDone.begin(), informationDone.end(), at) != informationDone.end()) continue;
    need(fitsIn(at, 4, layer.size()));
    informationDone.push_back(at);
    toNative16(&layer[at]);
    toNative16(&layer[at + 2]);
  }
}

void LayerPreparer::kind12(std::span<std::uint8_t> layer) {
  std::size_t at = 0;
  while (at + 2 <= layer.size() && !isEndMark(&layer[at])) {
    need(at + 4 <= layer.size());
    std::uint8_t* r = &layer[at];
    toNative16(r);
    toNative16(r + 2);
    const std::uint16_t head = loadU16(r);
    if (head == 0) {
      at += 4;
      continue;
    }
    const std::size_t further = (head & 0x1E00) >> 9;
    const std::size_t length = (head & 0x1F) + (head & 1) + 6;
    // The values turned must belong to this record, or the next record's head would be turned.
    need(6 + 2 * further <= length && at + length <= layer.size());
    toNative16(r + 4);
    for (std::size_t k = 0; k < further; ++k) toNative16(r + 6 + 2 * k);
    at += length;
  }
}

}  // namespace tilewright
