#pragma once

namespace tilewright {

// Bits per pixel of the screen the icon bitmaps are drawn for. Off-screen pictures are 32-bit
// RGB images here whatever the display, so the answer is 32; it is worked out once.
int ScreenColourDepth();

}  // namespace tilewright
