#pragma once
// Included by a program's main.cpp, and only there: the termination signals are blocked before
// anything else of the program runs, the static objects of the libraries it links too
// (platform/program_signals.h). The entry goes into the executable's .preinit_array, which only an
// executable has.

#include "platform/program_signals.h"

namespace {

void blockTheTerminationSignalsFirst(int, char**, char**) { platform::blockTerminationSignals(); }
using PreInit = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] const PreInit blockFirst = blockTheTerminationSignalsFirst;

}  // namespace
