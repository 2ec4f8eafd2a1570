#pragma once
// Maps whose sheets carry units from the disc builder's sample blocks, a window over them, and a
// stream wrapper that counts and fails sector reads, for the unit reader and unit cache tests.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "map_tables_fixture.h"
#include "windows/map_window.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/sample_units.h"
#include "units/unit_cache.h"
#include "units/unit_layers.h"

// Forwards sector reads to the map's own stream, counting them; from failAt on they fail with
// the given code.
class CountingStream final : public TerravaObjectByteStream {
 public:
  explicit CountingStream(std::unique_ptr<TerravaObjectByteStream> inner) : inner_(std::move(inner)) {
    binarySectorAddresses = inner_->binarySectorAddresses;
    formatMinorVersion = inner_->formatMinorVersion;
  }
  std::unique_ptr<TerravaObjectByteStream> clone(bool duplicateHandle) const override {
    return inner_->clone(duplicateHandle);
  }
  std::uint32_t sectorCount() override { return inner_->sectorCount(); }
  int isOpen() override { return inner_->isOpen(); }
  std::uint16_t retryLimit() const override { return 0; }
  void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) override {
    if (reads++ >= failAt) throw TerravaException(failCode);
    inner_->readBlock(sector, count, destination);
  }

  std::atomic<int> reads{0};
  int failAt = 1 << 30;
  std::uint32_t failCode = TerravaError::ReadIOError;

 private:
  std::unique_ptr<TerravaObjectByteStream> inner_;
};

class DeviceContext : public TerravaDeviceContext {
 public:
  explicit DeviceContext(int bits) : bits_(bits) {}
  int bitsPerPixel() const override { return bits_; }

 private:
  int bits_;
};

class UnitFixture : public MapTablesFixture {
 protected:
  using Entry = terrava::detail::MapHandleEntry;

  // A format 2.2 map whose level-0 sheets at the given grid cells carry the blocks.
  discbuilder::MapDisc unitMap(
      std::vector<std::pair<std::pair<int, int>, discbuilder::SheetBlockSpec>> blocks) {
    discbuilder::MapDiscSpec s = recipe(2);
    const auto grid = discbuilder::makeSheetGrid(s.grid);
    for (auto& [cell, block] : blocks) {
      s.sheetBlocks[discbuilder::gridSheetIndex(grid, s.grid, cell.first, cell.second)] = std::move(block);
    }
    return buildMapDisc(std::move(s));
  }
  std::uint16_t sheetAt(const discbuilder::MapDisc& map, int column, int row) const {
    return discbuilder::gridSheetIndex(map.sheets, recipe(2).grid, column, row);
  }

  // Opens the map with a counting stream in place of its own.
  std::int16_t openCounted(const discbuilder::MapDisc& map) {
    const std::int16_t h = open(map);
    Entry& e = entryOf(h);
    auto counting = std::make_unique<CountingStream>(std::move(e.stream));
    stream = counting.get();
    e.stream = std::move(counting);
    return h;
  }

  // A window over the map at level 0 and the view set, selecting the layers.
  std::int16_t window(std::int16_t h, TerravaViewSet viewSet, std::vector<std::uint8_t>* selection) {
    const std::int16_t w =
        terrava_defineWindow(h, {mapCoordOf(139 * 36000 + 4500), mapCoordOf(35 * 36000 + 3000), 1000, 800});
    terrava_selectLevel(w, 0, viewSet);
    if (selection) terrava_selectLayer(w, static_cast<std::uint8_t>(selection->size()), selection->data());
    return w;
  }
  static terrava::detail::MapWindowEntry& windowOf(std::int16_t w) {
    return terrava::detail::WindowTable::instance().entry(w);
  }

  // Brings unit k of a group of a sheet into the window's first unit list, as the window search does.
  CachedUnit& fetch(std::int16_t h, std::int16_t w, std::uint16_t sheet, int group, int k, int list = 0) {
    Entry& e = entryOf(h);
    std::lock_guard lock(e.streamLock);
    SheetUnitIndex& index = terrava::detail::unitIndexOf(h, e, sheet);
    e.stream->setUnNormalConversion(e.sheets[sheet].rect);
    auto& g = index.groups[group];
    return terrava::detail::fetchUnitForWindow(e, g, *g.entries.at(k), sheet,
                                               terrava::detail::UnitReadContext::of(windowOf(w)), 0,
                                               terrava::detail::windowUnitList(w, e, list));
  }

  static unsigned long inUse(std::int16_t h) {
    unsigned long high, low, used;
    terrava_getCacheState(h, high, low, used);
    return used;
  }

  // The sheet's conversion from normalised coordinates.
  static terrava::detail::UnitConversion conversion(Entry& e, std::uint16_t sheet) {
    TerravaObjectByteStream& s = *e.stream;
    s.setUnNormalConversion(e.sheets[sheet].rect);
    return {s.originX, s.originY, s.scaleX, s.scaleY};
  }

  CountingStream* stream = nullptr;
  DeviceContext paletteDc{8};
};
