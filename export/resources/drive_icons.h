#pragma once
// The 16 x 16 drive icons of the export panel and the drive dialog, drawn here, in the order of
// their image list: 0 fixed disk (4128), 1 optical drive (4130), 2 network drive (4127),
// 3 removable card (4129).

#include "platform/ui/image_list.h"

namespace convoya {

inline constexpr int kFixedDriveIcon = 0;
inline constexpr int kRemovableDriveIcon = 3;

void addDriveIcons(platform::ui::ImageList& list);

}  // namespace convoya
