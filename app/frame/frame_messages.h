#pragma once
// The main frame's private messages.

#include "platform/ui/messages.h"

namespace orlique {

using platform::ui::WM_USER;

inline constexpr platform::ui::UINT UM_REFRESH_MAP = WM_USER;
inline constexpr platform::ui::UINT UM_DEVICE_CHANGED = WM_USER + 1;
inline constexpr platform::ui::UINT UM_SHOW_POSITION = WM_USER + 2;  // sent: lParam points to a MapCoord
inline constexpr platform::ui::UINT UM_CLEAR_POSITION = WM_USER + 5;
inline constexpr platform::ui::UINT UM_WRITE_COMPLETED = WM_USER + 7;
inline constexpr platform::ui::UINT UM_CARD_READ_BUSY = WM_USER + 8;
inline constexpr platform::ui::UINT UM_CARD_WRITE_PROTECTED = WM_USER + 9;
inline constexpr platform::ui::UINT UM_CARD_WRITE_FAILED = WM_USER + 10;
inline constexpr platform::ui::UINT UM_CARD_REMOVED = WM_USER + 11;
// Sent by the selection manager's worker: the maps were written, the start-position file was not.
inline constexpr platform::ui::UINT UM_START_POSITION_NOT_WRITTEN = WM_USER + 12;
inline constexpr platform::ui::UINT UM_SWITCH_MODE = WM_USER + 256;

// Power and session notices, with the numbers the system gives them.
inline constexpr platform::ui::WPARAM PBT_APMQUERYSUSPEND = 0;
inline constexpr platform::ui::LRESULT BROADCAST_QUERY_DENY = 0x424D5144;
inline constexpr platform::ui::WPARAM WTS_SESSION_LOCK = 7;
inline constexpr platform::ui::WPARAM WTS_SESSION_UNLOCK = 8;

}  // namespace orlique
