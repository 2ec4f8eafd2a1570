#pragma once
// What a command that works on the card shows on the way (a box, a dialog, the install list), from
// the thread it runs on: the window's thread shows it, and the command's thread waits for the
// answer. The window's thread itself never waits for the card.

#include <functional>

namespace stowell::ui {

// Runs `show` on the window's thread and returns once it has run; on the window's thread, at once.
// Once the window's thread takes no events any more (the program ends), it never returns.
void onTheWindowThread(const std::function<void()>& show);

}  // namespace stowell::ui
