#pragma once
// Disc and map texts (CP932 bytes) for the screen.

#include <QString>
#include <cstddef>
#include <string>

#include "terrava/disc_detection.h"

namespace discora {

// The bytes up to the first NUL, trailing blanks removed. Bytes that are not CP932 are shown as
// replacement characters.
QString displayText(const char* bytes, std::size_t size);
QString displayText(const std::string& bytes);
// The 32-byte title of a map identity.
QString mapTitle(const TerravaMapID& id);

}  // namespace discora
