#pragma once
// The map handle's own byte stream, for readers inside the library.

#include <cstdint>
#include <mutex>

#include "terrava/byte_stream.h"

// Serialises every use of a map handle's own stream.
using TerravaStreamLock = std::recursive_mutex;

// The handle's own stream and the lock that guards it; hold the lock while positioning and
// reading. Bad handle: 1025.
TerravaObjectByteStream* terrava_getBOBS(std::int16_t mapHandle, TerravaStreamLock*& streamLock);
