#pragma once
// Synthetic maps of each format from the disc builder, written as map files and opened by path,
// with the drawing styles built from them; every map handle is closed after the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictora/display_styles.h"
#include "pictora/gaiji_glyphs.h"
#include "terrava/terrava.h"
#include "terrava/terrava_exception.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/temp_dir.h"

class StylesFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    for (std::int16_t h : handles_) terrava_close(h);
  }

  static discbuilder::MapDiscSpec recipe(std::uint8_t minor) {
    discbuilder::MapDiscSpec s;
    s.label.minorVersion = minor;
    s.label.title = "STYLES";
    return s;
  }

  std::int16_t open(const discbuilder::MapDisc& map) {
    const auto path = dir / ("map" + std::to_string(handles_.size()) + ".map");
    map.disc.writeMapFile(path);
    const std::int16_t h = terrava_open(path.c_str(), TerravaOpenMode::read);
    handles_.push_back(h);
    return h;
  }

  // The styles of the map as the engine builds them, by its format.
  std::unique_ptr<pictora::DisplayStyles> build(const discbuilder::MapDisc& map) {
    return pictora::DisplayStyles::build(open(map), glyphs);
  }
  const TerravaMapInfo& infoOf(std::size_t k = 0) const { return *terrava_getMapInfo(handles_.at(k)); }

  testsupport::TempDir dir;
  pictora::GaijiGlyphIndex glyphs;

 private:
  std::vector<std::int16_t> handles_;
};
