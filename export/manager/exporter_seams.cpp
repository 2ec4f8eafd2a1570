// Where the program's map side and the search library's search data plug in.

#include <atomic>

#include "convoya/map_export.h"
#include "convoya/search_export.h"

namespace convoya {

namespace {
std::atomic<MapExport*> installedMapExport{nullptr};
std::atomic<SearchExport*> installedSearchExport{nullptr};
}  // namespace

MapExport* setMapExport(MapExport* mapExport) { return installedMapExport.exchange(mapExport); }
MapExport* currentMapExport() { return installedMapExport.load(); }
SearchExport* setSearchExport(SearchExport* searchExport) {
  return installedSearchExport.exchange(searchExport);
}
SearchExport* currentSearchExport() { return installedSearchExport.load(); }

}  // namespace convoya
