#pragma once
// Symbols of the Search library that other libraries and programs call.

#ifndef SEARCH_API
#define SEARCH_API __attribute__((visibility("default")))
#endif
