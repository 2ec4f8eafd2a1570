// Writes the program's icon into an icon theme folder: <folder>/<n>x<n>/apps/orlique.png.
#include <QDir>
#include <cstdio>

#include "resources/program_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_program_icons <icon theme folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int size : orlique::kProgramIconSizes) {
    const QString apps = QString("%1/%2x%2/apps").arg(folder).arg(size);
    // mkpath also succeeds on a folder that already exists, so the program can be run again over
    // its own output. The first failing size ends the run; icons written before it stay.
    if (!QDir().mkpath(apps) || !orlique::paintProgramIcon(size).save(apps + "/orlique.png")) {
      std::fprintf(stderr, "write_program_icons: cannot write %s\n", qPrintable(apps));
      return 1;
    }
  }
  return 0;
}
