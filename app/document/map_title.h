#pragma once
// What the map document shows of its map: its title and the copyright notice, built from the
// map information's bytes (CP932).

#include <string>

struct TerravaMapInfo;

namespace orlique {

// "専用Morvex地図 / <title>" for a disc made for the handheld's software, else "Terrava" with
// "S規格 / " for format 2.2 or "Ver.<major>.<minor> / " before the title without trailing blanks.
// UTF-8.
std::string mapDocumentTitle(const TerravaMapInfo& info, bool lumaraExclusive);

// The notice from the copyright text and the year field (CP932), empty when the text names none
// of the known rights holders.
std::string copyrightNotice(const TerravaMapInfo& info);

}  // namespace orlique
