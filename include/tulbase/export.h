#pragma once
// Symbols of the Tulbase shared library are hidden unless marked here.

#if defined(TULBASE_BUILDING)
#define TUL_EXPORT __attribute__((visibility("default")))
#else
#define TUL_EXPORT
#endif
