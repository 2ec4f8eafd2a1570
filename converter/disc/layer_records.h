#pragma once
// The record walks of the unit layers the converter reads, one per layer kind. The preparation
// walks a layer while its fields are still in the disc's order and turns each record it is handed;
// the conversion walks the same layer afterwards, in machine order. Both go through these walks,
// so a record that leaves its layer, or one that cannot be walked, is refused with TVException 5
// by both in the same way.

#include <cstddef>
#include <cstdint>
#include <span>

#include "disc/byte_order.h"

namespace tilewright {

// The byte order of a layer's 16-bit fields at the time of the walk.
enum class FieldOrder { Disc, Machine };

template <FieldOrder order>
std::uint16_t field16(const DiscBytes& bytes, std::size_t offset) {
  if constexpr (order == FieldOrder::Disc) {
    return bytes.u16(offset);
  } else {
    return loadU16(bytes.at(offset, 2));
  }
}

namespace detail {

// A list of records ends at the layer's end or at a record whose first 16-bit value is 0xFFFF,
// which reads the same in either order.
inline bool listEndsAt(const DiscBytes& layer, std::size_t at) {
  return at + 2 > layer.size() || (layer.u8(at) == 0xFF && layer.u8(at + 1) == 0xFF);
}

// Hands each record of a list to `visit`, after `length` has read its length (checking the
// bytes that say it) and the whole record has been found inside the layer.
template <class Byte, class Length, class Visit>
void walkList(std::span<Byte> layer, Length length, Visit visit) {
  const DiscBytes bytes(layer);
  for (std::size_t at = 0; !listEndsAt(bytes, at);) {
    const std::size_t n = length(bytes, at);
    bytes.at(at, n);
    visit(layer.subspan(at, n));
    at += n;
  }
}

}  // namespace detail

// Symbols and texts (kinds 0 and 6): ten bytes and n = byte 9 text bytes, padded to an even
// length.
template <class Byte, class Visit>
void walkSymbols(std::span<Byte> layer, Visit visit) {
  detail::walkList(
      layer,
      [](const DiscBytes& bytes, std::size_t at) -> std::size_t {
        const std::size_t n = bytes.u8(at + 9);
        return 10 + n + (n & 1);
      },
      visit);
}

// Background lines and faces (kinds 1 and 7): an attribute word, a byte, the point count n at
// byte 3 (never 0), a shift, the first point and n - 1 steps of two bytes.
template <FieldOrder order, class Byte, class Visit>
void walkBackgrounds(std::span<Byte> layer, Visit visit) {
  detail::walkList(
      layer,
      [](const DiscBytes& bytes, std::size_t at) -> std::size_t {
        bytes.at(at, 10);
        const std::size_t n = field16<order>(bytes, at + 3);
        if (n == 0) bytes.fail();
        return (n + 4) * 2;
      },
      visit);
}

// Kind 12: a 16-bit head h and a 16-bit value; when h is not 0 a value at 4 and kind12Further(h)
// values from byte 6, the record being (h & 0x1F) + (h & 1) + 6 bytes long.
inline std::size_t kind12Further(std::uint16_t head) { return (head & 0x1E00u) >> 9; }

template <FieldOrder order, class Byte, class Visit>
void walkKind12(std::span<Byte> layer, Visit visit) {
  detail::walkList(
      layer,
      [](const DiscBytes& bytes, std::size_t at) -> std::size_t {
        bytes.at(at, 4);
        const std::uint16_t head = field16<order>(bytes, at);
        if (head == 0) return 4;
        const std::size_t length = (head & 0x1Fu) + (head & 1u) + 6;
        // The values of a record must belong to it, or turning them would turn the next head.
        if (6 + 2 * kind12Further(head) > length) bytes.fail();
        return length;
      },
      visit);
}

// A service layer (kind 3): three 16-bit values, the offset of the first record, the records'
// byte count (16 bytes a record) and the offset of their information; the records follow.
struct ServiceHeader {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t information = 0;
};

template <FieldOrder order, class Byte, class Visit>
void walkServices(std::span<Byte> layer, Visit visit) {
  const DiscBytes bytes(layer);
  const ServiceHeader header{field16<order>(bytes, 0), std::size_t{field16<order>(bytes, 2)} >> 4,
                             field16<order>(bytes, 4)};
  bytes.sub(header.first, 16 * header.count);
  for (std::size_t i = 0; i < header.count; ++i) visit(header, layer.subspan(header.first + 16 * i, 16));
}

}  // namespace tilewright
