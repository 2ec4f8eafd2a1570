// Writes the sample disc image that scripts/run.sh mounts on a CD-ROM letter: a complete
// format 2.2 map with its display attribute tables, a 9 x 9 grid of lowest-level sheets and
// units with every layer kind in each of them.
#include <exception>
#include <iostream>

#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/sample_units.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_disc <image path>\n";
    return 2;
  }
  try {
    discbuilder::MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    recipe.grid.split = 3;
    const auto grid = discbuilder::makeSheetGrid(recipe.grid);
    for (int column = 0; column < 9; ++column) {
      for (int row = 0; row < 9; ++row) {
        const auto index = discbuilder::gridSheetIndex(grid, recipe.grid, column, row);
        recipe.sheetBlocks[index] = discbuilder::sampleSheetBlock(column * 9 + row);
      }
    }
    discbuilder::buildMapDisc(recipe).disc.writeRawImage(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "make_sample_disc: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
