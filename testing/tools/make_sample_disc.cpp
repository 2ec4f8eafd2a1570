// Writes the sample map disc, to put in a CD-ROM letter through ORLIQUE_DRIVES, as a root map
// file (a path ending in ".map") or a raw image.
#include <exception>
#include <filesystem>
#include <iostream>

#include "testing/discbuilder/sample_map_disc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_disc <Terrava.map or image path>\n";
    return 2;
  }
  try {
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
