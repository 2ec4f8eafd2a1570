#pragma once
// The export panel's messages that the selection manager posts, in the program's names.

#include "convoya/export_messages.h"

namespace orlique {

using convoya::UM_EXPORT_PROGRESS;
using convoya::UM_EXPORT_SIZE_STATE;

inline constexpr int kSizeCalculating = convoya::kSizeCalculating;
inline constexpr int kSizeOutOfDate = convoya::kSizeNotCalculated;
inline constexpr int kSizeNothing = convoya::kSizeNothingPending;
inline constexpr int kMapSizeStep = convoya::kStepMapSize;
inline constexpr int kMapWriteStep = convoya::kStepMapWrite;

}  // namespace orlique
