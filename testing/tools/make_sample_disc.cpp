// Writes the sample map that comes with the program (the areas around Tokyo, Nagoya and Osaka
// stations) as a disc, to put in a CD-ROM letter through ORLIQUE_DRIVES: a root map file when the
// path ends in ".map" ("Terrava.map" in a folder is what detection finds in a drive), else the
// raw image of the disc. Several paths get the one map, built once.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/discbuilder/sample_station_maps.h"

int main(int argc, char** argv) {
  const std::vector<std::filesystem::path> paths(argv + 1, argv + argc);
  if (paths.empty() ||
      std::any_of(paths.begin(), paths.end(), [](const auto& p) { return p.string().starts_with("-"); })) {
    std::cerr << "usage: make_sample_disc <Terrava.map or image path>...\n";
    return 2;
  }
  try {
    const auto maps = discbuilder::sampleStationMaps();
    const auto& disc = maps.front().disc;
    for (const auto& path : paths) {
      if (path.extension() == ".map")
        disc.writeMapFile(path);
      else
        disc.writeRawImage(path);
    }
  } catch (const std::exception& e) {
    std::cerr << "make_sample_disc: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
