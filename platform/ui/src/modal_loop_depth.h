#pragma once
// How many of the program's modal loops (modal_loops.h) run now.

namespace platform::ui {

int modalLoopDepth();

}  // namespace platform::ui
