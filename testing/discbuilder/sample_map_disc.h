#pragma once
// The sample map that scripts/run.sh puts in a CD-ROM drive and that the end-to-end tests drive
// the program over: a format 2.2 map around Tokyo with its display attribute tables, a 9 x 9 grid
// of lowest-level sheets whose units carry every layer kind the map view draws (road links
// included; no colour-table image, which no view of the program reads), and search
// indexes whose places lie inside the map: an address tree for two prefectures, a telephone tree
// and facility trees under two of the handheld's facility names.

#include <cstdint>

#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/search_index_writer.h"

namespace discbuilder {

// Index of 東京都 and 神奈川県 in the prefecture name table.
constexpr int kSampleTokyo = 12;
constexpr int kSampleKanagawa = 13;

// Tokyo Station, in disc units (0.1 arc-seconds), inside the sample map.
constexpr std::int32_t kSampleStationLongitude = 5031612;  // 139.767 degrees east
constexpr std::int32_t kSampleStationLatitude = 1284516;   // 35.681 degrees north

MapDiscSpec sampleMapRecipe();
// The search indexes of the sample map (texts stored as CP932).
SearchIndexSpec sampleMapSearchIndexes();
// The whole sample map: the recipe's map with the search indexes written on it.
DiscBuilder sampleMapDisc();

}  // namespace discbuilder
