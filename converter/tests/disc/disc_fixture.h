#pragma once
// Builder discs opened the way the converter receives them: the map is opened through the
// reader and the converter reads through its own clone of the map's stream (terrava_newBOBS).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "disc/disc_context.h"
#include "disc/tv_exception.h"
#include "terrava/disc_streams.h"
#include "terrava/terrava.h"
#include "terrava/units.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/temp_dir.h"

namespace tilewright::testing {

class DiscFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    streams_.clear();
    for (std::int16_t h = 7; h >= 0; --h) terrava_close(h);
  }

  static discbuilder::MapDiscSpec spec22(
      discbuilder::LabelIdentifier id = discbuilder::LabelIdentifier::Standard) {
    discbuilder::MapDiscSpec s;
    s.label.identifier = id;
    s.label.minorVersion = 2;
    s.label.text1 = "  Kanto area\n";
    s.label.shortText1 = "01/04/01";
    s.label.shortText2 = "2003/10/15";
    s.grid.detailSplit = 2;
    return s;
  }

  // Opens the disc as a root map file and returns the converter's own stream of it.
  TerravaObjectByteStream* streamOf(const discbuilder::DiscBuilder& disc) {
    const auto path = dir / ("map" + std::to_string(files_++) + ".map");
    disc.writeMapFile(path);
    const std::int16_t handle = terrava_open(path.c_str(), TerravaOpenMode::read);
    streams_.emplace_back(terrava_newBOBS(handle));
    return streams_.back().get();
  }

  // A stream of the map file that no map handle has checked (damaged tables the reader refuses
  // at open); label recognition sets its address form.
  TerravaObjectByteStream* uncheckedStreamOf(const discbuilder::DiscBuilder& disc) {
    const auto path = dir / ("raw" + std::to_string(files_++) + ".map");
    disc.writeMapFile(path);
    auto stream = std::make_unique<TerravaFileStream>(path.string());
    EXPECT_NE(stream->isTerrava(), 0);
    streams_.push_back(std::move(stream));
    return streams_.back().get();
  }

  std::unique_ptr<DiscReader> readerOf(const discbuilder::DiscBuilder& disc) {
    return std::make_unique<StreamDiscReader>(streamOf(disc));
  }

  testsupport::TempDir dir;

 private:
  int files_ = 0;
  std::vector<std::unique_ptr<TerravaObjectByteStream>> streams_;
};

// The code of the TVException that f throws; 0 when it throws none.
template <class F>
int tvCodeOf(F&& f) {
  try {
    f();
  } catch (const TVException& e) {
    return e.code();
  }
  return 0;
}

inline double degreesOf(std::int32_t discAngle) { return discAngle / 36000.0; }

}  // namespace tilewright::testing
