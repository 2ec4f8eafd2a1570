#include "testing/discbuilder/sample_station_maps.h"

#include "testing/discbuilder/sample_map_disc.h"

namespace discbuilder {

std::vector<SampleStationMap> sampleStationMaps() {
  std::vector<SampleStationMap> maps;
  maps.push_back({"tokyo-nagoya-osaka", sampleMapDisc()});
  return maps;
}

}  // namespace discbuilder
