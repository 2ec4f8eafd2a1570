#pragma once
// Maps for the display-table, sheet, level-table and window tests: complete synthetic maps of
// each format from the disc builder, written as map files and opened by path; every map handle
// (and with it every window) is closed after each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "handle_tables.h"
#include "maps/map_handle_table.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/temp_dir.h"

class MapTablesFixture : public ::testing::Test {
 protected:
  void TearDown() override { closeAllHandles(dir.path()); }

  static discbuilder::MapDiscSpec recipe(std::uint8_t minor, int detailSplit = 0) {
    discbuilder::MapDiscSpec s;
    s.label.minorVersion = minor;
    s.label.title = "SHEETS";
    s.grid.detailSplit = detailSplit;
    return s;
  }

  std::int16_t open(const discbuilder::DiscBuilder& disc) {
    const auto path = dir / ("map" + std::to_string(files_++) + ".map");
    disc.writeMapFile(path);
    return terrava_open(path.c_str(), TerravaOpenMode::read);
  }
  std::int16_t open(const discbuilder::MapDisc& map) { return open(map.disc); }

  static terrava::detail::MapHandleEntry& entryOf(std::int16_t h) {
    return terrava::detail::MapHandleTable::instance().checked(h);
  }

  // Patches bytes of a section of the finished disc.
  static void patch(discbuilder::MapDisc& map, const std::string& section, std::size_t offset,
                    std::initializer_list<std::uint8_t> bytes) {
    const auto& s = map.disc.layout().section(section);
    map.disc.writeBytesAt(s.byteAddress() + offset, std::vector<std::uint8_t>(bytes));
  }

  testsupport::TempDir dir;

 private:
  int files_ = 0;
};

// The code of the TerravaException that f throws, 0 when it throws none.
template <class F>
std::uint32_t codeOf(F&& f, std::string* detail = nullptr) {
  try {
    f();
  } catch (const TerravaException& e) {
    if (detail) *detail = e.detail.value_or("");
    return e.code;
  }
  return 0;
}

// A disc angle (0.1 arc-seconds) in MapCoord units, truncated toward zero.
inline std::int32_t mapCoordOf(std::int32_t discAngle) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(discAngle * kTerravaAngleFactor));
}
