#pragma once
// The messages the map view and its zoom controls exchange, with their numbers.

#include <cstdint>

#include "platform/ui/messages.h"

namespace orlique {

using platform::ui::LPARAM;
using platform::ui::UINT;
using platform::ui::WPARAM;

inline constexpr UINT WM_COMMAND = 0x0111;
// wParam: MAKEWPARAM(code, position); lParam: the control that reports (a QWidget*), or 0.
inline constexpr UINT WM_VSCROLL = 0x0115;
// wParam: the wheel delta in the high word.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
// The drawing thread's errors that the view shows on its own thread: wParam the code.
inline constexpr UINT UM_SHOW_ERROR = platform::ui::WM_USER + 3;
// A second press of an arrow key within the double-click time: wParam the key.
inline constexpr UINT UM_KEY_DBLCLK = platform::ui::WM_USER + 4;

// Scroll notification codes.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

// Commands of the view: one ladder level in or out.
inline constexpr int ID_ZOOM_IN = 12993;
inline constexpr int ID_ZOOM_OUT = 12992;

// Control ids of the zoom controls.
inline constexpr int IDC_ZOOM_SLIDER = 1000;
inline constexpr int IDC_ZOOM_BUTTONS = 1001;
inline constexpr int IDC_ZOOM_UP = 13121;
inline constexpr int IDC_ZOOM_DOWN = 13122;

constexpr WPARAM makeWParam(int low, int high) {
  return WPARAM((std::uint32_t(std::uint16_t(low)) | (std::uint32_t(std::uint16_t(high)) << 16)));
}
constexpr int loWord(WPARAM w) { return int(std::uint16_t(w & 0xFFFF)); }
// The high word as the signed 16-bit value scroll positions and wheel deltas are.
constexpr int hiWordSigned(WPARAM w) { return int(std::int16_t(std::uint16_t((w >> 16) & 0xFFFF))); }

}  // namespace orlique
