#pragma once
// The program's icon: a map sheet with a reserved square and a place mark, drawn at any size. The
// window shows it, and the install writes it to the desktop's icon theme.

#include <QIcon>
#include <QImage>

namespace orlique {

// The sizes at which the icon is drawn for the icon theme and the window.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QImage paintProgramIcon(int size);
QIcon programIcon();

}  // namespace orlique
