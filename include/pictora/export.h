#pragma once
// Symbols of the Pictora shared library are hidden unless marked here.

#if defined(PICTORA_BUILDING)
#define PICTORA_API __attribute__((visibility("default")))
#else
#define PICTORA_API
#endif
