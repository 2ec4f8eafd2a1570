/*
 * Gives the dialog code the numeric ids and the layouts that belong to them, each layout reached
 * through a function.
 */
#pragma once
// The volume manager's dialog templates and their resource ids.

#include "platform/ui/dialog_template.h"

namespace discora {

inline constexpr int IDD_DATA_READ_ERROR = 8206;
inline constexpr int IDD_DISC_READ_ERROR = 8208;
inline constexpr int IDD_MAP_DISC_MISSING = 8210;
inline constexpr int IDD_MAP_DISC_EJECTED = 8212;
inline constexpr int IDD_VOLUME_SELECT = 8260;
inline constexpr int IDC_VOLUME_LIST = 8269;
inline constexpr int IDI_DATA_PACK = 8243;
inline constexpr int IDI_MAP_DISC = 8245;

// Each function returns the same const object on every call, valid until static destruction at
// program end, so callers may keep the reference.
const platform::ui::DialogTemplate& volumeSelectTemplate();
const platform::ui::DialogTemplate& mapDiscEjectedTemplate();
const platform::ui::DialogTemplate& mapDiscMissingTemplate();
const platform::ui::DialogTemplate& dataReadErrorTemplate();
const platform::ui::DialogTemplate& discReadErrorTemplate();

}  // namespace discora
