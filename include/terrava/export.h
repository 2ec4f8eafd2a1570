#pragma once
// Symbols of the Terrava library that other libraries and programs call.

#define TERRAVA_API __attribute__((visibility("default")))
