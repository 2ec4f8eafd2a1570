// Writes the sample map that comes with the program (the areas around Tokyo, Nagoya and Osaka
// stations) as a disc, to put in a CD-ROM letter through ORLIQUE_DRIVES: a root map file when the
// path ends in ".map" ("Terrava.map" in a folder is what detection finds in a drive), else the
// raw image of the disc.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "testing/discbuilder/sample_station_maps.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).starts_with("-")) {
    std::cerr << "usage: make_sample_disc <Terrava.map or image path>\n";
    return 2;
  }
  try {
    const std::filesystem::path path = argv[1];
    const auto maps = discbuilder::sampleStationMaps();
    const auto& disc = maps.front().disc;
    if (path.extension() == ".map")
      disc.writeMapFile(path);
    else
      disc.writeRawImage(path);
  } catch (const std::exception& e) {
    std::cerr << "make_sample_disc: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
