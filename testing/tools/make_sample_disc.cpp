// Writes the sample disc that scripts/run.sh puts in a CD-ROM drive, as a root map file (a path
// ending in ".map") or a raw image: a complete
// format 2.2 map with its display attribute tables, a 9 x 9 grid of lowest-level sheets and
// units with every layer kind in each of them.
#include <exception>
#include <filesystem>
#include <iostream>

#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/sample_units.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_disc <Terrava.map or image path>\n";
    return 2;
  }
  try {
    discbuilder::MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    recipe.label.title = "SAMPLE TOKYO NAGOYA OSAKA";
    recipe.label.text1 = "Copyright Morvex sample map data";
    recipe.label.shortText1 = "03";
    recipe.grid.split = 3;
    const auto grid = discbuilder::makeSheetGrid(recipe.grid);
    for (int column = 0; column < 9; ++column) {
      for (int row = 0; row < 9; ++row) {
        const auto index = discbuilder::gridSheetIndex(grid, recipe.grid, column, row);
        recipe.sheetBlocks[index] = discbuilder::sampleSheetBlock(column * 9 + row);
      }
    }
    const std::filesystem::path path = argv[1];
    const auto disc = discbuilder::buildMapDisc(recipe).disc;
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
