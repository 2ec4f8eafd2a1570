// Writes the sample disc image that scripts/run.sh mounts on a CD-ROM letter.
#include <exception>
#include <iostream>

#include "testing/discbuilder/sample_disc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_disc <image path>\n";
    return 2;
  }
  try {
    discbuilder::sampleDisc().writeRawImage(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "make_sample_disc: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
