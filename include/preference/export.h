#pragma once
// Symbols of the Preference shared library are hidden unless marked here.

#if defined(PREFERENCE_BUILDING)
#define PREFERENCE_API __attribute__((visibility("default")))
#else
#define PREFERENCE_API
#endif
