#pragma once
// The sample map that comes with the program: the areas around Tokyo, Nagoya and Osaka stations
// in one map, made by our own generator (testing/discbuilder/stations). One map rather than one
// per station: a map that was never opened starts at Tokyo Station, so only a map that holds
// Tokyo Station opens on something drawn; the others would open outside their coverage.

#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"

namespace discbuilder {

struct SampleStationMap {
  std::string name;  // short, for file names
  DiscBuilder disc;  // the whole map: tables, sheets, units, road data and search indexes
};

// Deterministic: every call builds the same bytes.
std::vector<SampleStationMap> sampleStationMaps();
// The labels the maps get (title and texts), in the same order, without the seconds of building
// the maps; the addresses of the maps' structures are not set.
std::vector<LabelSpec> sampleStationMapLabels();

}  // namespace discbuilder
