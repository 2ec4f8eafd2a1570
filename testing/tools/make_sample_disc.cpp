// Writes the sample map disc, to put in a CD-ROM letter through ORLIQUE_DRIVES, as a root map
// file (a path ending in ".map") or a raw image; or, with --station-maps, the sample maps that
// come with the program, each as a root map file "<name>.map" in the given folder.
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "testing/discbuilder/sample_map_disc.h"
#include "testing/discbuilder/sample_station_maps.h"

int main(int argc, char** argv) {
  const bool stations = argc == 3 && std::string(argv[1]) == "--station-maps";
  if (argc != 2 && !stations) {
    std::cerr << "usage: make_sample_disc <Terrava.map or image path>\n"
                 "       make_sample_disc --station-maps <folder>\n";
    return 2;
  }
  try {
    if (stations) {
      const std::filesystem::path folder = argv[2];
      std::filesystem::create_directories(folder);
      const auto start = std::chrono::steady_clock::now();
      const auto maps = discbuilder::sampleStationMaps();
      const auto made = std::chrono::steady_clock::now();
      for (const auto& map : maps) {
        const auto path = folder / (map.name + ".map");
        map.disc.writeMapFile(path);
        std::cout << path.string() << ": " << std::filesystem::file_size(path) << " bytes\n";
      }
      std::cout << "made in " << std::chrono::duration<double>(made - start).count() << " s\n";
      return 0;
    }
    const std::filesystem::path path = argv[1];
    const auto disc = discbuilder::sampleMapDisc();
    // A root map file ("Terrava.map") is what detection finds in a drive; anything else is
    // written as the raw image of the disc.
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
