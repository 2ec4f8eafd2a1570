#pragma once
// The pictures of the map view: the bitmaps of the zoom controls (magenta where they are to be
// left out) and the cursors of the view's tools, drawn here rather than loaded.

#include <QCursor>

#include "platform/ui/gdi_bitmap.h"

namespace orlique {

// Bitmap ids.
inline constexpr int IDB_SLIDER_THUMB = 131;
inline constexpr int IDB_ZOOM_DOWN = 485;  // normal; +1 hover, +2 pushed
inline constexpr int IDB_ZOOM_UP = 488;

// Cursor ids of the view and the slider.
inline constexpr int IDC_RESERVE_PRESSED = 155;
inline constexpr int IDC_ERASE_PRESSED = 156;
inline constexpr int IDC_ZOOM = 203;
inline constexpr int IDC_ZOOM_BUSY = 204;
inline constexpr int IDC_ZOOM_IN = 205;
inline constexpr int IDC_ZOOM_IN_BUSY = 206;
inline constexpr int IDC_ZOOM_OUT = 207;
inline constexpr int IDC_ZOOM_OUT_BUSY = 208;
inline constexpr int IDC_SLIDER_HOVER = 209;
inline constexpr int IDC_SLIDER_PRESS = 210;
inline constexpr int IDC_RESERVE = 212;
inline constexpr int IDC_ERASE = 213;

// The bitmap of that id (kept for the program's life); null for an unknown id.
platform::ui::Bitmap* viewBitmap(int id);
// The cursor of that id; the arrow for an unknown id.
QCursor viewCursor(int id);

}  // namespace orlique
