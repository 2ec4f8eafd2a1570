#pragma once
// Windows over builder maps for the layer-read tests, and decoders of the packed records that
// the reads write into the caller's buffer.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "terrava/layer_reads.h"
#include "unit_fixture.h"

// One item of a symbol, service or background read's output.
struct ReadItem {
  enum Kind { Marker, Plain, Character, Information, Service, Background } kind = Marker;
  std::uint8_t layer = 0;  // markers
  std::uint8_t sort = 0;
  std::int32_t x = 0, y = 0, offsetX = 0, offsetY = 0;
  std::string text;  // character text, information or service name
  std::uint16_t values[3] = {0, 0, 0};
  std::uint8_t bytes[2] = {0, 0};
  std::uint8_t a = 0, b = 0, c = 0;
  std::uint16_t p = 0, q = 0;
  std::vector<MapCoord> points;

  static ReadItem of(Kind k) {
    ReadItem it;
    it.kind = k;
    return it;
  }
  bool operator==(const ReadItem& o) const {
    return kind == o.kind && layer == o.layer && sort == o.sort && x == o.x && y == o.y &&
           offsetX == o.offsetX && offsetY == o.offsetY && text == o.text &&
           std::memcmp(values, o.values, sizeof values) == 0 &&
           std::memcmp(bytes, o.bytes, sizeof bytes) == 0 && a == o.a && b == o.b && c == o.c && p == o.p &&
           q == o.q && points.size() == o.points.size() &&
           std::equal(points.begin(), points.end(), o.points.begin(),
                      [](const MapCoord& l, const MapCoord& r) { return l.x == r.x && l.y == r.y; });
  }
};

template <class T>
T getAt(const std::uint8_t* p, std::size_t at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// Symbol output; with `information`, a character symbol whose sort has 0x20 is followed by its
// information record.
inline std::vector<ReadItem> decodeSymbols(const std::vector<std::uint8_t>& out, bool information = false) {
  std::vector<ReadItem> items;
  std::size_t i = 0;
  while (i < out.size()) {
    const std::uint8_t* p = out.data() + i;
    ReadItem it = ReadItem::of(ReadItem::Marker);
    if (p[0] == 0x80) {
      it.layer = p[1];
      i += 2;
    } else if (p[0] == 0x40) {
      it.kind = ReadItem::Character;
      it.sort = p[1];
      it.x = getAt<std::int32_t>(p, 4);
      it.y = getAt<std::int32_t>(p, 8);
      it.offsetX = getAt<std::int32_t>(p, 12);
      it.offsetY = getAt<std::int32_t>(p, 16);
      it.text.assign(reinterpret_cast<const char*>(p) + 21, p[20]);
      i += 21 + p[20];
      if (information && (it.sort & 0x20)) {
        items.push_back(it);
        const std::uint8_t* q = out.data() + i;
        ReadItem info = ReadItem::of(ReadItem::Information);
        info.sort = q[0];
        if (q[0] == 1) {
          info.p = getAt<std::uint16_t>(q, 2);
          info.q = getAt<std::uint16_t>(q, 4);
          i += 6;
        } else {
          info.text.assign(reinterpret_cast<const char*>(q) + 3, q[2]);
          i += 3 + q[2];
        }
        items.push_back(info);
        continue;
      }
    } else {
      EXPECT_EQ(p[0], 0) << "at " << i;
      it.kind = ReadItem::Plain;
      for (int k = 0; k < 3; ++k) it.values[k] = getAt<std::uint16_t>(p, 2 + 2 * k);
      it.bytes[0] = p[8];
      it.bytes[1] = p[9];
      i += 10;
    }
    items.push_back(it);
  }
  EXPECT_EQ(i, out.size());
  return items;
}

inline std::vector<ReadItem> decodeServices(const std::vector<std::uint8_t>& out) {
  std::vector<ReadItem> items;
  std::size_t i = 0;
  while (i < out.size()) {
    const std::uint8_t* p = out.data() + i;
    ReadItem it = ReadItem::of(ReadItem::Marker);
    if (p[0] == 0x80) {
      it.layer = p[1];
      i += 2;
    } else {
      it.kind = ReadItem::Service;
      it.sort = p[0];
      it.x = getAt<std::int32_t>(p, 4);
      it.y = getAt<std::int32_t>(p, 8);
      it.a = p[12], it.b = p[13], it.c = p[14];
      if (it.sort == 0) {
        it.text.assign(reinterpret_cast<const char*>(p) + 17, p[16]);
        i += 17 + p[16];
      } else {
        it.p = getAt<std::uint16_t>(p, 16);
        it.q = getAt<std::uint16_t>(p, 18);
        i += 20;
      }
    }
    items.push_back(it);
  }
  EXPECT_EQ(i, out.size());
  return items;
}

// Background output; with `information`, a record whose a has 0x40 is followed by its
// information record.
inline std::vector<ReadItem> decodeBackgrounds(const std::vector<std::uint8_t>& out,
                                               bool information = false) {
  std::vector<ReadItem> items;
  std::size_t i = 0;
  while (i + 8 <= out.size()) {
    const std::uint8_t* p = out.data() + i;
    ReadItem it = ReadItem::of(ReadItem::Background);
    it.a = p[0], it.b = p[1], it.c = p[2];
    const auto n = getAt<std::uint16_t>(p, 4);
    for (std::size_t k = 0; k < n; ++k)
      it.points.push_back({getAt<std::int32_t>(p, 8 + 8 * k), getAt<std::int32_t>(p, 12 + 8 * k)});
    i += 8 + 8 * std::size_t{n};
    items.push_back(it);
    if (information && (it.a & 0x40)) {
      const std::uint8_t* q = out.data() + i;
      ReadItem info = ReadItem::of(ReadItem::Information);
      info.sort = q[0];
      if (q[0] == 1) {
        info.p = getAt<std::uint16_t>(q, 2);
        info.q = getAt<std::uint16_t>(q, 4);
        i += 6;
      } else {
        info.text.assign(reinterpret_cast<const char*>(q) + 3, q[2]);
        i += 3 + q[2];
      }
      items.push_back(info);
    }
  }
  EXPECT_EQ(i, out.size());
  return items;
}

class LayerReadFixture : public UnitFixture {
 protected:
  static constexpr std::size_t kBuffer = 64 * 1024;

  // Runs a read to its end: the first call, then terrava_readWithState until it returns 0; the
  // outputs of the calls, one per call that wrote something.
  static std::vector<std::vector<std::uint8_t>> readAll(
      const std::function<long(void*, unsigned long)>& first, TerravaReadState& state,
      std::size_t bytes = kBuffer) {
    std::vector<std::vector<std::uint8_t>> calls;
    std::vector<std::uint8_t> buffer(bytes);
    long n = first(buffer.data(), static_cast<unsigned long>(bytes));
    for (int guard = 0; n > 0 && guard < 10000; ++guard) {
      EXPECT_LE(static_cast<std::size_t>(n), bytes);
      calls.emplace_back(buffer.begin(), buffer.begin() + n);
      n = terrava_readWithState(&state, static_cast<unsigned long>(bytes), buffer.data());
    }
    EXPECT_EQ(n, 0);
    return calls;
  }
  static std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& calls) {
    std::vector<std::uint8_t> all;
    for (const auto& c : calls) all.insert(all.end(), c.begin(), c.end());
    return all;
  }

  // A map whose level-0 sheet at cell (0, 0) has one group of units (code, unit).
  discbuilder::MapDisc oneSheetMap(std::vector<discbuilder::UnitEntrySpec> units) {
    discbuilder::SheetBlockSpec block;
    block.groups.push_back(std::move(units));
    return unitMap({{{0, 0}, block}});
  }

  // A window over the whole of sheet (0, 0) of the builder grid, or a part of it given as
  // fractions of the sheet.
  std::int16_t sheetWindow(std::int16_t h, std::uint16_t sheet, TerravaViewSet viewSet,
                           std::vector<std::uint8_t>* selection = nullptr) {
    const TerravaRect r = entryOf(h).sheets[sheet].rect;
    const std::int32_t width = r.east - r.west, height = r.north - r.south;
    const std::int16_t w = terrava_defineWindow(h, {r.west + width / 2, r.south + height / 2, width, height});
    terrava_selectLevel(w, 0, viewSet);
    if (selection) terrava_selectLayer(w, static_cast<std::uint8_t>(selection->size()), selection->data());
    return w;
  }

  // The read rectangle of a window.
  static TerravaRect readRectOf(std::int16_t w) { return windowOf(w).readRect; }

  // The units of a window's unit list, head first.
  static std::vector<const CachedUnit*> unitsOf(std::int16_t h, std::int16_t w, int list = 0) {
    std::vector<const CachedUnit*> out;
    for (auto* n = terrava::detail::windowUnitList(w, entryOf(h), list).head; n; n = n->next)
      out.push_back(n->unit);
    return out;
  }
};
