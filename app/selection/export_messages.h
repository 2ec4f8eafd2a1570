#pragma once
// The export panel's messages that the selection manager posts.

#include "platform/ui/messages.h"

namespace orlique {

// wParam the data kind (0 maps), lParam the size in bytes or a state: -1 calculating,
// -2 out of date, -3 nothing to calculate.
inline constexpr platform::ui::UINT UM_EXPORT_SIZE_STATE = platform::ui::WM_USER + 1;
// wParam the step (0 map size, 3 map write), lParam the value: 1..100, 101 interrupted, 102 failed.
inline constexpr platform::ui::UINT UM_EXPORT_PROGRESS = platform::ui::WM_USER + 2;

inline constexpr int kSizeCalculating = -1;
inline constexpr int kSizeOutOfDate = -2;
inline constexpr int kSizeNothing = -3;
inline constexpr int kMapSizeStep = 0;
inline constexpr int kMapWriteStep = 3;

}  // namespace orlique
